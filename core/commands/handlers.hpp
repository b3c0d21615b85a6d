#pragma once

// The handlers of the command table, one file per area. Each reads top to
// bottom: decode the arguments, call the service, answer.
#include "commands/registry.hpp"
#include "platform/paths.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace corvane {

using boost::asio::awaitable;

// Workspace, environment and projects.
awaitable<CommandReply> get_workspace_info_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> open_workspace_folder_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> check_environment_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> list_projects_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> get_project_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> create_project_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> delete_project_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> update_project_cmd(CommandContext ctx, Args args);

// Conversations.
awaitable<CommandReply> get_conversation_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> append_conversation_messages_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> clear_conversation_cmd(CommandContext ctx, Args args);

// Project files and pictures.
awaitable<CommandReply> list_project_files_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> read_project_file_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> write_project_files_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> write_project_file_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> delete_project_file_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> import_project_asset_cmd(CommandContext ctx, Args args);
// The same import for a picture whose bytes came as a request body on the
// app's scheme (the window shell streamed them to `file`); not a row of the
// table, since its data never travels as JSON. Runs on a worker thread.
CommandReply import_project_asset_from_file(AppState& state, std::string_view project_id, std::string_view path,
                                            const std::filesystem::path& file, std::uint64_t received_bytes);
// The same import for a picture the user chose on their disk in this launch
// (shell/picked_files.hpp), read from there; `chosen` is how the file was
// when it was chosen. Runs on a worker thread.
CommandReply import_project_asset_from_chosen(AppState& state, std::string_view project_id, std::string_view path,
                                              std::string_view name, const std::filesystem::path& source,
                                              const platform::FileStamp& chosen);

// The history of a project's files.
namespace history {
struct RecordRequest;
}
// `{"message", "kind"}`, as `record_version` takes them and `build_project`
// takes its optional `version`.
std::variant<history::RecordRequest, std::string> decode_version_request(const Json& value);
// Records a version of the project's files under the project's lock.
CommandReply record_version_now(AppState& state, std::string_view project_id, const history::RecordRequest& request);
awaitable<CommandReply> record_version_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> list_versions_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> get_version_diff_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> restore_version_cmd(CommandContext ctx, Args args);

// Installs, builds and preview servers.
awaitable<CommandReply> install_dependencies_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> build_project_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> cancel_project_process_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> start_dev_server_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> stop_dev_server_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> get_dev_server_state_cmd(CommandContext ctx, Args args);

// Outgoing HTTP requests.
awaitable<CommandReply> http_request_cmd(CommandContext ctx, Args args);

// The service key.
awaitable<CommandReply> api_key_status_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> api_key_set_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> api_key_clear_cmd(CommandContext ctx, Args args);

// The site window and prewarming.
awaitable<CommandReply> open_site_window_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> close_site_window_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> prewarm_site_cmd(CommandContext ctx, Args args);

// Deployment with the Vercel command-line tool.
awaitable<CommandReply> vercel_status_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_install_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_login_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_disconnect_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_refresh_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_scopes_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> vercel_deploy_cmd(CommandContext ctx, Args args);

// The generation queue kept in the data folder.
awaitable<CommandReply> get_generation_queue_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> replace_generation_queue_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> update_generation_queue_item_cmd(CommandContext ctx, Args args);

// The site check of a built page.
awaitable<CommandReply> check_site_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> store_site_check_cmd(CommandContext ctx, Args args);

// The application's settings kept in the data folder.
awaitable<CommandReply> get_settings_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> update_settings_cmd(CommandContext ctx, Args args);

}  // namespace corvane
