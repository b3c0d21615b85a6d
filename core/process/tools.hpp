#pragma once

#include "base/error.hpp"
#include "platform/folders.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Where tools are looked for: the PATH the app started with, then the
// installation folders of the common Node.js installers and version
// managers. Only existing folders, each once, in this order.
std::vector<std::filesystem::path> build_tool_search_dirs(const platform::EnvLookup& env,
                                                          const std::optional<std::filesystem::path>& home);

// The process-wide list, built once on first use and never rebuilt.
const std::vector<std::filesystem::path>& tool_search_dirs();

// Finds a tool by name in the given folders (or, for a name with a slash,
// takes it as a path). A tool is an existing regular file with an execute bit.
std::optional<std::filesystem::path> locate_tool_in(const std::string& name,
                                                    const std::vector<std::filesystem::path>& dirs);
std::optional<std::filesystem::path> locate_tool(const std::string& name);

// The PATH given to every Node.js child process.
std::string child_path_value_of(const std::vector<std::filesystem::path>& dirs, const platform::EnvLookup& env);
std::string child_path_value();

// "npm", "pnpm" or "yarn" for a folder: its lock file decides, else the
// first installed of pnpm, npm, yarn, else pnpm.
std::string choose_package_manager_in(const std::filesystem::path& folder,
                                      const std::vector<std::filesystem::path>& dirs);
std::string choose_package_manager(const std::filesystem::path& folder);

// The tool's trimmed --version output, or nothing.
boost::asio::awaitable<std::optional<std::string>> probe_tool_version(std::string name);

// The message for a tool that cannot be found.
CoreError missing_tool(const std::string& tool);

// The Vercel command-line tool: VERCEL_CLI_PATH (read at every call) when it
// names an existing file, else the tool found by name.
std::optional<std::filesystem::path> locate_vercel_cli();

}  // namespace corvane
