#include "history/history.hpp"

#include "base/files.hpp"
#include "base/time.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "projects/project_files.hpp"

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace corvane::history {

namespace fs = std::filesystem;

namespace {

// ---- libgit2 handles -----------------------------------------------------------

void init_libgit2() {
    static std::once_flag once;
    // The library is set up once for the process and never shut down: a
    // shutdown while another worker thread still holds a repository would
    // pull its global state away underneath it.
    std::call_once(once, [] { git_libgit2_init(); });
}

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Freer<T, Free>>;

using Repo = Handle<git_repository, git_repository_free>;
using Index = Handle<git_index, git_index_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using Diff = Handle<git_diff, git_diff_free>;
using Patch = Handle<git_patch, git_patch_free>;
using Blob = Handle<git_blob, git_blob_free>;
using Walk = Handle<git_revwalk, git_revwalk_free>;
using Signature = Handle<git_signature, git_signature_free>;

// The library's own description of its last failure.
std::string last_cause() {
    const git_error* e = git_error_last();
    if (e == nullptr || e->message == nullptr) return "the history library reported an unknown failure";
    std::string text = e->message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
    return text;
}

// The three sentences every failure of this room is reported in.
CoreError read_failure(const std::string& cause) {
    return CoreError::filesystem("The history of this project could not be read: " + cause);
}
CoreError record_failure(const std::string& cause) {
    return CoreError::filesystem("The version could not be recorded: " + cause);
}
CoreError restore_failure(const std::string& cause) {
    return CoreError::filesystem("The version could not be restored: " + cause);
}
CoreError unknown_version() {
    return CoreError::not_found("That version is not in this project's history.");
}

// What the repository never records, on top of the project's own
// .gitignore (which a user may edit or delete): the project's record, which
// changes with every status update and must not travel back with a restore,
// the core's temporary files, and what installs, builds and deploys make
// (the deploy writes .vercelignore afresh each time)
// (written without a closing slash, so a node_modules that is a link to
// shared packages stays out too).
constexpr std::string_view kExcluded =
    "# Written by Corvane: what the history of this project never records.\n"
    "/corvane.json\n"
    "node_modules\n"
    "dist\n"
    ".vercel\n"
    "/.vercelignore\n"
    ".corvane-tmp-*\n";

bool has_repository(const fs::path& project) {
    std::error_code ec;
    return fs::symlink_status(project / ".git", ec).type() != fs::file_type::not_found;
}

enum class WhenMissing { Create, Report };

// Opens the project's own repository; a repository of a folder above the
// project (a workspace kept in git) is never used instead. With
// `WhenMissing::Create` a folder without one gets a fresh repository; with
// `Report` the result is empty.
Result<std::optional<Repo>> open_repository(const fs::path& project, WhenMissing missing,
                                            CoreError (*failure)(const std::string&)) {
    init_libgit2();
    std::error_code ec;
    if (!fs::is_directory(project, ec)) return failure("the project folder " + display_path(project) + " is missing");
    if (!has_repository(project)) {
        if (missing == WhenMissing::Report) return std::optional<Repo>();
        git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        options.flags = GIT_REPOSITORY_INIT_NO_REINIT | GIT_REPOSITORY_INIT_MKPATH;
        options.initial_head = "main";
        git_repository* raw = nullptr;
        if (git_repository_init_ext(&raw, project.c_str(), &options) != 0) return failure(last_cause());
        Repo repo(raw);
        const fs::path info = project / ".git" / "info";
        fs::create_directories(info, ec);
        if (ec) return failure(could_not_create(info, ec).message());
        if (auto written = platform::replace_file_contents(info / "exclude", kExcluded))
            return failure(could_not_write(info / "exclude", written).message());
        return std::optional<Repo>(std::move(repo));
    }
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, project.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
        return failure(last_cause());
    return std::optional<Repo>(Repo(raw));
}

// The newest version, or nothing for a repository without one. A HEAD that
// names a missing or broken commit is a damaged repository, not an empty one.
Result<std::optional<Commit>> head_commit(git_repository* repo, CoreError (*failure)(const std::string&)) {
    git_oid id;
    const int found = git_reference_name_to_id(&id, repo, "HEAD");
    if (found == GIT_ENOTFOUND || found == GIT_EUNBORNBRANCH) return std::optional<Commit>();
    if (found != 0) return failure(last_cause());
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) != 0) return failure(last_cause());
    return std::optional<Commit>(Commit(raw));
}

