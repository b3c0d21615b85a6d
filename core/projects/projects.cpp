#include "projects/projects.hpp"

#include "history/history.hpp"

#include "base/files.hpp"
#include "platform/paths.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "conversations/conversations.hpp"
#include "projects/file_write.hpp"
#include "projects/project_id.hpp"
#include "projects/template.hpp"
#include "base/bounded_json.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "null";
    }
}

// Copies member `name` into `out` after checking it; a null member counts as
// absent. Returns the reason when the member is wrong.
std::optional<std::string> take_string(const Json& in, Json& out, const char* name, bool required) {
    auto it = in.find(name);
    if (it == in.end() || it->is_null()) {
        if (required) return std::string("missing field `") + name + "`";
        return std::nullopt;
    }
    if (!it->is_string()) return "invalid type: " + type_name(*it) + ", expected a string for `" + name + "`";
    out[name] = *it;
    return std::nullopt;
}

std::variant<Json, std::string> canonical_deployment(const Json& v) {
    if (!v.is_object()) return "invalid type: " + type_name(v) + ", expected struct DeploymentInfo for `deployment`";
    Json out = Json::object();
    if (auto e = take_string(v, out, "status", true)) return "deployment: " + *e;
    for (const char* name : {"projectId", "projectName", "deploymentId", "url", "teamId", "teamName", "deployedAt",
                             "errorMessage", "version"})
        if (auto e = take_string(v, out, name, false)) return "deployment: " + *e;
    return out;
}

CoreError does_not_exist(const std::string& id) {
    return CoreError::not_found("The project \u201C" + id + "\u201D does not exist.");
}

CoreError record_too_large(size_t bytes) {
    return CoreError::validation("The project's record would take " + std::to_string(bytes / 1024) +
                                 " KiB, more than the " + std::to_string(kMaxMetadataBytes / 1024) +
                                 " KiB a project's record may take. Store less in its business details.");
}

CoreError damaged(const std::string& id, const std::string& reason) {
    return CoreError::filesystem("The metadata for \u201C" + id + "\u201D is damaged: " + reason);
}

// A record is a few kilobytes; a pipe, a device or a huge file in its place
// is refused at once rather than read, so one odd project folder can hold up
// neither the listing nor the calls queued behind it.
std::error_code read_metadata_text(const fs::path& file, std::string& text) {
    return platform::read_regular_file(file, text, {.max_bytes = kMaxMetadataBytes});
}

fs::path metadata_path(const AppState& state, const std::string& id) {
    return project_folder(state.config.workspace_root, id) / "corvane.json";
}

Result<void> write_metadata(const fs::path& file, const Json& record) {
    std::string text;
    try {
        text = metadata_file_text(record);
    } catch (const Json::exception& e) {
        return CoreError::unknown("The metadata could not be encoded: " + without_library_prefix(e.what()));
    }
    // A record that could not be read back must not be written at all.
    if (text.size() > kMaxMetadataBytes) return record_too_large(text.size());
    // The record is what makes the folder a project: its folder is flushed
    // too, so a crash of the system cannot lose the new name.
    return write_file_replacing(file, text, platform::Durability::FileAndFolder);
}

}  // namespace

std::variant<Json, std::string> canonical_metadata(const Json& v) {
    if (!v.is_object()) return "invalid type: " + type_name(v) + ", expected struct ProjectMetadata";
    Json out = Json::object();
    auto str = [&](const char* name, bool required) { return take_string(v, out, name, required); };
    for (auto [name, required] : {std::pair{"id", true}, {"name", true}, {"businessName", true},
                                  {"businessCategory", false}, {"createdAt", true}, {"updatedAt", true},
                                  {"status", true}, {"style", false}, {"lastInstruction", false}})
        if (auto e = str(name, required)) return *e;
    auto dep = v.find("deployment");
    if (dep == v.end() || dep->is_null()) return std::string("missing field `deployment`");
    auto deployment = canonical_deployment(*dep);
    if (auto* e = std::get_if<std::string>(&deployment)) return *e;
    out["deployment"] = std::get<Json>(std::move(deployment));
    if (auto b = v.find("business"); b != v.end() && !b->is_null()) out["business"] = *b;
    if (auto f = v.find("fixAttempts"); f != v.end() && !f->is_null()) {
        const bool whole = f->is_number_unsigned() || (f->is_number_integer() && f->get<int64_t>() >= 0);
        if (!whole || f->get<uint64_t>() > 0xFFFFFFFFull)
            return "invalid value: " + type_name(*f) + ", expected u32 for `fixAttempts`";
        out["fixAttempts"] = *f;
    }
    if (auto e = str("errorMessage", false)) return *e;
    // The interface's summary of the project's last site check, kept as given.
    if (auto c = v.find("siteCheck"); c != v.end() && c->is_object()) out["siteCheck"] = *c;
    return out;
}

