#pragma once

#include "state/app_state.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

std::filesystem::path template_folder(const Config& config);

// Fills the template folder: starter files, then one install. The error text
// on failure.
using TemplatePreparation = std::function<boost::asio::awaitable<Result<void>>(const std::filesystem::path& dir)>;
boost::asio::awaitable<Result<void>> prepare_template_folder(const std::filesystem::path& dir);

// Prepares the shared project template in the background and settles the
// template readiness when it ends: successfully, with an error, or with an
// exception, so a creation never waits for a preparation that died.
boost::asio::awaitable<void> prepare_shared_template(std::shared_ptr<AppState> state,
                                                     TemplatePreparation prepare = prepare_template_folder);

struct PopulationCounts {
    size_t shared = 0;
    size_t copied = 0;
    size_t starter_files = 0;
    // Template entries that could not be taken over, each with the reason:
    // an entry that cannot be looked at, a link that leads nowhere, or the
    // rest of a folder that could not be read.
    std::vector<std::string> skipped;
    // The template's package manager, and whether its installed packages
    // came along (npm and yarn; pnpm shares them through its own store).
    std::string package_manager;
    bool modules_shared = false;
    // "14 shared, 2 starter files, 1 skipped": the non-zero counts, in order.
    std::string summary() const;
};

// Fills a new project folder: hard links to the template's files (copies
// where a link cannot be made), then any missing starter files. When the
// template was installed with npm or yarn, its node_modules and lock file are
// linked too, so the project has nothing left to install.
Result<PopulationCounts> populate_project(const std::filesystem::path& template_dir,
                                          const std::filesystem::path& project_dir);

}  // namespace corvane
