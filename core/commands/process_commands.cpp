#include "commands/handlers.hpp"

#include "base/logging.hpp"
#include "history/history.hpp"
#include "process/runner.hpp"
#include "projects/install_build.hpp"
#include "projects/preview.hpp"
#include "projects/site_files.hpp"

#include <future>

namespace corvane {

awaitable<CommandReply> install_dependencies_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(co_await install_dependencies(ctx.state, ctx.shell, *project_id));
}

awaitable<CommandReply> build_project_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto version = args.optional_decode<history::RecordRequest>("version", decode_version_request);
    if (!version) co_return version.failure();
    // Every flow that changes a site ends in a build (a generation, a chat
    // change, a repair, an undo, a rebuild), so the built page always
    // carries Corvane's search-engine data, even for files restored from a
    // version that predates it.
    refresh_site_files(*ctx.state, *project_id);
    // A change that is still to be recorded is recorded while it builds:
    // both only read the files, and the recording starts after the refresh
    // above, so the version holds what is built. The answer waits for both,
    // so no later write of the project comes before the version.
    std::future<CommandReply> recording;
    if (*version)
        recording = std::async(std::launch::async, [state = ctx.state, id = *project_id, request = **version] {
            return record_version_now(*state, id, request);
        });
    CommandReply built = to_reply(co_await build_project(ctx.state, ctx.shell, *project_id));
    if (!recording.valid()) co_return built;
    CommandReply recorded = recording.get();
    const CoreError* failed = std::get_if<CoreError>(&recorded);
    if (Json* answer = std::get_if<Json>(&built); answer != nullptr && answer->is_object()) {
        // The interface shows a failed recording as it shows one of
        // record_version, in the project's log.
        if (failed != nullptr) (*answer)["versionError"] = failed->message();
    } else if (failed != nullptr) {
        log_warn("corvane_lib::commands", "the version of a change could not be recorded: " + failed->message());
    }
    co_return built;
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
