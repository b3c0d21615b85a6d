#include "commands/handlers.hpp"

#include "deploy/vercel.hpp"
#include "deploy/vercel_deploy.hpp"

namespace corvane {

// The deployment commands. Installing and signing in go on in the
// background; the interface learns their outcome from `vercel_status`.

awaitable<CommandReply> vercel_status_cmd(CommandContext ctx, Args args) {
    co_return (co_await vercel_status(ctx.state)).to_json();
}

awaitable<CommandReply> vercel_install_cmd(CommandContext ctx, Args args) {
    auto status = co_await vercel_install(ctx.state);
    if (!status) co_return status.error();
    co_return status->to_json();
}

awaitable<CommandReply> vercel_login_cmd(CommandContext ctx, Args args) {
    auto login = co_await vercel_login(ctx.state, ctx.shell);
    if (!login) co_return login.error();
    co_return login->to_json();
}

awaitable<CommandReply> vercel_disconnect_cmd(CommandContext ctx, Args args) {
    co_return (co_await vercel_disconnect(ctx.state)).to_json();
}

awaitable<CommandReply> vercel_refresh_cmd(CommandContext ctx, Args args) {
    co_return (co_await vercel_refresh(ctx.state)).to_json();
}

awaitable<CommandReply> vercel_scopes_cmd(CommandContext ctx, Args args) {
    std::vector<VercelScope> scopes = co_await list_vercel_scopes(VercelTooling::system());
    Json answer = Json::array();
    for (const auto& scope : scopes) answer.push_back(scope.to_json());
    co_return answer;
}

awaitable<CommandReply> vercel_deploy_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto project_name = args.string("projectName");
    if (!project_name) co_return project_name.failure();
    auto scope = args.optional_string("scope");
    if (!scope) co_return scope.failure();
    // A named request: g++ 12 destroys a braced temporary inside a co_await
    // expression twice.
    VercelDeployRequest request;
    request.project_id = std::move(*project_id);
    request.project_name = std::move(*project_name);
    request.scope = std::move(*scope);
    auto deployed = co_await vercel_deploy(ctx.state, std::move(request));
    if (!deployed) co_return deployed.error();
    co_return deployed->to_json();
}

}  // namespace corvane
