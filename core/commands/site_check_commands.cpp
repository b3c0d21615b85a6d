/*
 * Runs a check of one project's site, or stores a check summary that the caller supplies; bad
 * arguments are answered before either starts.
 */
#include "commands/handlers.hpp"

#include "projects/projects.hpp"
#include "projects/site_check_run.hpp"

namespace corvane {

awaitable<CommandReply> check_site_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(co_await check_site(ctx.state, ctx.shell, *project_id));
}

awaitable<CommandReply> store_site_check_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    // Null counts as given here, so it is passed on to store_site_check.
    auto summary = args.any("summary");
    if (!summary) co_return summary.failure();
    co_return to_reply(store_site_check(*ctx.state, *project_id, *summary));
}

}  // namespace corvane