Result<git_oid> parse_id(const std::string& text) {
    git_oid id;
    const bool hex = text.size() == GIT_OID_HEXSZ &&
                     std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex || git_oid_fromstr(&id, text.c_str()) != 0)
        return CoreError::validation("A version id is 40 hexadecimal digits.");
    return id;
}

Result<Commit> find_commit(git_repository* repo, const std::string& text) {
    auto id = parse_id(text);
    if (!id) return id.error();
    git_commit* raw = nullptr;
    const int found = git_commit_lookup(&raw, repo, &*id);
    if (found == GIT_ENOTFOUND) return unknown_version();
    if (found != 0) return read_failure(last_cause());
    return Commit(raw);
}

std::string hex(const git_oid* id) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, id);
    return text;
}

// ---- Messages and trailers --------------------------------------------------------

constexpr std::string_view kKindTrailer = "Corvane-Kind: ";
constexpr std::string_view kUndoesTrailer = "Corvane-Undoes: ";

std::string trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string compose_message(const RecordRequest& request) {
    std::string message = trim_end(request.message);
    message += "\n\n";
    message += kKindTrailer;
    message += request.kind;
    if (request.undoes) {
        message += "\n";
        message += kUndoesTrailer;
        message += *request.undoes;
    }
    message += "\n";
    return message;
}

struct ParsedMessage {
    std::string text;
    std::string kind = "other";
    std::optional<std::string> undoes;
};

// Splits the trailer paragraph that this room writes off the message. A
// message written by hand with git has none and counts as "other".
ParsedMessage parse_message(std::string_view full) {
    ParsedMessage parsed;
    std::string message = trim_end(std::string(full));
    const size_t gap = message.rfind("\n\n");
    if (gap != std::string::npos) {
        const std::string block = message.substr(gap + 2);
        bool trailers = !block.empty();
        std::optional<std::string> kind, undoes;
        size_t start = 0;
        while (trailers && start <= block.size()) {
            size_t end = block.find('\n', start);
            if (end == std::string::npos) end = block.size();
            const std::string_view line(block.data() + start, end - start);
            if (line.starts_with(kKindTrailer)) kind = std::string(line.substr(kKindTrailer.size()));
            else if (line.starts_with(kUndoesTrailer)) undoes = std::string(line.substr(kUndoesTrailer.size()));
            else trailers = false;
            start = end + 1;
        }
        if (trailers && kind) {
            parsed.kind = *kind;
            parsed.undoes = undoes;
            message = trim_end(message.substr(0, gap));
        }
    }
    parsed.text = message;
    return parsed;
}

// ---- Reading versions ------------------------------------------------------------------

Result<Tree> tree_of(const git_commit* commit) {
    git_tree* raw = nullptr;
    if (git_commit_tree(&raw, commit) != 0) return read_failure(last_cause());
    return Tree(raw);
}

// The tree of the version before `commit`, or none for the first version
// (which is then compared with an empty folder).
Result<std::optional<Tree>> parent_tree_of(const git_commit* commit) {
    if (git_commit_parentcount(commit) == 0) return std::optional<Tree>();
    git_commit* parent = nullptr;
    if (git_commit_parent(&parent, commit, 0) != 0) return read_failure(last_cause());
    Commit held(parent);
    auto tree = tree_of(held.get());
    if (!tree) return tree.error();
    return std::optional<Tree>(std::move(*tree));
}

Result<Diff> diff_of(git_repository* repo, const git_commit* commit) {
    auto before = parent_tree_of(commit);
    if (!before) return before.error();
    auto after = tree_of(commit);
    if (!after) return after.error();
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    git_diff* raw = nullptr;
    if (git_diff_tree_to_tree(&raw, repo, *before ? (*before)->get() : nullptr, after->get(), &options) != 0)
        return read_failure(last_cause());
    return Diff(raw);
}

const char* status_text(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED: return "added";
        case GIT_DELTA_DELETED: return "deleted";
        default: return "modified";
    }
}

const char* delta_path(const git_diff_delta* delta) {
    return delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path;
}

