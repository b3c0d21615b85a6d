#include "commands/handlers.hpp"

#include "history/history.hpp"
#include "projects/project_id.hpp"
#include "projects/site_files.hpp"

#include <algorithm>

namespace corvane {

namespace {

// The versions one call lists when the interface does not say: enough to
// fill the panel, few enough to answer at once in a long history.
constexpr uint64_t kDefaultVersionPage = 50;
constexpr uint64_t kMaxVersionPage = 500;

// The folder of an existing project, with its lock held for the rest of
// the command: a version is then never taken halfway through a batch of
// file writes, and a restore never interleaves with one.
struct HeldProject {
    std::string id;
    std::filesystem::path folder;
    std::unique_lock<std::mutex> hold;
};

Result<HeldProject> hold_project(AppState& state, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    if (auto missing = require_project(state.config.workspace_root, *id)) return *missing;
    // The table keeps every lock for the life of the state.
    return HeldProject{*id, project_folder(state.config.workspace_root, *id), std::unique_lock(*state.project_locks.of(*id))};
}

}  // namespace

std::variant<history::RecordRequest, std::string> decode_version_request(const Json& value) {
    if (!value.is_object()) return std::string("expected an object with a message and a kind");
    const auto message = value.find("message");
    if (message == value.end() || !message->is_string()) return std::string("a version needs a message");
    history::RecordRequest request{.message = message->get<std::string>()};
    if (const auto kind = value.find("kind"); kind != value.end() && !kind->is_null()) {
        if (!kind->is_string()) return std::string("the kind of a version is a string");
        request.kind = kind->get<std::string>();
    }
    return request;
}

CommandReply record_version_now(AppState& state, std::string_view project_id, const history::RecordRequest& request) {
    auto project = hold_project(state, project_id);
    if (!project) return project.error();
    return to_reply(history::record_version(project->folder, request));
}

awaitable<CommandReply> record_version_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "message");
    if (!a) co_return a.failure();
    auto kind = args.optional_string("kind");
    if (!kind) co_return kind.failure();
    auto undoes = args.optional_string("undoes");
    if (!undoes) co_return undoes.failure();
    auto& [project_id, message] = *a;
    history::RecordRequest request{.message = message, .kind = kind->value_or("other"), .undoes = *undoes};
    co_return record_version_now(*ctx.state, project_id, request);
}

awaitable<CommandReply> list_versions_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto limit = args.optional_unsigned_int("limit");
    if (!limit) co_return limit.failure();
    auto after = args.optional_string("after");
    if (!after) co_return after.failure();
    auto project = hold_project(*ctx.state, *project_id);
    if (!project) co_return project.error();
    const uint64_t page = std::clamp<uint64_t>(limit->value_or(kDefaultVersionPage), 1, kMaxVersionPage);
    co_return to_reply(history::list_versions(project->folder, page, *after));
}

awaitable<CommandReply> get_version_diff_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "versionId");
    if (!a) co_return a.failure();
    const auto& [project_id, version_id] = *a;
    auto project = hold_project(*ctx.state, project_id);
    if (!project) co_return project.error();
    co_return to_reply(history::version_diff(project->folder, version_id));
}

awaitable<CommandReply> restore_version_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "versionId");
    if (!a) co_return a.failure();
    auto message = args.optional_string("message");
    if (!message) co_return message.failure();
    auto undoes = args.optional_string("undoes");
    if (!undoes) co_return undoes.failure();
    const auto& [project_id, version_id] = *a;
    auto project = hold_project(*ctx.state, project_id);
    if (!project) co_return project.error();
    // Corvane's own files (the head region, robots.txt, the sitemap) are
    // made current from today's record and live address before the restore
    // is recorded: an older version would otherwise come back without the
    // canonical address, and the next build would put it back as a change
    // nobody recorded.
    co_return to_reply(history::restore_version(project->folder, version_id, *message, *undoes,
                                                [&] { apply_site_files_logged(*ctx.state, project->id); }));
}

}  // namespace corvane
