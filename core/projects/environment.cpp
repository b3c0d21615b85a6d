#include "projects/environment.hpp"

#include "base/files.hpp"
#include "process/tools.hpp"

namespace corvane {

namespace fs = std::filesystem;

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

boost::asio::awaitable<Json> check_environment(std::shared_ptr<AppState> state) {
    const fs::path projects = state->config.workspace_root / "projects";
    const std::string pm = choose_package_manager(projects);
    Json issues = Json::array();
    auto node = co_await probe_tool_version("node");
    if (!node) {
        issues.push_back("Node.js was not found on PATH.");
    } else if (auto major = node_major_version(*node); !major || *major < 18) {
        issues.push_back("Node.js " + *node + " is older than the recommended version 18.");
    }
    if (!co_await probe_tool_version(pm)) issues.push_back(pm + " was not found on PATH, so projects cannot be installed or built.");
    std::error_code ec;
    fs::create_directories(projects, ec);
    if (ec) issues.push_back(display_path(projects) + " could not be created.");

    Json report = Json::object();
    report["ok"] = issues.empty();
    report["packageManager"] = pm;
    if (node) report["nodeVersion"] = *node;
    report["issues"] = std::move(issues);
    co_return report;
}

boost::asio::awaitable<Json> get_workspace_info(std::shared_ptr<AppState> state) {
    const fs::path projects = state->config.workspace_root / "projects";
    const std::string pm = choose_package_manager(projects);
    auto pm_version = co_await probe_tool_version(pm);
    auto node = co_await probe_tool_version("node");
    Json info = Json::object();
    info["root"] = display_path(projects);
    info["home"] = state->config.home.empty() ? std::string() : display_path(state->config.home);
    info["packageManager"] = pm;
    if (pm_version) info["packageManagerVersion"] = *pm_version;
    if (node) info["nodeVersion"] = *node;
    info["vercelConfigured"] = locate_vercel_cli().has_value();
    // A damaged history replaced at start: the window tells the user once
    // where the old one went (or that this session has none).
    if (const auto& notice = state->history_notice) {
        Json history = Json::object();
        history["available"] = notice->available;
        if (!notice->moved_to.empty()) history["movedTo"] = display_path(notice->moved_to);
        history["reason"] = notice->reason;
        info["historyNotice"] = std::move(history);
    }
    co_return info;
}

Result<void> open_workspace_folder(AppState& state, Shell& shell) {
    const fs::path projects = state.config.workspace_root / "projects";
    std::error_code ec;
    fs::create_directories(projects, ec);
    if (ec) return could_not_create(projects, ec);
    auto opened = shell.open_external(projects.string());
    if (!opened)
        return CoreError::filesystem(display_path(projects) + " could not be opened: " + opened.error().message());
    return {};
}

}  // namespace corvane
