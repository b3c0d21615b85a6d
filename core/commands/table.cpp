/*
 * Builds the table that ties each command name to the coroutine that serves it. The rows are first
 * laid out in a local array, their number is checked at compile time, and those with a handler are
 * then added to a CommandTable in row order. The Dispatcher takes such a table and looks up the
 * name of a call in it, so a handler that has no row here cannot be reached by name.
 */
#include "commands/registry.hpp"

#include "commands/handlers.hpp"

namespace corvane {

// The array is local, so each call builds a separate table. Row order matters because the table
// keeps its names in registration order, and a name must match the caller's spelling exactly.
CommandTable build_command_table() {
    // The whole table in its fixed order, grouped by area; each group's
    // handlers live in the file named above it (in this folder). An entry
    // without a handler is not built yet and is not registered, so calls to
    // it are answered like calls to an unknown name.
    const std::pair<const char*, CommandHandler> entries[] = {
        // http_commands.cpp
        {"http_request", http_request_cmd},
        // project_commands.cpp
        {"get_workspace_info", get_workspace_info_cmd},
        {"open_workspace_folder", open_workspace_folder_cmd},
        {"check_environment", check_environment_cmd},
        {"list_projects", list_projects_cmd},
        {"get_project", get_project_cmd},
        {"create_project", create_project_cmd},
        {"delete_project", delete_project_cmd},
        {"update_project", update_project_cmd},
        // conversation_commands.cpp
        {"get_conversation", get_conversation_cmd},
        {"append_conversation_messages", append_conversation_messages_cmd},
        {"clear_conversation", clear_conversation_cmd},
        // file_commands.cpp
        {"list_project_files", list_project_files_cmd},
        {"read_project_file", read_project_file_cmd},
        {"write_project_files", write_project_files_cmd},
        {"write_project_file", write_project_file_cmd},
        {"delete_project_file", delete_project_file_cmd},
        {"import_project_asset", import_project_asset_cmd},
        // process_commands.cpp
        {"install_dependencies", install_dependencies_cmd},
        {"build_project", build_project_cmd},
        {"cancel_project_process", cancel_project_process_cmd},
        {"start_dev_server", start_dev_server_cmd},
        {"stop_dev_server", stop_dev_server_cmd},
        {"get_dev_server_state", get_dev_server_state_cmd},
        // key_commands.cpp
        {"api_key_status", api_key_status_cmd},
        {"api_key_set", api_key_set_cmd},
        {"api_key_clear", api_key_clear_cmd},
        // site_commands.cpp
        {"open_site_window", open_site_window_cmd},
        {"close_site_window", close_site_window_cmd},
        {"prewarm_site", prewarm_site_cmd},
        // vercel_commands.cpp
        {"vercel_status", vercel_status_cmd},
        {"vercel_install", vercel_install_cmd},
        {"vercel_login", vercel_login_cmd},
        {"vercel_disconnect", vercel_disconnect_cmd},
        {"vercel_refresh", vercel_refresh_cmd},
        {"vercel_scopes", vercel_scopes_cmd},
        {"vercel_deploy", vercel_deploy_cmd},
        // history_commands.cpp
        {"record_version", record_version_cmd},
        {"list_versions", list_versions_cmd},
        {"get_version_diff", get_version_diff_cmd},
        {"restore_version", restore_version_cmd},
        // queue_commands.cpp
        {"get_generation_queue", get_generation_queue_cmd},
        {"replace_generation_queue", replace_generation_queue_cmd},
        {"update_generation_queue_item", update_generation_queue_item_cmd},
        // site_check_commands.cpp
        {"check_site", check_site_cmd},
        {"store_site_check", store_site_check_cmd},
        // settings_commands.cpp
        {"get_settings", get_settings_cmd},
        {"update_settings", update_settings_cmd},
    };
    // Counts rows, not registered commands: a row with an empty handler still counts, so 48 rows
    // with one empty would pass and register 47. Adding or removing a row means changing this
    // number too, or the build stops.
    static_assert(sizeof(entries) / sizeof(entries[0]) == 48);
    CommandTable t;
    // The rows are const and bound by reference, so the loop itself copies none; `add` takes its
    // name and handler by value and so gets its own copies. An empty std::function tests false,
    // which is how a row without a handler is passed over.
    for (const auto& [name, handler] : entries)
        if (handler) t.add(name, handler);
    return t;
}

}  // namespace corvane
