#include "projects/template.hpp"

#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/tasks.hpp"
#include "base/text.hpp"
#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "process/tools.hpp"
#include "projects/file_write.hpp"
#include "projects/starter.hpp"

#include <fstream>
#include <sstream>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "corvane_lib";

}  // namespace

boost::asio::awaitable<Result<void>> prepare_template_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) co_return could_not_create(dir, ec);

    for (const auto& file : starter_files()) {
        const fs::path target = dir / file.path;
        // A configuration file is only ever created, never reset, so that a
        // user's change to the template's settings survives restarts.
        if (file.configuration && fs::exists(fs::symlink_status(target, ec))) continue;
        // Only a regular file of about the starter's size is compared: a pipe
        // or a device left in its place is replaced, never read, so that it
        // cannot hold up the preparation that every creation waits for.
        std::string existing;
        if (!platform::read_regular_file(target, existing, {.max_bytes = file.content.size()}) &&
            existing == file.content)
            continue;
        if (auto r = write_file_replacing(target, file.content); !r) co_return r.error();
    }
    if (!fs::exists(fs::symlink_status(dir / kPnpmSettingsPath, ec)))
        if (auto r = write_file_replacing(dir / kPnpmSettingsPath, kPnpmSettings); !r) co_return r.error();

    if (dependencies_installed(dir)) co_return Result<void>{};

    log_info(kTarget, "installing project template dependencies (first run only) in " + display_path(dir));
    const std::string tool = choose_package_manager(dir);
    auto program = locate_tool(tool);
    if (!program) co_return missing_tool(tool);
    // A named options value: g++ 12 cannot build a braced argument list
    // inside a co_await expression.
    ChildOptions install{.program = *program, .args = {"install"}, .cwd = dir, .path_value = child_path_value()};
    auto exit = co_await run_child(std::move(install));
    if (!exit) co_return CoreError::process(tool + " could not be started: " + exit.error().message());
    if (!exit->success()) co_return CoreError::process(tool + " install failed:\n" + lossy_utf8(exit->err));
    co_return Result<void>{};
}

fs::path template_folder(const Config& config) { return config.workspace_root / "templates" / "starter"; }

boost::asio::awaitable<void> prepare_shared_template(std::shared_ptr<AppState> state, TemplatePreparation prepare) {
    const fs::path dir = template_folder(state->config);
    // An exception is a failed preparation like any other: the readiness must
    // settle, or every creation would wait out its whole limit for nothing.
    Result<void> result = CoreError::process("the preparation ended unexpectedly");
    try {
        result = co_await prepare(dir);
    } catch (...) {
        result = CoreError::process(describe_exception(std::current_exception()));
    }
    if (result) {
        log_info(kTarget, "project template ready at " + display_path(dir));
        state->template_readiness.settle(dir);
    } else {
        log_warn(kTarget, "The shared project template could not be prepared (" + result.error().message() +
                              "). Each project will install its own dependencies instead, which is slower.");
        state->template_readiness.settle(std::nullopt);
    }
}

std::string PopulationCounts::summary() const {
    std::string out;
    auto add = [&](size_t n, const char* what) {
        if (n == 0) return;
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + what;
    };
    add(shared, "shared");
    add(copied, "copied");
    add(starter_files, "starter files");
    add(skipped.size(), "skipped");
    return out;
}

namespace {

// Whether the walk passes over a template entry. With pnpm a project installs
// from pnpm's store, which already shares the template's packages, so the
// template's node_modules stays behind; with npm or yarn nothing would be
// shared, so their node_modules and lock file come along (`share_modules`).
bool skipped(const fs::path& relative, bool share_modules) {
    auto first = relative.begin();
    const std::string top = first == relative.end() ? std::string() : first->string();
    const bool top_level = std::next(first) == relative.end();
    // Build caches (vite's lives in node_modules/.vite) are never shared.
    for (const auto& part : relative)
        if (part == ".git" || part == ".vite") return true;
    if (top == "dist" || top == ".vercel") return true;
    if (top == "node_modules") return !share_modules;
    if (top_level && (top == "package-lock.json" || top == "yarn.lock")) return !share_modules;
    if (top_level && (top == "bun.lockb" || top == "bun.lock")) return true;
    return false;
}

Result<void> copy_file_to(const fs::path& from, const fs::path& to, const char* what) {
    std::string content;
    if (auto ec = platform::read_regular_file(from, content, {.final_link = platform::FinalLink::Follow}))
        return CoreError::filesystem(display_path(to) + what + describe(ec));
    if (auto e = platform::replace_file_contents(to, content))
        return CoreError::filesystem(display_path(to) + what + describe(e));
    // A package's programs (esbuild's binary, the scripts behind .bin) must
    // stay executable in the copy.
    std::error_code ec;
    if (const auto perms = fs::status(from, ec).permissions(); !ec)
        fs::permissions(to, perms & fs::perms::mask, ec);
    return {};
}

}  // namespace

