#include "projects/install_build.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "process/runner.hpp"
#include "process/tools.hpp"
#include "projects/project_id.hpp"
#include "projects/starter.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace asio = boost::asio;

Result<ProjectFolder> existing_project_folder(const AppState& state, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    fs::path folder = project_folder(state.config.workspace_root, *id);
    // Installs, builds and previews run in a real folder of the workspace,
    // never in one a link leads to.
    switch (project_presence(state.config.workspace_root, *id)) {
        case ProjectPresence::Linked: return project_folder_is_link(*id);
        case ProjectPresence::Missing: return project_does_not_exist(*id);
        default: break;
    }
    return ProjectFolder{std::move(id).value(), std::move(folder)};
}

Result<void> require_node_modules(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / "node_modules", ec)))
        return CoreError::process(
            "Dependencies are not installed yet. Run \u201CInstall dependencies\u201D first.");
    return {};
}

asio::awaitable<Result<Json>> install_dependencies(std::shared_ptr<AppState> state, Shell& shell,
                                                   std::string project_id) {
    auto project = existing_project_folder(*state, project_id);
    if (!project) co_return project.error();
    const fs::path& folder = project->folder;
    const std::string manager = choose_package_manager(folder);

    auto restored = restore_missing_starter_files(folder);
    if (!restored) co_return restored.error();
    std::string note;
    if (*restored > 0)
        note = "Wrote the " + std::to_string(*restored) +
               " template file(s) this project was missing, so there is something to install from.\n";

    Json result = Json::object();
    result["packageManager"] = manager;
    std::error_code ec;
    if (fs::is_directory(folder / "node_modules", ec)) {
        result["durationMs"] = 0;
        result["log"] = note + "Dependencies are already installed.";
        co_return result;
    }

    // On a Node.js the starter's tools do not support, an install "succeeds"
    // with warnings and the build fails later with nothing that explains it.
    if (auto node = co_await require_supported_node(); !node) co_return node.error();
    ToolRun run{.project_id = project->id, .folder = folder, .tool = manager, .args = {"install"}};
    auto outcome = co_await run_tool(state, shell, std::move(run));
    if (!outcome) co_return outcome.error();

    std::string combined;
    for (const std::string& part : {trim(outcome->stdout_text), trim(outcome->stderr_text)}) {
        if (part.empty()) continue;
        if (!combined.empty()) combined += '\n';
        combined += part;
    }
    if (outcome->stopped)
        co_return CoreError::process("The dependency install was stopped before it finished.\n\n" +
                                     last_lines(combined, 2000));
    if (!outcome->success)
        co_return CoreError::process("Dependencies could not be installed.\n\n" + last_lines(combined, 2000));
    result["durationMs"] = outcome->duration_ms;
    result["log"] = note + combined;
    co_return result;
}

asio::awaitable<Result<Json>> build_project(std::shared_ptr<AppState> state, Shell& shell, std::string project_id) {
    auto project = existing_project_folder(*state, project_id);
    if (!project) co_return project.error();
    if (auto ready = require_node_modules(project->folder); !ready) co_return ready.error();
    const std::string manager = choose_package_manager(project->folder);
    if (auto node = co_await require_supported_node(); !node) co_return node.error();

    ToolRun run{.project_id = project->id, .folder = project->folder, .tool = manager, .args = {"run", "build"}};
    auto outcome = co_await run_tool(state, shell, std::move(run));
    if (!outcome) co_return outcome.error();

    Json result = Json::object();
    result["success"] = outcome->success;
    result["durationMs"] = outcome->duration_ms;
    result["stdout"] = outcome->stdout_text;
    result["stderr"] = outcome->stderr_text;
    if (!outcome->success) {
        // Build tools differ in which stream carries the error; stderr wins
        // when it says anything at all.
        std::string summary = trim(outcome->stderr_text);
        if (summary.empty()) summary = trim(outcome->stdout_text);
        // A stopped build did not fail on its own: what it printed so far
        // (often only the command line) is no reason to show or to repair.
        if (outcome->stopped) summary = "The build was stopped before it finished.";
        result["errorSummary"] = last_lines(summary, 4000);
    }
    co_return result;
}

}  // namespace corvane
