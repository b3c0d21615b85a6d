/*
 * Opens and closes the site window through the shell, answering with the result of each call, and
 * starts prewarms on the executor the command itself runs on.
 */
#include "commands/handlers.hpp"

#include "site_window/site_window.hpp"

#include <boost/asio/this_coro.hpp>

namespace corvane {

awaitable<CommandReply> open_site_window_cmd(CommandContext ctx, Args args) {
    auto url = args.string("url");
    if (!url) co_return url.failure();
    co_return to_reply(open_site_window(ctx.shell, *url));
}

awaitable<CommandReply> close_site_window_cmd(CommandContext ctx, Args args) {
    co_return to_reply(close_site_window(ctx.shell));
}

awaitable<CommandReply> prewarm_site_cmd(CommandContext ctx, Args args) {
    auto url = args.string("url");
    if (!url) co_return url.failure();
    // The prewarm goes on by itself; the interface never waits for it.
    prewarm_site(co_await boost::asio::this_coro::executor, ctx.state->http, *url);
    // Null says only that the prewarm was started, not how it turned out.
    co_return Json(nullptr);
}

}  // namespace corvane
