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

const std::vector<fs::path>& tool_search_dirs() {
    static std::once_flag once;
    static std::vector<fs::path> dirs;
    std::call_once(once, [] {
        auto env = platform::process_env();
        dirs = build_tool_search_dirs(env, platform::profile_folder(env));
    });
    return dirs;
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

std::optional<fs::path> locate_tool(const std::string& name) { return locate_tool_in(name, tool_search_dirs()); }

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

std::string child_path_value() {
    static const std::string value = child_path_value_of(tool_search_dirs(), platform::process_env());
    return value;
}

std::string choose_package_manager_in(const fs::path& folder, const std::vector<fs::path>& dirs) {
    std::error_code ec;
    if (fs::exists(folder / "package-lock.json", ec)) return "npm";
    if (fs::exists(folder / "pnpm-lock.yaml", ec)) return "pnpm";
    if (fs::exists(folder / "yarn.lock", ec)) return "yarn";
    for (const char* pm : {"pnpm", "npm", "yarn"})
        if (locate_tool_in(pm, dirs)) return pm;
    return "pnpm";
}

std::string choose_package_manager(const fs::path& folder) { return choose_package_manager_in(folder, tool_search_dirs()); }

boost::asio::awaitable<std::optional<std::string>> probe_tool_version(std::string name) {
    auto tool = locate_tool(name);
    if (!tool) co_return std::nullopt;
    ChildOptions options{.program = *tool, .args = {"--version"}, .path_value = child_path_value()};
    auto exit = co_await run_child(std::move(options));
    if (!exit) {
        log_debug("corvane_lib::process", name + " --version could not be started: " + exit.error().message());
        co_return std::nullopt;
    }
    if (!exit->success()) {
        log_debug("corvane_lib::process", name + " --version failed: " + lossy_utf8(exit->err));
        co_return std::nullopt;
    }
    std::string version = trim(lossy_utf8(exit->out));
    if (version.empty()) co_return std::nullopt;
    co_return version;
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
