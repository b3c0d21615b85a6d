#include "commands/handlers.hpp"

#include "base/json.hpp"
#include "projects/picture_import.hpp"
#include "projects/project_files.hpp"
#include "projects/project_id.hpp"
#include "projects/site_files.hpp"

namespace corvane {

namespace {

// Holds the project's lock until the command's answer is made, so that file
// changes never interleave with a metadata update or the project's deletion.
// An id the rules refuse takes no lock; the service then reports it.
std::unique_lock<std::mutex> lock_project(AppState& state, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return {};
    // The table keeps every lock for the life of the state.
    return std::unique_lock(*state.project_locks.of(*id));
}

}  // namespace

awaitable<CommandReply> list_project_files_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto files = list_project_files(ctx.state->config.workspace_root, *project_id);
    if (!files) co_return files.error();
    co_return JsonText{file_tree_json(*files)};
}

awaitable<CommandReply> read_project_file_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "path");
    if (!a) co_return a.failure();
    const auto& [project_id, path] = *a;
    co_return to_reply(read_project_file(ctx.state->config.workspace_root, project_id, path));
}

awaitable<CommandReply> write_project_files_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto files = args.decode<std::vector<FilePayload>>("files", decode_file_payloads);
    if (!files) co_return files.failure();
    // `deletions` may be left out or null; both mean no deletions.
    auto deletions = args.optional_decode<std::vector<std::string>>("deletions", decode_string_array);
    if (!deletions) co_return deletions.failure();
    const auto hold = lock_project(*ctx.state, *project_id);
    auto written = write_project_files(ctx.state->config.workspace_root, *project_id, *files,
                                       deletions->value_or(std::vector<std::string>{}));
    // An AI reply that rewrote index.html gets Corvane's region back at once,
    // before anything records or builds the text without it.
    if (written) apply_site_files_logged(*ctx.state, *project_id);
    co_return to_reply(std::move(written));
}

awaitable<CommandReply> write_project_file_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "path", "content");
    if (!a) co_return a.failure();
    const auto& [project_id, path, content] = *a;
    const auto hold = lock_project(*ctx.state, project_id);
    auto written = write_project_file(ctx.state->config.workspace_root, project_id, path, content);
    if (written) apply_site_files_logged(*ctx.state, project_id);
    co_return to_reply(std::move(written));
}

awaitable<CommandReply> delete_project_file_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "path");
    if (!a) co_return a.failure();
    const auto& [project_id, path] = *a;
    const auto hold = lock_project(*ctx.state, project_id);
    co_return to_reply(delete_project_file(ctx.state->config.workspace_root, project_id, path));
}

awaitable<CommandReply> import_project_asset_cmd(CommandContext ctx, Args args) {
    auto a = args.strings("projectId", "path", "dataBase64");
    if (!a) co_return a.failure();
    const auto& [project_id, path, data] = *a;
    AppState& state = *ctx.state;
    // A structured binding cannot be captured by every compiler we build
    // with (clang 14 refuses it), so the lock's lambda takes a plain name.
    const std::string& id = project_id;
    co_return to_reply(import_project_asset(state.config.workspace_root, project_id, path, data,
                                            [&] { return lock_project(state, id); }));
}

CommandReply import_project_asset_from_file(AppState& state, std::string_view project_id, std::string_view path,
                                            const std::filesystem::path& file, std::uint64_t received_bytes) {
    return to_reply(import_project_asset_file(state.config.workspace_root, project_id, path, file, received_bytes,
                                              [&] { return lock_project(state, project_id); }));
}

CommandReply import_project_asset_from_chosen(AppState& state, std::string_view project_id, std::string_view path,
                                              std::string_view name, const std::filesystem::path& source,
                                              const platform::FileStamp& chosen) {
    return to_reply(import_project_asset_chosen(state.config.workspace_root, project_id, path, name, source, chosen,
                                                [&] { return lock_project(state, project_id); }));
}

}  // namespace corvane
