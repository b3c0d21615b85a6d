#pragma once

// The handlers of the command table, one file per area. Each reads top to
// bottom: decode the arguments, call the service, answer.
#include "registry.hpp"

namespace corvane {

using boost::asio::awaitable;

// Conversations.
awaitable<CommandReply> get_conversation_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> append_conversation_messages_cmd(CommandContext ctx, Args args);
awaitable<CommandReply> clear_conversation_cmd(CommandContext ctx, Args args);

}  // namespace corvane
