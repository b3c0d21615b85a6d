/*
 * Reports whether the tools that projects need are usable, describes the workspace, and opens its
 * projects folder. The two reports share the probes from process/tools, which run each tool with
 * --version, and return JSON. The environment check gathers problems as text and carries on, so
 * one call can list several. Opening the folder instead stops at the first error.
 */
#include "projects/environment.hpp"

#include "base/files.hpp"
#include "process/tools.hpp"

namespace corvane {

namespace fs = std::filesystem;

boost::asio::awaitable<Json> check_environment(std::shared_ptr<AppState> state) {
    const fs::path projects = state->config.workspace_root / "projects";
    // The projects folder may not exist yet; the lock file checks then find nothing and the
    // installed tools decide. With none installed the answer is still "pnpm", so the probe below
    // can report it missing.
    const std::string pm = choose_package_manager(projects);
    Json issues = Json::array();
    const ToolProbe node_probe = co_await probe_tool("node");
    std::optional<std::string> node;
    switch (node_probe.outcome) {
        case ToolProbe::Outcome::Missing: issues.push_back("Node.js was not found on PATH."); break;
        case ToolProbe::Outcome::Broken:
            issues.push_back("Node.js is installed but could not be run: " + node_probe.first_error);
            break;
        case ToolProbe::Outcome::Found:
            // Set before the age check, so a Node.js that is too old is still reported: "v16.20.0"
            // gives major 16, which adds an issue, and nodeVersion stays in the report.
            node = node_probe.version;
            // The starter's build tools need 18: older versions install with
            // warnings and then fail to build, so this is a requirement.
            if (auto major = node_major_version(*node); !major || *major < kMinimumNodeMajor)
                issues.push_back(node_too_old(*node).message());
            break;
    }
    const ToolProbe pm_probe = co_await probe_tool(pm);
    if (pm_probe.outcome == ToolProbe::Outcome::Missing)
        issues.push_back(pm + " was not found on PATH, so projects cannot be installed or built.");
    else if (pm_probe.outcome == ToolProbe::Outcome::Broken)
        issues.push_back(pm + " is installed but could not be run: " + pm_probe.first_error);
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(projects, ec);
    if (ec) issues.push_back(display_path(projects) + " could not be created.");

    Json report = Json::object();
    // Must be read before `issues` is moved into the report below.
    report["ok"] = issues.empty();
    report["packageManager"] = pm;
    if (node) report["nodeVersion"] = *node;
    report["issues"] = std::move(issues);
    co_return report;
}

boost::asio::awaitable<Json> get_workspace_info(std::shared_ptr<AppState> state) {
    const fs::path projects = state->config.workspace_root / "projects";
    const std::string pm = choose_package_manager(projects);
    // Missing and broken tools both give nothing here, so the version key is left out without a
    // reason.
    auto pm_version = co_await probe_tool_version(pm);
    auto node = co_await probe_tool_version("node");
    Json info = Json::object();
    info["root"] = display_path(projects);
    info["home"] = state->config.home.empty() ? std::string() : display_path(state->config.home);
    info["packageManager"] = pm;
    if (pm_version) info["packageManagerVersion"] = *pm_version;
    if (node) info["nodeVersion"] = *node;
    // True means a file was found; the tool is not run.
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
