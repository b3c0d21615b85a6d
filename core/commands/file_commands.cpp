#include "commands/handlers.hpp"

#include "projects/picture_import.hpp"
#include "projects/project_files.hpp"

namespace corvane {

awaitable<CommandReply> list_project_files_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto entries = list_project_files(ctx.state->config.workspace_root, *project_id);
    if (!entries) co_return entries.error();
    Json out = Json::array();
    for (const auto& e : *entries) out.push_back(e.to_json());
    co_return out;
}

awaitable<CommandReply> read_project_file_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto path = args.string("path");
    if (!path) co_return path.failure();
    co_return to_reply(read_project_file(ctx.state->config.workspace_root, *project_id, *path));
}

awaitable<CommandReply> write_project_files_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto files = args.decode<std::vector<FilePayload>>("files", decode_file_payloads);
    if (!files) co_return files.failure();
    // `deletions` may be left out or null; both mean no deletions.
    auto given = args.optional_any("deletions");
    if (!given) co_return given.failure();
    std::vector<std::string> deletions;
    if (given->has_value()) {
        auto decoded = decode_string_list(**given);
        if (auto* reason = std::get_if<std::string>(&decoded)) co_return args.invalid("deletions", *reason);
        deletions = std::get<std::vector<std::string>>(std::move(decoded));
    }
    auto summary = write_project_files(ctx.state->config.workspace_root, *project_id, *files, deletions);
    if (!summary) co_return summary.error();
    co_return summary->to_json();
}

awaitable<CommandReply> write_project_file_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto path = args.string("path");
    if (!path) co_return path.failure();
    auto content = args.string("content");
    if (!content) co_return content.failure();
    co_return to_reply(write_project_file(ctx.state->config.workspace_root, *project_id, *path, *content));
}

awaitable<CommandReply> delete_project_file_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto path = args.string("path");
    if (!path) co_return path.failure();
    co_return to_reply(delete_project_file(ctx.state->config.workspace_root, *project_id, *path));
}

awaitable<CommandReply> import_project_asset_cmd(CommandContext ctx, Args args) {
    auto project_id = args.string("projectId");
    if (!project_id) co_return project_id.failure();
    auto path = args.string("path");
    if (!path) co_return path.failure();
    auto data = args.string("dataBase64");
    if (!data) co_return data.failure();
    auto asset = import_project_asset(ctx.state->config.workspace_root, *project_id, *path, *data);
    if (!asset) co_return asset.error();
    co_return asset->to_json();
}

}  // namespace corvane
