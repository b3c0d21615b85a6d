#include "commands/handlers.hpp"

#include "projects/environment.hpp"
#include "projects/preview.hpp"
#include "projects/projects.hpp"
#include "process/runner.hpp"
#include "projects/project_id.hpp"
#include "projects/site_files.hpp"

namespace corvane {

awaitable<CommandReply> get_workspace_info_cmd(CommandContext ctx, Args args) {
    co_return co_await get_workspace_info(ctx.state);
}

awaitable<CommandReply> open_workspace_folder_cmd(CommandContext ctx, Args args) {
    co_return to_reply(open_workspace_folder(*ctx.state, ctx.shell));
}

awaitable<CommandReply> check_environment_cmd(CommandContext ctx, Args args) {
    co_return co_await check_environment(ctx.state);
}

awaitable<CommandReply> list_projects_cmd(CommandContext ctx, Args args) {
    co_return to_reply(list_projects(*ctx.state));
}

awaitable<CommandReply> get_project_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_return to_reply(get_project(*ctx.state, *project_id));
}

awaitable<CommandReply> create_project_cmd(CommandContext ctx, Args args) {
    auto business_name = args.string("businessName");
    if (!business_name) co_return business_name.failure();
    auto project_name = args.optional_string("projectName");
    if (!project_name) co_return project_name.failure();
    auto style = args.optional_string("style");
    if (!style) co_return style.failure();
    auto business = args.optional_any("business");
    if (!business) co_return business.failure();
    // A named value: g++ 12 destroys a braced temporary passed to a
    // coroutine twice.
    NewProject request{
        .business_name = *business_name, .project_name = *project_name, .style = *style, .business = *business};
    co_return to_reply(co_await create_project(ctx.state, std::move(request)));
}

awaitable<CommandReply> delete_project_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    co_await stop_registered_preview(ctx.state, *project_id);
    // Installs and builds end before the folder goes, so none of them keeps
    // writing into it (or holds it) while it is removed. The registries use
    // the checked id, which may differ from the id as given.
    if (auto id = checked_project_id(*project_id)) {
        if (*id != *project_id) co_await stop_registered_preview(ctx.state, *id);
        co_await end_project_runs(ctx.state, *id);
    }
    co_return to_reply(delete_project(*ctx.state, *project_id));
}

awaitable<CommandReply> update_project_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto patch = args.any("patch");
    if (!patch) co_return patch.failure();
    auto updated = update_project(*ctx.state, *project_id, *patch);
    // A new record changes what the site tells search engines; the files
    // follow at once rather than at the next build. A new live address does
    // not touch them here: the deploy that brings it has just recorded its
    // version, and the canonical address and sitemap arrive with the next
    // change, which is recorded as usual.
    if (updated && patch->is_object() && patch->contains("business")) refresh_site_files(*ctx.state, *project_id);
    co_return to_reply(std::move(updated));
}

}  // namespace corvane