Result<Version> describe(git_repository* repo, const git_commit* commit) {
    Version v;
    v.id = hex(git_commit_id(commit));
    if (git_commit_parentcount(commit) > 0) v.parent = hex(git_commit_parent_id(commit, 0));
    auto parsed = parse_message(git_commit_message(commit) ? git_commit_message(commit) : "");
    v.message = std::move(parsed.text);
    v.kind = std::move(parsed.kind);
    v.undoes = std::move(parsed.undoes);
    v.time = rfc3339(std::chrono::system_clock::from_time_t(static_cast<time_t>(git_commit_time(commit))));
    const git_signature* author = git_commit_author(commit);
    v.author = author && author->name ? author->name : "";
    auto diff = diff_of(repo, commit);
    if (!diff) return diff.error();
    const size_t count = git_diff_num_deltas(diff->get());
    v.files.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        git_patch* raw = nullptr;
        if (git_patch_from_diff(&raw, diff->get(), i) != 0) return read_failure(last_cause());
        Patch patch(raw);
        const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
        FileChange change{.path = delta_path(delta), .status = status_text(delta->status)};
        change.binary = (delta->flags & GIT_DIFF_FLAG_BINARY) != 0;
        size_t added = 0, removed = 0;
        if (patch && git_patch_line_stats(nullptr, &added, &removed, patch.get()) != 0) return read_failure(last_cause());
        change.added = static_cast<std::uint32_t>(added);
        change.removed = static_cast<std::uint32_t>(removed);
        v.added += change.added;
        v.removed += change.removed;
        v.files.push_back(std::move(change));
    }
    return v;
}

// ---- Recording ------------------------------------------------------------------------

Result<Signature> author_of(git_repository* repo) {
    // The user's own git identity when git knows one, else Corvane's.
    git_signature* raw = nullptr;
    if (git_signature_default(&raw, repo) == 0) return Signature(raw);
    if (git_signature_now(&raw, "Corvane", "corvane@localhost") != 0) return record_failure(last_cause());
    return Signature(raw);
}

enum class Empty { Skip, Record };

// Stages the folder as git would (ignored files left out; the index's stat
// cache spares files whose size and times are unchanged from being read and
// hashed again) and commits it, unless nothing changed and `empty` says to
// skip.
Result<Recorded> record_in(git_repository* repo, const RecordRequest& request, Empty empty) {
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) != 0) return record_failure(last_cause());
    Index index(raw_index);
    if (git_index_update_all(index.get(), nullptr, nullptr, nullptr) != 0 ||
        git_index_add_all(index.get(), nullptr, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr) != 0 ||
        git_index_write(index.get()) != 0)
        return record_failure(last_cause());
    git_oid tree_id;
    if (git_index_write_tree(&tree_id, index.get()) != 0) return record_failure(last_cause());

    auto head = head_commit(repo, record_failure);
    if (!head) return head.error();
    if (empty == Empty::Skip) {
        const bool unchanged = *head ? git_oid_equal(git_commit_tree_id((*head)->get()), &tree_id)
                                     : git_index_entrycount(index.get()) == 0;
        if (unchanged) {
            Recorded same;
            if (*head) {
                auto v = describe(repo, (*head)->get());
                if (!v) return v.error();
                same.version = std::move(*v);
            }
            return same;
        }
    }
    git_tree* raw_tree = nullptr;
    if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return record_failure(last_cause());
    Tree tree(raw_tree);
    auto author = author_of(repo);
    if (!author) return author.error();
    const std::string message = compose_message(request);
    const git_commit* parents[1] = {*head ? (*head)->get() : nullptr};
    git_oid commit_id;
    if (git_commit_create(&commit_id, repo, "HEAD", author->get(), author->get(), nullptr, message.c_str(),
                          tree.get(), *head ? 1 : 0, parents) != 0)
        return record_failure(last_cause());
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &commit_id) != 0) return record_failure(last_cause());
    Commit made(raw_commit);
    auto v = describe(repo, made.get());
    if (!v) return v.error();
    return Recorded{.version = std::move(*v), .recorded = true};
}

Result<void> check_request(const RecordRequest& request) {
    if (trim_end(request.message).empty()) return CoreError::validation("A version needs a message.");
    if (!is_known_kind(request.kind))
        return CoreError::validation("\u201C" + request.kind + "\u201D is not a kind of version.");
    if (request.undoes) {
        if (auto id = parse_id(*request.undoes); !id) return id.error();
    }
    return {};
}

Result<Blob> blob_at(git_repository* repo, const git_oid& id) {
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, repo, &id) != 0) return read_failure(last_cause());
    return Blob(raw);
}

}  // namespace