std::string metadata_file_text(const Json& record) { return record.dump(2, ' ', false, Json::error_handler_t::strict); }

std::string make_project_id(std::string_view name) { return slug(name); }

Result<Json> list_projects(AppState& state) {
    const fs::path projects = state.config.workspace_root / "projects";
    std::error_code ec;
    if (!fs::exists(projects, ec)) return Json::array();
    fs::directory_iterator it(projects, ec);
    if (ec) return CoreError::filesystem(describe(ec));
    std::vector<Json> records;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e;
        // A link is not followed: a project is a real folder of the workspace.
        if (!it->is_directory(e) || it->is_symlink(e)) continue;
        std::string text;
        if (read_metadata_text(it->path() / "corvane.json", text)) continue;
        auto parsed = parse_json(text);
        if (!std::holds_alternative<Json>(parsed)) continue;
        auto record = canonical_metadata(std::get<Json>(parsed));
        if (auto* r = std::get_if<Json>(&record)) records.push_back(std::move(*r));
    }
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) {
        return a["updatedAt"].get_ref<const std::string&>() > b["updatedAt"].get_ref<const std::string&>();
    });
    Json out = Json::array();
    for (auto& r : records) out.push_back(std::move(r));
    return out;
}

namespace {

// The stored record of an existing project as parsed JSON, before any check
// of its members.
Result<Json> read_stored_metadata(const AppState& state, const std::string& id) {
    // Never through a link: an update would otherwise rewrite a record
    // outside the workspace.
    if (project_presence(state.config.workspace_root, id) == ProjectPresence::Linked)
        return project_folder_is_link(id);
    const fs::path file = metadata_path(state, id);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return does_not_exist(id);
    std::string text;
    if (auto e = read_metadata_text(file, text)) return could_not_read(file, e);
    auto parsed = parse_json(text);
    if (auto* reason = std::get_if<std::string>(&parsed)) return damaged(id, *reason);
    return std::get<Json>(std::move(parsed));
}

}  // namespace

Result<Json> get_project(AppState& state, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    auto stored = read_stored_metadata(state, *id);
    if (!stored) return stored.error();
    auto record = canonical_metadata(*stored);
    if (auto* reason = std::get_if<std::string>(&record)) return damaged(*id, *reason);
    return std::get<Json>(std::move(record));
}

boost::asio::awaitable<Result<Json>> create_project(std::shared_ptr<AppState> state, NewProject request) {
    // The wait comes before any check of the arguments, as callers expect a
    // creation right after start-up to find the template ready.
    constexpr std::chrono::seconds kLimit(180);
    if (!state->template_readiness.settled() && !co_await state->template_readiness.wait(kLimit))
        log_warn("corvane_lib::commands::project",
                 "the project template was still preparing after " + std::to_string(kLimit.count()) +
                     "s; this project will install its own dependencies");

    const std::string business_name = trim(request.business_name);
    if (business_name.empty()) co_return CoreError::validation("A business name is required.");

    const fs::path projects = state->config.workspace_root / "projects";
    std::error_code ec;
    fs::create_directories(projects, ec);
    if (ec) co_return could_not_create(projects, ec);

    // create_directory reports an existing folder, so two creations at the
    // same moment cannot both take the same id.
    const std::string base = make_project_id(business_name);
    std::string id;
    for (int n = 1; n <= 999 && id.empty(); ++n) {
        std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        if (fs::exists(fs::symlink_status(projects / candidate, ec))) continue;
        if (fs::create_directory(projects / candidate, ec)) id = candidate;
        if (ec) co_return could_not_create(projects / candidate, ec);
    }
    if (id.empty()) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        id = base + "-" + std::to_string(seconds.count());
        fs::create_directory(projects / id, ec);
        if (ec) co_return could_not_create(projects / id, ec);
    }
    const fs::path folder = projects / id;
    // A creation that fails from here on (a full disk, say) removes what it
    // made: a half-made folder is no project, yet it would take the id from
    // the next creation of the same name.
    auto abandon = [&](CoreError error) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return error;
    };

    auto counts = populate_project(template_folder(state->config), folder);
    if (!counts) co_return abandon(counts.error());

    const std::string now = now_rfc3339();
    Json record = Json::object();
    record["id"] = id;
    record["name"] = request.project_name.value_or(business_name);
    record["businessName"] = business_name;
    if (request.business && request.business->is_object())
        if (auto c = request.business->find("category"); c != request.business->end() && c->is_string())
            record["businessCategory"] = *c;
    record["createdAt"] = now;
    record["updatedAt"] = now;
    record["status"] = "generating";
    if (request.style) record["style"] = *request.style;
    record["deployment"] = Json{{"status", "not-deployed"}};
    if (request.business) record["business"] = *request.business;

    if (auto r = write_metadata(folder / "corvane.json", record); !r) co_return abandon(r.error());
    // The history starts empty: the first version is the generated site,
    // not the template it starts from. A project without a repository still
    // works, and gets one when its history is first asked for.
    if (auto h = history::start_history(folder); !h)
        log_warn("corvane_lib::services::projects", "project " + id + ": " + h.error().message());

    // What could not be taken over is named, so a project that misses a file
    // of the template can be traced to the entry that was passed over.
    if (!counts->skipped.empty()) {
        std::string list;
        for (const auto& entry : counts->skipped) list += (list.empty() ? "" : "; ") + entry;
        log_warn("corvane_lib::services::projects",
                 "project " + id + ": " + std::to_string(counts->skipped.size()) +
                     " template entries were skipped: " + list);
    }
    if (counts->shared + counts->copied > 0)
        log_info("corvane_lib::services::projects",
                 "project " + id + " created from the template: " + counts->summary() + " (" +
                     std::to_string(counts->shared) + " shared); " +
                     (counts->modules_shared
                          ? "the template's " + counts->package_manager + " packages came along, so nothing is left to install"
                          : "dependencies will be installed per project with " + counts->package_manager +
                                " from its store"));
    else
        log_info("corvane_lib::services::projects",
                 "project " + id + " created from its own starter files (" + counts->summary() +
                     "); the template was not ready, so this project installs its own dependencies");
    co_return record;
}

