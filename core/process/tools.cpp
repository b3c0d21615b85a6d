#include "process/tools.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"
#include "platform/child.hpp"

#include <algorithm>
#include <mutex>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

void add_folder(std::vector<fs::path>& dirs, const fs::path& p) {
    if (p.empty() || !is_folder(p)) return;
    if (std::find(dirs.begin(), dirs.end(), p) != dirs.end()) return;
    dirs.push_back(p);
}

// Version-manager folders hold one folder per installed version.
void add_versions(std::vector<fs::path>& candidates, const fs::path& root, const fs::path& inner) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        candidates.push_back(it->path() / inner);
}

}  // namespace

std::vector<fs::path> build_tool_search_dirs(const platform::EnvLookup& env, const std::optional<fs::path>& home) {
    std::vector<fs::path> dirs;
    if (auto path = env("PATH")) {
        size_t start = 0;
        while (start <= path->size()) {
            size_t end = path->find(':', start);
            if (end == std::string::npos) end = path->size();
            add_folder(dirs, path->substr(start, end - start));
            start = end + 1;
        }
    }
    if (home) {
        for (const char* sub : {".local/bin", "bin", ".volta/bin", ".asdf/shims", ".bun/bin"}) add_folder(dirs, *home / sub);
        std::vector<fs::path> versions;
        add_versions(versions, *home / ".nvm/versions/node", "bin");
        add_versions(versions, *home / ".local/share/fnm/node-versions", "installation/bin");
        // Descending by path text, component by component: the newest-looking
        // name first (v9 sorts after v20 as text, as the rule says).
        std::sort(versions.begin(), versions.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
        for (const auto& v : versions) add_folder(dirs, v);
    }
    // The Linux homes of the Node.js and pnpm installers.
    if (auto pnpm_home = env("PNPM_HOME"); pnpm_home && !pnpm_home->empty()) add_folder(dirs, *pnpm_home);
    if (home) {
        add_folder(dirs, *home / ".local/share/pnpm");
        add_folder(dirs, *home / ".npm-global/bin");
    }
    return dirs;
}

namespace {

// The current list; `dirs_mutex` guards the pointer only. A rebuild makes a
// new list and swaps it in, so a reader's snapshot never changes under it.
std::mutex dirs_mutex;
std::shared_ptr<const std::vector<fs::path>> current_dirs;

std::shared_ptr<const std::vector<fs::path>> fresh_dirs() {
    auto env = platform::process_env();
    return std::make_shared<const std::vector<fs::path>>(build_tool_search_dirs(env, platform::profile_folder(env)));
}

}  // namespace

std::shared_ptr<const std::vector<fs::path>> tool_search_dirs() {
    std::lock_guard lock(dirs_mutex);
    // Built under the lock, so concurrent first callers build it once.
    if (!current_dirs) current_dirs = fresh_dirs();
    return current_dirs;
}

void rebuild_tool_search_dirs() {
    auto dirs = fresh_dirs();
    std::lock_guard lock(dirs_mutex);
    current_dirs = std::move(dirs);
}

std::optional<fs::path> locate_tool_in(const std::string& name, const std::vector<fs::path>& dirs) {
    auto is_tool = [](const fs::path& p) {
        std::error_code ec;
        auto st = fs::status(p, ec);
        return !ec && fs::is_regular_file(st) &&
               (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                   fs::perms::none;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        if (is_tool(name)) return fs::path(name);
        return std::nullopt;
    }
    for (const auto& dir : dirs)
        if (is_tool(dir / name)) return dir / name;
    return std::nullopt;
}

std::optional<fs::path> locate_tool(const std::string& name) {
    if (auto found = locate_tool_in(name, *tool_search_dirs())) return found;
    // A tool installed since the list was built may sit in a folder that did
    // not exist then; one fresh look finds it without a restart.
    rebuild_tool_search_dirs();
    return locate_tool_in(name, *tool_search_dirs());
}

std::string child_path_value_of(const std::vector<fs::path>& dirs, const platform::EnvLookup& env) {
    std::string joined;
    for (const auto& d : dirs) {
        const std::string s = d.string();
        // A colon cannot be quoted in a POSIX PATH; fall back as for a quote.
        if (s.find(':') != std::string::npos || s.find('"') != std::string::npos) return env("PATH").value_or("");
        if (!joined.empty()) joined += ':';
        joined += s;
    }
    return joined;
}

std::string child_path_value() { return child_path_value_of(*tool_search_dirs(), platform::process_env()); }

std::string choose_package_manager_in(const fs::path& folder, const std::vector<fs::path>& dirs) {
    std::error_code ec;
    if (fs::exists(folder / "package-lock.json", ec)) return "npm";
    if (fs::exists(folder / "pnpm-lock.yaml", ec)) return "pnpm";
    if (fs::exists(folder / "yarn.lock", ec)) return "yarn";
    for (const char* pm : {"pnpm", "npm", "yarn"})
        if (locate_tool_in(pm, dirs)) return pm;
    return "pnpm";
}

std::string choose_package_manager(const fs::path& folder) {
    const std::string chosen = choose_package_manager_in(folder, *tool_search_dirs());
    // The fallback answer "pnpm" may only mean that a manager was installed
    // since the list was built; one fresh look decides.
    if (chosen == "pnpm" && !locate_tool_in("pnpm", *tool_search_dirs())) {
        rebuild_tool_search_dirs();
        return choose_package_manager_in(folder, *tool_search_dirs());
    }
    return chosen;
}

namespace {

// The first line with something on it, trimmed, or empty.
std::string first_line_of(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return {};
}

}  // namespace

boost::asio::awaitable<ToolProbe> probe_tool(std::string name) {
    ToolProbe probe;
    auto tool = locate_tool(name);
    if (!tool) co_return probe;
    ChildOptions options{.program = *tool, .args = {"--version"}, .path_value = child_path_value()};
    auto exit = co_await run_child(std::move(options));
    probe.outcome = ToolProbe::Outcome::Broken;
    if (!exit) {
        log_debug("corvane_lib::process", name + " --version could not be started: " + exit.error().message());
        probe.first_error = exit.error().message();
        co_return probe;
    }
    if (!exit->success()) {
        const std::string err = lossy_utf8(exit->err);
        log_debug("corvane_lib::process", name + " --version failed: " + err);
        probe.first_error = first_line_of(err);
        if (probe.first_error.empty()) probe.first_error = first_line_of(lossy_utf8(exit->out));
        if (probe.first_error.empty())
            probe.first_error = exit->code ? "it exited with code " + std::to_string(*exit->code)
                                           : "it was ended by signal " + std::to_string(exit->signal.value_or(0));
        co_return probe;
    }
    probe.version = trim(lossy_utf8(exit->out));
    if (probe.version.empty()) {
        probe.first_error = "it printed no version";
        co_return probe;
    }
    probe.outcome = ToolProbe::Outcome::Found;
    co_return probe;
}

boost::asio::awaitable<std::optional<std::string>> probe_tool_version(std::string name) {
    ToolProbe probe = co_await probe_tool(std::move(name));
    if (probe.outcome != ToolProbe::Outcome::Found) co_return std::nullopt;
    co_return std::move(probe.version);
}

std::optional<unsigned long> node_major_version(std::string_view v) {
    while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    v = v.substr(0, v.find('.'));
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.size() > 9) return std::nullopt;
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

CoreError node_too_old(const std::string& version) {
    return CoreError::process("Node.js " + version + " is too old: Corvane's sites need Node.js " +
                              std::to_string(kMinimumNodeMajor) + " or newer.");
}

boost::asio::awaitable<Result<void>> require_supported_node() {
    auto version = co_await probe_tool_version("node");
    if (!version) co_return Result<void>{};
    // An unreadable version is treated as too old, as the environment check
    // does: the build tools would fail on it in ways that explain nothing.
    if (auto major = node_major_version(*version); !major || *major < kMinimumNodeMajor)
        co_return node_too_old(*version);
    co_return Result<void>{};
}

CoreError missing_tool(const std::string& tool) {
    return CoreError::process("The app cannot find " + tool +
                              ". Install Node.js (which bundles npm) and restart the app, or start the app from a "
                              "terminal where " +
                              tool + " is installed.");
}

std::optional<fs::path> locate_vercel_cli() {
    if (auto configured = platform::process_env()("VERCEL_CLI_PATH"); configured && !configured->empty()) {
        std::error_code ec;
        if (fs::is_regular_file(*configured, ec)) return fs::path(*configured);
    }
    return locate_tool("vercel");
}

}  // namespace corvane
