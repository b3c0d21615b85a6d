#include "commands/handlers.hpp"

#include "service_key/api_key.hpp"

namespace corvane {

// The key commands answer with the status record only; the key itself never
// leaves the core through a result.

awaitable<CommandReply> api_key_status_cmd(CommandContext ctx, Args args) {
    co_return api_key_status(*ctx.state).to_json();
}

awaitable<CommandReply> api_key_set_cmd(CommandContext ctx, Args args) {
    auto key = args.string("key");
    if (!key) co_return key.failure();
    auto status = api_key_set(*ctx.state, *key);
    if (!status) co_return status.error();
    co_return status->to_json();
}

awaitable<CommandReply> api_key_clear_cmd(CommandContext ctx, Args args) {
    auto status = api_key_clear(*ctx.state);
    if (!status) co_return status.error();
    co_return status->to_json();
}

}  // namespace corvane
