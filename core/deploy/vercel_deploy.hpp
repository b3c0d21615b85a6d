#pragma once

// Publishing one project to Vercel as a production deployment through the
// Vercel command-line tool, run in the project's folder.

#include "state/app_state.hpp"
#include "base/error.hpp"
#include "deploy/vercel.hpp"
#include "deploy/vercel_text.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

struct VercelDeployRequest {
    std::string project_id;
    std::string project_name;  // the wished Vercel project name
    std::optional<std::string> scope;  // a team or account slug; none: the tool's choice
};

// The six lines written to `.vercelignore` before every deploy.
inline constexpr std::string_view kVercelIgnore = "node_modules\n.git\ncorvane.json\n.tmp\n.env\n.env.*\n";

// Links the project folder to the Vercel project of the sanitised name, then
// deploys it and reads the deployment's address from the tool's output.
boost::asio::awaitable<Result<VercelDeployment>> vercel_deploy(std::shared_ptr<AppState> state,
                                                               VercelDeployRequest request,
                                                               VercelTooling tooling = VercelTooling::system());

}  // namespace corvane