Result<Json> update_project(AppState& state, std::string_view raw_id, const Json& patch) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    // The read, merge and write run under the project's lock: parallel
    // updates each keep their members, and an update that comes after a
    // deletion finds no file and never writes one back.
    const auto project_lock = state.project_locks.of(*id);
    std::lock_guard hold(*project_lock);
    const fs::path file = metadata_path(state, *id);
    auto stored = read_stored_metadata(state, *id);
    if (!stored) return stored.error();
    if (!patch.is_object()) return CoreError::validation("The update must be an object.");
    // The id names the folder; a record claiming another id would make two
    // projects answer to one id, so only the project's own id is accepted.
    if (auto given = patch.find("id"); given != patch.end() && !given->is_null() && *given != Json(*id))
        return CoreError::validation("The project id cannot be changed: this project's id is \u201C" + *id +
                                     "\u201D.");

    Json merged = std::move(*stored);
    if (!merged.is_object()) return damaged(*id, "invalid type: " + type_name(merged) + ", expected struct ProjectMetadata");
    for (const auto& [key, value] : patch.items()) merged[key] = value;
    merged["updatedAt"] = now_rfc3339();

    auto record = canonical_metadata(merged);
    if (auto* reason = std::get_if<std::string>(&record))
        return CoreError::validation("That change would make the project invalid: " + *reason);
    if (auto r = write_metadata(file, std::get<Json>(record)); !r) return r.error();
    return std::get<Json>(std::move(record));
}

Result<Json> store_site_check(AppState& state, std::string_view raw_id, const Json& summary) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    if (!summary.is_object() || !summary.contains("checkedAt") || !summary["checkedAt"].is_string() ||
        !summary.contains("problems") || !summary["problems"].is_number_integer() || summary["problems"].get<int64_t>() < 0)
        return CoreError::validation(
            "A site check summary needs `checkedAt` (a time as text) and `problems` (a whole number, 0 or more).");
    // The same lock, read and atomic write as an update; only the summary
    // changes. A check is no change of the user's, so `updatedAt`, which
    // orders the projects screen and shows on its cards, stays as it was.
    const auto project_lock = state.project_locks.of(*id);
    std::lock_guard hold(*project_lock);
    auto stored = read_stored_metadata(state, *id);
    if (!stored) return stored.error();
    auto record = canonical_metadata(*stored);
    if (auto* reason = std::get_if<std::string>(&record)) return damaged(*id, *reason);
    Json& merged = std::get<Json>(record);
    merged["siteCheck"] = Json{{"checkedAt", summary["checkedAt"]}, {"problems", summary["problems"]}};
    if (auto r = write_metadata(metadata_path(state, *id), merged); !r) return r.error();
    return std::move(merged);
}

Result<void> delete_project(AppState& state, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    const fs::path folder = project_folder(state.config.workspace_root, *id);
    // No update or file change of this project runs while it is removed.
    const auto project_lock = state.project_locks.of(*id);
    std::lock_guard hold(*project_lock);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return does_not_exist(*id);
    fs::remove_all(folder, ec);
    if (ec) return could_not_delete(folder, ec);
    // The folder is gone; a conversation that cannot be removed now is
    // harmless and must not turn the deletion into a failure.
    (void)clear_conversation(state, *id);
    return {};
}

}  // namespace corvane