Result<PopulationCounts> populate_project(const fs::path& template_dir, const fs::path& project_dir) {
    PopulationCounts counts;
    if (dependencies_installed(template_dir)) {
        // Only the lock files decide, as they did when the template was
        // installed; no lock file means pnpm's settings were used.
        counts.package_manager = choose_package_manager_in(template_dir, {});
        counts.modules_shared = counts.package_manager != "pnpm";
        const bool share_modules = counts.modules_shared;
        std::error_code walk_error;
        fs::recursive_directory_iterator it(template_dir, fs::directory_options::skip_permission_denied, walk_error),
            end;
        // `walk_error` belongs to the walk alone: a look at one entry has its
        // own error code, so one broken entry cannot end the walk quietly.
        for (; !walk_error && it != end; it.increment(walk_error)) {
            const fs::path relative = it->path().lexically_relative(template_dir);
            std::error_code e;
            const auto status = it->symlink_status(e);
            if (e) {
                counts.skipped.push_back(relative.generic_string() + " (" + describe(e) + ")");
                continue;
            }
            if (skipped(relative, share_modules)) {
                // Only a real folder is entered; a link named like a skipped
                // folder, broken or not, is simply passed over.
                if (fs::is_directory(status)) it.disable_recursion_pending();
                continue;
            }
            const fs::path dest = project_dir / relative;
            if (fs::is_directory(status)) {
                fs::create_directories(dest, e);
                if (e) return could_not_create(dest, e);
                continue;
            }
            // A pipe, socket or device in the template is no file of a site;
            // sharing or copying it would only pass the trap on.
            if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
            // Whatever link stands at the destination goes first; a hard link
            // must never be made through it.
            if (fs::is_symlink(fs::symlink_status(dest, e))) fs::remove(dest, e);
            fs::create_directories(dest.parent_path(), e);
            if (e) return could_not_create(dest.parent_path(), e);
            const bool in_modules = *relative.begin() == "node_modules";
            if (fs::is_symlink(status) && in_modules) {
                // Package managers link the commands in node_modules/.bin to
                // the packages' scripts by relative paths; the same link in
                // the project leads to the project's own copy.
                const fs::path target = fs::read_symlink(it->path(), e);
                if (!e) fs::create_symlink(target, dest, e);
                if (e) counts.skipped.push_back(relative.generic_string() + " (" + describe(e) + ")");
                continue;
            }
            if (fs::is_symlink(status)) {
                // The template as prepared holds no links outside its
                // packages; one put there by hand is not reproduced: its
                // target's content is copied. A link that leads nowhere has
                // nothing to copy and is skipped.
                if (!fs::exists(it->path(), e)) {
                    counts.skipped.push_back(relative.generic_string() + " (a link to nothing)");
                    continue;
                }
                auto r = copy_file_to(it->path(), dest, " could not be copied: ");
                if (!r) return r.error();
                continue;
            }
            if (!platform::hard_link(it->path(), dest)) {
                ++counts.shared;
                continue;
            }
            auto r = copy_file_to(it->path(), dest, " could not be copied from the template: ");
            if (!r) return r.error();
            ++counts.copied;
        }
        // A folder that could not be read further ends the walk; what was
        // filled so far stays, and the missing starter files follow below.
        if (walk_error) counts.skipped.push_back("the rest of the template (" + describe(walk_error) + ")");
    }
    auto restored = restore_missing_starter_files(project_dir);
    if (!restored) return restored.error();
    counts.starter_files = *restored;
    return counts;
}

}  // namespace corvane
