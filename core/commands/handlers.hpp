#pragma once

// The handlers of the command table, one file per area. Each reads top to
// bottom: decode the arguments, call the service, answer.
#include "registry.hpp"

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

}  // namespace corvane
