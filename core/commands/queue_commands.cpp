/*
 * Reads, replaces and edits the generation queue under the data directory. Arguments are decoded
 * first, then the state's generation_queue lock is held across the whole queue call, so these
 * commands never overlap there. No handler suspends while holding it, which matters because a
 * coroutine may resume on another worker thread.
 */
#include "commands/handlers.hpp"

#include "queue/queue.hpp"

#include <mutex>

namespace corvane {

awaitable<CommandReply> get_generation_queue_cmd(CommandContext ctx, Args) {
    std::lock_guard hold(ctx.state->generation_queue);
    co_return to_reply(queue::read_queue(ctx.state->config.data_dir));
}

awaitable<CommandReply> replace_generation_queue_cmd(CommandContext ctx, Args args) {
    // Null is a value here: it removes the queue once it has ended.
    auto queue = args.any("queue");
    if (!queue) co_return queue.failure();
    std::lock_guard hold(ctx.state->generation_queue);
    co_return to_reply(queue::replace_queue(ctx.state->config.data_dir, *queue));
}

awaitable<CommandReply> update_generation_queue_item_cmd(CommandContext ctx, Args args) {
    auto item_id = args.string("itemId");
    if (!item_id) co_return item_id.failure();
    auto changes = args.any("changes");
    if (!changes) co_return changes.failure();
    std::lock_guard hold(ctx.state->generation_queue);
    co_return to_reply(queue::update_queue_item(ctx.state->config.data_dir, *item_id, *changes));
}

}  // namespace corvane