bool is_known_kind(std::string_view kind) {
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

Json Version::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    if (parent) j["parent"] = *parent;
    j["message"] = message;
    j["kind"] = kind;
    if (undoes) j["undoes"] = *undoes;
    j["time"] = time;
    j["author"] = author;
    Json list = Json::array();
    for (const auto& f : files) {
        Json item = {{"path", f.path}, {"status", f.status}, {"added", f.added}, {"removed", f.removed}};
        if (f.binary) item["binary"] = true;
        list.push_back(std::move(item));
    }
    j["files"] = std::move(list);
    j["added"] = added;
    j["removed"] = removed;
    return j;
}

Json Recorded::to_json() const {
    Json j = Json::object();
    j["version"] = version ? version->to_json() : Json(nullptr);
    j["recorded"] = recorded;
    return j;
}

Json FileDiff::to_json() const {
    Json j = Json::object();
    j["path"] = path;
    j["status"] = status;
    j["before"] = before ? Json(*before) : Json(nullptr);
    j["after"] = after ? Json(*after) : Json(nullptr);
    if (binary) j["binary"] = true;
    if (too_large) j["tooLarge"] = true;
    j["added"] = added;
    j["removed"] = removed;
    return j;
}

Result<void> start_history(const fs::path& project) {
    auto repo = open_repository(project, WhenMissing::Create, record_failure);
    if (!repo) return repo.error();
    return {};
}

Result<Recorded> record_version(const fs::path& project, const RecordRequest& request) {
    if (auto checked = check_request(request); !checked) return checked.error();
    auto repo = open_repository(project, WhenMissing::Create, record_failure);
    if (!repo) return repo.error();
    return record_in((*repo)->get(), request, Empty::Skip);
}

Result<std::vector<Version>> list_versions(const fs::path& project, std::size_t limit,
                                           const std::optional<std::string>& after) {
    const bool had_history = has_repository(project);
    auto repo = open_repository(project, WhenMissing::Create, read_failure);
    if (!repo) return repo.error();
    git_repository* r = (*repo)->get();
    if (!had_history) {
        // A project from before histories were kept: what it holds now is
        // its first version.
        RecordRequest first{.message = "The project as it was when its history began", .kind = "first"};
        if (auto made = record_in(r, first, Empty::Skip); !made) return made.error();
    }
    std::optional<git_oid> start_after;
    if (after) {
        auto id = parse_id(*after);
        if (!id) return id.error();
        start_after = *id;
    }
    std::vector<Version> versions;
    auto head = head_commit(r, read_failure);
    if (!head) return head.error();
    if (!*head) return versions;

    git_revwalk* raw_walk = nullptr;
    if (git_revwalk_new(&raw_walk, r) != 0) return read_failure(last_cause());
    Walk walk(raw_walk);
    git_revwalk_simplify_first_parent(walk.get());
    if (git_revwalk_push(walk.get(), git_commit_id((*head)->get())) != 0) return read_failure(last_cause());
    bool taking = !start_after;
    git_oid id;
    int step = 0;
    while (versions.size() < limit && (step = git_revwalk_next(&id, walk.get())) == 0) {
        if (!taking) {
            taking = git_oid_equal(&id, &*start_after);
            continue;
        }
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, r, &id) != 0) return read_failure(last_cause());
        Commit commit(raw);
        auto v = describe(r, commit.get());
        if (!v) return v.error();
        versions.push_back(std::move(*v));
    }
    if (step != 0 && step != GIT_ITEROVER) return read_failure(last_cause());
    if (!taking) return unknown_version();
    return versions;
}

Result<std::vector<FileDiff>> version_diff(const fs::path& project, const std::string& id) {
    if (auto parsed = parse_id(id); !parsed) return parsed.error();
    auto repo = open_repository(project, WhenMissing::Report, read_failure);
    if (!repo) return repo.error();
    if (!*repo) return unknown_version();
    git_repository* r = (*repo)->get();
    auto commit = find_commit(r, id);
    if (!commit) return commit.error();
    auto diff = diff_of(r, commit->get());
    if (!diff) return diff.error();
    std::vector<FileDiff> files;
    const size_t count = git_diff_num_deltas(diff->get());
    for (size_t i = 0; i < count; ++i) {
        git_patch* raw = nullptr;
        if (git_patch_from_diff(&raw, diff->get(), i) != 0) return read_failure(last_cause());
        Patch patch(raw);
        const git_diff_delta* delta = git_diff_get_delta(diff->get(), i);
        FileDiff file{.path = delta_path(delta), .status = status_text(delta->status)};
        size_t added = 0, removed = 0;
        if (patch && git_patch_line_stats(nullptr, &added, &removed, patch.get()) != 0) return read_failure(last_cause());
        file.added = static_cast<std::uint32_t>(added);
        file.removed = static_cast<std::uint32_t>(removed);
        file.binary = (delta->flags & GIT_DIFF_FLAG_BINARY) != 0;
        auto side = [&](const git_diff_file& f, std::optional<std::string>& text) -> Result<void> {
            if (git_oid_is_zero(&f.id) || !(f.flags & GIT_DIFF_FLAG_EXISTS)) return {};
            auto blob = blob_at(r, f.id);
            if (!blob) return blob.error();
            if (git_blob_is_binary(blob->get())) {
                file.binary = true;
                return {};
            }
            const auto size = static_cast<std::size_t>(git_blob_rawsize(blob->get()));
            if (size > kMaxDiffTextBytes) {
                file.too_large = true;
                return {};
            }
            text = std::string(static_cast<const char*>(git_blob_rawcontent(blob->get())), size);
            return {};
        };
        if (auto r1 = side(delta->old_file, file.before); !r1) return r1.error();
        if (auto r2 = side(delta->new_file, file.after); !r2) return r2.error();
        if (file.binary || file.too_large) {
            file.before.reset();
            file.after.reset();
        }
        files.push_back(std::move(file));
    }
    return files;
}

