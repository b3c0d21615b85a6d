#pragma once

#include "base/error.hpp"
#include "platform/folders.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace corvane {

// Where tools are looked for: the PATH the app started with, then the
// installation folders of the common Node.js installers and version
// managers. Only existing folders, each once, in this order.
std::vector<std::filesystem::path> build_tool_search_dirs(const platform::EnvLookup& env,
                                                          const std::optional<std::filesystem::path>& home);

// The process-wide list, built on first use. It is built again after an
// install of a global tool and whenever a lookup by name misses, because
// installers create folders (npm's user prefix, a version manager's new
// version) that did not exist when the list was first made. Readers get a
// snapshot that stays valid however often the list is replaced.
std::shared_ptr<const std::vector<std::filesystem::path>> tool_search_dirs();
void rebuild_tool_search_dirs();

// Finds a tool by name in the given folders (or, for a name with a slash,
// takes it as a path). A tool is an existing regular file with an execute bit.
std::optional<std::filesystem::path> locate_tool_in(const std::string& name,
                                                    const std::vector<std::filesystem::path>& dirs);
// Looks in the current list, and on a miss builds the list again and looks
// once more.
std::optional<std::filesystem::path> locate_tool(const std::string& name);

// The PATH given to every Node.js child process.
std::string child_path_value_of(const std::vector<std::filesystem::path>& dirs, const platform::EnvLookup& env);
std::string child_path_value();

// "npm", "pnpm" or "yarn" for a folder: its lock file decides, else the
// first installed of pnpm, npm, yarn, else pnpm.
std::string choose_package_manager_in(const std::filesystem::path& folder,
                                      const std::vector<std::filesystem::path>& dirs);
std::string choose_package_manager(const std::filesystem::path& folder);

// What asking a tool for its version found. A tool that exists but does not
// run (a shim failing its own checks, a script whose interpreter is missing)
// is `Broken`, so that callers do not send the user to install what is
// already there.
struct ToolProbe {
    enum class Outcome { Missing, Broken, Found };
    Outcome outcome = Outcome::Missing;
    std::string version;     // Found: the trimmed --version output
    std::string first_error;  // Broken: the first line of what went wrong
};
boost::asio::awaitable<ToolProbe> probe_tool(std::string name);

// The tool's trimmed --version output, or nothing (missing or broken).
boost::asio::awaitable<std::optional<std::string>> probe_tool_version(std::string name);

// The oldest Node.js major version that the starter's build tools run on.
inline constexpr unsigned long kMinimumNodeMajor = 18;

// The leading number of a Node.js version text ("v20.11.0" gives 20): the
// letters v are dropped, then the text before the first dot is read as a
// decimal number with an optional plus sign.
std::optional<unsigned long> node_major_version(std::string_view version);

// "Node.js {version} is too old: Corvane's sites need Node.js 18 or newer."
CoreError node_too_old(const std::string& version);

// Stops work that cannot succeed on the installed Node.js: an error when
// node runs and reports a version older than 18. A node that is missing or
// does not run is left to the tool that needs it, whose own failure names
// the cause.
boost::asio::awaitable<Result<void>> require_supported_node();

// The message for a tool that cannot be found.
CoreError missing_tool(const std::string& tool);

// The Vercel command-line tool: VERCEL_CLI_PATH (read at every call) when it
// names an existing file, else the tool found by name.
std::optional<std::filesystem::path> locate_vercel_cli();

}  // namespace corvane
