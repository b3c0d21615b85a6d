#include "registry.hpp"

#include "../services/conversations.hpp"

namespace corvane {

namespace asio = boost::asio;

namespace {

// Each handler reads top to bottom: decode the arguments, call the service,
// answer. A command is added here, in the table's order, when it is built.

asio::awaitable<CommandReply> get_conversation_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto messages = get_conversation(*ctx.state, *project_id);
    if (!messages) co_return messages.error();
    Json out = Json::array();
    for (const auto& m : *messages) out.push_back(m.to_json());
    co_return out;
}

asio::awaitable<CommandReply> append_conversation_messages_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto messages = args.decode<std::vector<ChatMessage>>("messages", decode_chat_messages);
    if (!messages) co_return messages.failure();
    co_return to_reply(append_conversation_messages(*ctx.state, *project_id, *messages));
}

asio::awaitable<CommandReply> clear_conversation_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(clear_conversation(*ctx.state, *project_id));
}

}  // namespace

CommandTable build_command_table() {
    // The whole table in its fixed order. An entry without a handler is not
    // built yet and is not registered, so calls to it are answered like calls
    // to an unknown name.
    const std::pair<const char*, CommandHandler> entries[] = {
        {"http_request", nullptr},
        {"get_workspace_info", nullptr},
        {"open_workspace_folder", nullptr},
        {"check_environment", nullptr},
        {"list_projects", nullptr},
        {"get_project", nullptr},
        {"create_project", nullptr},
        {"delete_project", nullptr},
        {"update_project", nullptr},
        {"get_conversation", get_conversation_cmd},
        {"append_conversation_messages", append_conversation_messages_cmd},
        {"clear_conversation", clear_conversation_cmd},
        {"list_project_files", nullptr},
        {"read_project_file", nullptr},
        {"write_project_files", nullptr},
        {"write_project_file", nullptr},
        {"delete_project_file", nullptr},
        {"import_project_asset", nullptr},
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
