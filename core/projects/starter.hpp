#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane {

struct StarterFile {
    std::string_view path;
    std::string_view content;
    bool configuration;
};

// The nine files every generated site starts from, in their fixed order;
// the first four are the configuration files.
const std::vector<StarterFile>& starter_files();

// pnpm's settings file, written beside the starter files. Current pnpm
// refuses an install whose dependencies have build scripts it was not told
// about (esbuild has one); this keeps such scripts unrun, as pnpm does by
// default, without failing the install. npm and yarn ignore the file.
inline constexpr std::string_view kPnpmSettingsPath = "pnpm-workspace.yaml";
inline constexpr std::string_view kPnpmSettings =
    "# Dependencies' install scripts are not run; esbuild works without its own.\n"
    "strictDepBuilds: false\n";

// Writes every starter file (and pnpm's settings file) that is missing in
// `folder`; returns how many starter files were written.
Result<size_t> restore_missing_starter_files(const std::filesystem::path& folder);

// True when `folder` has node_modules with an entry named vite.
bool dependencies_installed(const std::filesystem::path& folder);

}  // namespace corvane