Result<Version> restore_version(const fs::path& project, const std::string& id,
                                const std::optional<std::string>& message, const std::optional<std::string>& undoes,
                                const std::function<void()>& before_recording) {
    if (auto parsed = parse_id(id); !parsed) return parsed.error();
    if (undoes) {
        if (auto parsed = parse_id(*undoes); !parsed) return parsed.error();
    }
    if (message && trim_end(*message).empty()) return CoreError::validation("A version needs a message.");
    auto repo = open_repository(project, WhenMissing::Report, restore_failure);
    if (!repo) return repo.error();
    if (!*repo) return unknown_version();
    git_repository* r = (*repo)->get();
    auto target = find_commit(r, id);
    if (!target) return target.error();

    // Whatever reached the files since the last version is kept as a version
    // of its own before anything is overwritten.
    RecordRequest keep{.message = "Kept the changes made before a restore", .kind = "other"};
    if (auto kept = record_in(r, keep, Empty::Skip); !kept) return kept.error();
    auto head = head_commit(r, restore_failure);
    if (!head) return head.error();
    if (!*head) return unknown_version();

    auto now_tree = tree_of((*head)->get());
    if (!now_tree) return now_tree.error();
    auto then_tree = tree_of(target->get());
    if (!then_tree) return then_tree.error();
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    git_diff* raw_diff = nullptr;
    if (git_diff_tree_to_tree(&raw_diff, r, now_tree->get(), then_tree->get(), &options) != 0)
        return restore_failure(last_cause());
    Diff diff(raw_diff);
    const size_t count = git_diff_num_deltas(diff.get());
    for (size_t i = 0; i < count; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        const std::string path = delta_path(delta);
        // The project's record is never part of a version; one that a user
        // committed by hand is not brought back over the live record.
        if (path == "corvane.json") continue;
        const bool file_then = delta->status != GIT_DELTA_DELETED &&
                               (delta->new_file.mode == GIT_FILEMODE_BLOB ||
                                delta->new_file.mode == GIT_FILEMODE_BLOB_EXECUTABLE);
        if (!file_then) {
            // Links and submodules are not allowed inside a project, so they
            // are never written back; what stands at their path goes.
            if (auto removed = delete_file_in_project(project, path); !removed)
                return restore_failure(removed.error().message());
            continue;
        }
        auto blob = blob_at(r, delta->new_file.id);
        if (!blob) return restore_failure(blob.error().message());
        const std::string_view content(static_cast<const char*>(git_blob_rawcontent(blob->get())),
                                       static_cast<std::size_t>(git_blob_rawsize(blob->get())));
        if (auto written = write_file_in_project(project, path, content); !written)
            return restore_failure(written.error().message());
    }

    if (before_recording) before_recording();

    RecordRequest restored{
        .message = message ? *message
                           : "Restored the version of " +
                                 platform::local_day_and_time(std::chrono::system_clock::from_time_t(
                                     static_cast<time_t>(git_commit_time(target->get())))),
        .kind = undoes ? "undo" : "restore",
        .undoes = undoes};
    // A restore is recorded even when the files already matched, so that an
    // undo always leaves its mark and is never offered twice.
    auto made = record_in(r, restored, Empty::Record);
    if (!made) return made.error();
    return std::move(*made->version);
}

}  // namespace corvane::history
