#include "commands/handlers.hpp"

#include "process/runner.hpp"
#include "projects/install_build.hpp"
#include "projects/preview.hpp"
#include "projects/site_files.hpp"

namespace corvane {

awaitable<CommandReply> install_dependencies_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(co_await install_dependencies(ctx.state, ctx.shell, *project_id));
}

awaitable<CommandReply> build_project_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    // Every flow that changes a site ends in a build (a generation, a chat
    // change, a repair, an undo, a rebuild), so the built page always
    // carries Corvane's search-engine data, even for files restored from a
    // version that predates it.
    refresh_site_files(*ctx.state, *project_id);
    co_return to_reply(co_await build_project(ctx.state, ctx.shell, *project_id));
}

awaitable<CommandReply> cancel_project_process_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return Json(cancel_project_process(*ctx.state, *project_id));
}

awaitable<CommandReply> start_dev_server_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(co_await start_dev_server(ctx.state, ctx.shell, *project_id));
}

awaitable<CommandReply> stop_dev_server_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_await stop_dev_server(ctx.state, *project_id);
    co_return Json(nullptr);
}

awaitable<CommandReply> get_dev_server_state_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return get_dev_server_state(*ctx.state, *project_id);
}

}  // namespace corvane
