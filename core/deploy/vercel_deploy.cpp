#include "deploy/vercel_deploy.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"
#include "projects/file_write.hpp"
#include "projects/project_id.hpp"

#include <system_error>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Linking and deploying are given 15 minutes; the messages name that limit
// even when a test shortens the wait.
constexpr int kLinkDeployMinutes = 15;

std::optional<std::string> choose_scope(const std::vector<VercelScope>& scopes) {
    for (const auto& scope : scopes)
        if (scope.current) return scope.slug;
    if (scopes.size() == 1) return scopes.front().slug;
    return std::nullopt;
}

std::vector<std::string> with_scope(std::vector<std::string> args, const std::optional<std::string>& scope) {
    if (scope) {
        args.emplace_back("--scope");
        args.push_back(*scope);
    }
    return args;
}

// Linking and deploying run in the project folder; a run over its limit is
// left to finish, because the tool may still be uploading. Every line of
// standard error goes to the log under `log_prefix`.
VercelRunOptions tool_run(std::filesystem::path cli, std::vector<std::string> args, std::filesystem::path folder,
                          const VercelTooling& tooling, std::string log_prefix) {
    VercelRunOptions options;
    options.program = std::move(cli);
    options.args = std::move(args);
    options.cwd = std::move(folder);
    options.limit = tooling.link_deploy_limit;
    options.path_value = tooling.child_path();
    options.over_time = OverTime::Abandon;
    options.on_error_line = [prefix = std::move(log_prefix)](const std::string& line) {
        log_info(kVercelServiceTarget, prefix + line);
    };
    return options;
}

}  // namespace

asio::awaitable<Result<VercelDeployment>> vercel_deploy(std::shared_ptr<AppState> state, VercelDeployRequest request,
                                                        VercelTooling tooling) {
    auto id = checked_project_id(request.project_id);
    if (!id) co_return id.error();
    const auto folder = project_folder(state->config.workspace_root, *id);
    // A deployment uploads the folder: one behind a link would upload
    // whatever the link leads to.
    switch (project_presence(state->config.workspace_root, *id)) {
        case ProjectPresence::Linked: co_return project_folder_is_link(*id);
        case ProjectPresence::Missing: co_return project_does_not_exist(*id);
        default: break;
    }

    std::optional<std::string> scope;
    if (request.scope) {
        if (std::string given = trim(*request.scope); !given.empty()) scope = std::move(given);
    }
    if (!scope) {
        std::vector<VercelScope> scopes = co_await list_vercel_scopes(tooling);
        scope = choose_scope(scopes);
    }
    // The scope travels as its own argument; one that starts with a dash
    // would still read as an option of the tool's own.
    if (scope && scope->starts_with("-"))
        co_return CoreError::validation("\u201C" + *scope + "\u201D is not a valid Vercel scope.");

    auto cli = require_vercel_cli(tooling);
    if (!cli) co_return cli.error();

    // The account read here only decides; it is not stored. A tool that
    // cannot find Node.js reads as signed out, and the user must not be sent
    // to sign in again for that.
    std::optional<VercelRun> whoami = co_await run_vercel_whoami(tooling);
    if (whoami && whoami->interpreter_missing) co_return CoreError::process(vercel_node_missing(whoami->path_value));
    std::optional<std::string> account = whoami ? account_of(*whoami) : std::nullopt;
    if (!account)
        co_return CoreError::auth("Sign in to Vercel first. Press \u201CLogin with Vercel\u201D to connect your account.");

    if (auto written = write_file_replacing(folder / ".vercelignore", kVercelIgnore); !written)
        co_return CoreError::filesystem("The project could not be prepared for deployment: " + written.error().message());

    const std::string name = vercel_project_name(request.project_name);

    std::vector<std::string> link_args{"link", "--project", name, "--yes", "--no-color"};
    VercelRunOptions linking = tool_run(*cli, with_scope(std::move(link_args), scope), folder, tooling, "vercel link: ");
    VercelRun link = co_await run_vercel(std::move(linking));
    switch (link.end) {
        case VercelRun::End::OverTime:
            co_return CoreError::process("Vercel took too long to link this project. Try again.");
        case VercelRun::End::NotStarted:
            if (link.interpreter_missing) co_return CoreError::process(vercel_node_missing(link.path_value));
            co_return CoreError::process("The project could not be linked to Vercel: " + link.start_error);
        case VercelRun::End::Finished: break;
    }
    if (link.interpreter_missing) co_return CoreError::process(vercel_node_missing(link.path_value));
    if (!link.status.success()) {
        std::string explanation = explain_vercel_failure({link.err, link.out});
        const std::string lower = ascii_lower(explanation);
        if (explanation.find("already") != std::string::npos && lower.find("taken") != std::string::npos)
            co_return CoreError::validation("A Vercel project called \u201C" + name +
                                            "\u201D already exists in this account. Change the project name and "
                                            "deploy again.");
        co_return CoreError::process("The project could not be linked to Vercel: " + explanation);
    }

    std::vector<std::string> deploy_args{"deploy", "--prod", "--yes", "--json", "--no-color"};
    VercelRunOptions deploying =
        tool_run(*cli, with_scope(std::move(deploy_args), scope), folder, tooling, "vercel deploy: ");
    VercelRun deploy = co_await run_vercel(std::move(deploying));
    switch (deploy.end) {
        case VercelRun::End::OverTime:
            co_return CoreError::process("The deployment did not finish within " + std::to_string(kLinkDeployMinutes) +
                                         " minutes. It may still be building on Vercel.");
        case VercelRun::End::NotStarted:
            if (deploy.interpreter_missing) co_return CoreError::process(vercel_node_missing(deploy.path_value));
            co_return CoreError::process("The deployment could not be started: " + deploy.start_error);
        case VercelRun::End::Finished: break;
    }
    if (deploy.interpreter_missing) co_return CoreError::process(vercel_node_missing(deploy.path_value));
    if (!deploy.status.success()) co_return CoreError::process(explain_vercel_failure({deploy.err, deploy.out}));

    auto found = find_deployment(deploy.out);
    if (!found) found = find_deployment(deploy.err);
    if (!found)
        co_return CoreError::process(
            "The deployment finished but Vercel did not report a URL. Check the Vercel dashboard.");
    co_return std::move(*found);
}

}  // namespace corvane
