#include "commands/handlers.hpp"

#include "deploy/vercel.hpp"
#include "deploy/vercel_deploy.hpp"

namespace corvane {

// The deployment commands. Installing and signing in go on in the
// background; the interface learns their outcome from `vercel_status`.

awaitable<CommandReply> vercel_status_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await vercel_status(ctx.state));
}

awaitable<CommandReply> vercel_install_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await vercel_install(ctx.state));
}

awaitable<CommandReply> vercel_login_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await vercel_login(ctx.state, ctx.shell));
}

awaitable<CommandReply> vercel_disconnect_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await vercel_disconnect(ctx.state));
}

awaitable<CommandReply> vercel_refresh_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await vercel_refresh(ctx.state));
}

awaitable<CommandReply> vercel_scopes_cmd(CommandContext ctx, Args args) {
    co_return to_reply(co_await list_vercel_scopes(VercelTooling::system()));
}

awaitable<CommandReply> vercel_deploy_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "projectName");
    if (!a) co_return a.failure();
    auto scope = args.optional_string("scope");
    if (!scope) co_return scope.failure();
    // A named request: g++ 12 destroys a braced temporary inside a co_await
    // expression twice.
    VercelDeployRequest request;
    request.project_id = std::move((*a)[0]);
    request.project_name = std::move((*a)[1]);
    request.scope = std::move(*scope);
    co_return to_reply(co_await vercel_deploy(ctx.state, std::move(request)));
}

}  // namespace corvane
