#include "registry.hpp"

#include "handlers.hpp"

namespace corvane {

CommandTable build_command_table() {
    // The whole table in its fixed order. An entry without a handler is not
    // built yet and is not registered, so calls to it are answered like calls
    // to an unknown name.
    const std::pair<const char*, CommandHandler> entries[] = {
        {"http_request", nullptr},
        {"get_workspace_info", get_workspace_info_cmd},
        {"open_workspace_folder", open_workspace_folder_cmd},
        {"check_environment", check_environment_cmd},
        {"list_projects", list_projects_cmd},
        {"get_project", get_project_cmd},
        {"create_project", create_project_cmd},
        {"delete_project", delete_project_cmd},
        {"update_project", update_project_cmd},
        {"get_conversation", get_conversation_cmd},
        {"append_conversation_messages", append_conversation_messages_cmd},
        {"clear_conversation", clear_conversation_cmd},
        {"list_project_files", list_project_files_cmd},
        {"read_project_file", read_project_file_cmd},
        {"write_project_files", write_project_files_cmd},
        {"write_project_file", write_project_file_cmd},
        {"delete_project_file", delete_project_file_cmd},
        {"import_project_asset", import_project_asset_cmd},
        {"install_dependencies", nullptr},
        {"build_project", nullptr},
        {"cancel_project_process", nullptr},
        {"start_dev_server", nullptr},
        {"stop_dev_server", nullptr},
        {"get_dev_server_state", nullptr},
        {"api_key_status", nullptr},
        {"api_key_set", nullptr},
        {"api_key_clear", nullptr},
        {"open_site_window", nullptr},
        {"close_site_window", nullptr},
        {"prewarm_site", nullptr},
        {"vercel_status", nullptr},
        {"vercel_install", nullptr},
        {"vercel_login", nullptr},
        {"vercel_disconnect", nullptr},
        {"vercel_refresh", nullptr},
        {"vercel_scopes", nullptr},
        {"vercel_deploy", nullptr},
    };
    static_assert(sizeof(entries) / sizeof(entries[0]) == 37);
    CommandTable t;
    for (const auto& [name, handler] : entries)
        if (handler) t.add(name, handler);
    return t;
}

}  // namespace corvane
