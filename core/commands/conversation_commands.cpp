/*
 * Answers the conversation commands: each handler decodes its arguments, replies with the failure
 * if that does not succeed, and otherwise hands them with the shared state to the conversation
 * service, whose result to_reply converts.
 */
#include "commands/handlers.hpp"

#include "conversations/conversations.hpp"

namespace corvane {

awaitable<CommandReply> get_conversation_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(get_conversation(*ctx.state, *project_id));
}

awaitable<CommandReply> append_conversation_messages_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    // Decoded after the project id, so the id's failure is reported first, and the append runs
    // only once both have decoded.
    auto messages = args.decode<std::vector<ChatMessage>>("messages", decode_chat_messages);
    if (!messages) co_return messages.failure();
    co_return to_reply(append_conversation_messages(*ctx.state, *project_id, *messages));
}

awaitable<CommandReply> clear_conversation_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(clear_conversation(*ctx.state, *project_id));
}

}  // namespace corvane
