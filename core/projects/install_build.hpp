#pragma once
// Installing a project's dependencies and building it, with the package
// manager its lock file names, through the process runner.

#include "state/app_state.hpp"
#include "base/error.hpp"
#include "host/shell.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// A project named by the UI, resolved by the project id rules.
struct ProjectFolder {
    std::string id;  // the checked (trimmed) id
    std::filesystem::path folder;
};
// Applies the project id rules; a project without a folder is "The project
// “{id}” does not exist.".
Result<ProjectFolder> existing_project_folder(const AppState& state, std::string_view raw_id);

// Refused when the folder has no node_modules entry at all.
Result<void> require_node_modules(const std::filesystem::path& folder);

boost::asio::awaitable<Result<Json>> install_dependencies(std::shared_ptr<AppState> state, Shell& shell,
                                                          std::string project_id);
boost::asio::awaitable<Result<Json>> build_project(std::shared_ptr<AppState> state, Shell& shell,
                                                   std::string project_id);

}  // namespace corvane
