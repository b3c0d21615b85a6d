#include "history/history.hpp"

#include "base/files.hpp"
#include "base/time.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "projects/project_files.hpp"

#include <git2.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace corvane::history {

namespace fs = std::filesystem;

namespace {

// ---- libgit2 handles -----------------------------------------------------------

void init_libgit2() {
    // A thread that arrives while another is still inside call_once waits for it to finish, so
    // none goes on to libgit2 before the setup is done.
    static std::once_flag once;
    // The library is set up once for the process and never shut down: a
    // shutdown while another worker thread still holds a repository would
    // pull its global state away underneath it.
    std::call_once(once, [] { git_libgit2_init(); });
}

// Turns a libgit2 free function into a deleter without state. The function is part of the type, so
// a handle needs only the raw pointer to be built, and unique_ptr does not call the deleter for
// null.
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
    // libgit2 keeps its last error per thread, and a later call on that thread may replace it.
    // Callers therefore ask for the cause in the return statement itself, before their open
    // handles are freed.
    const git_error* e = git_error_last();
    if (e == nullptr || e->message == nullptr) return "the history library reported an unknown failure";
    // The text is copied before trimming because the library owns the original. "object not
    // found.\n" becomes "object not found", which fits after the colon of the failure sentences.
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
// Also the answer of version_diff and restore_version for a project that has no repository, so a
// caller gets "not found" there and not a read failure.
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

// Looks at `.git` itself without following a link, so a dangling link or a plain `.git` file
// counts as present. A status that cannot be read counts as present too: the caller then tries to
// open the repository and reports the error, and does not create a new one there.
bool has_repository(const fs::path& project) {
    std::error_code ec;
    return fs::symlink_status(project / ".git", ec).type() != fs::file_type::not_found;
}

// Recording and listing pass Create; showing a diff and restoring pass Report, because a project
// without a repository cannot hold the version they were asked for.
enum class WhenMissing { Create, Report };

// Opens the project's own repository; a repository of a folder above the
// project (a workspace kept in git) is never used instead. With
// `WhenMissing::Create` a folder without one gets a fresh repository; with
// `Report` the result is empty.
Result<std::optional<Repo>> open_repository(const fs::path& project, WhenMissing missing,
                                            CoreError (*failure)(const std::string&)) {
    // `failure` is one of the failure builders above, which lets this shared step report its
    // errors in the words of the operation that called it.
    init_libgit2();
    std::error_code ec;
    // This has to come before the repository is created: the MKPATH flag below would otherwise
    // make a missing project folder anew. An error while checking also counts as missing.
    if (!fs::is_directory(project, ec)) return failure("the project folder " + display_path(project) + " is missing");
    if (!has_repository(project)) {
        if (missing == WhenMissing::Report) return std::optional<Repo>();
        git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        // NO_REINIT makes the call fail if a repository has appeared since the check above, where
        // it would otherwise be initialised a second time.
        options.flags = GIT_REPOSITORY_INIT_NO_REINIT | GIT_REPOSITORY_INIT_MKPATH;
        // Names the first branch here, so that it does not depend on the user's git settings.
        options.initial_head = "main";
        git_repository* raw = nullptr;
        if (git_repository_init_ext(&raw, project.c_str(), &options) != 0) return failure(last_cause());
        Repo repo(raw);
        const fs::path info = project / ".git" / "info";
        // The folder must exist before the exclude file can be written; one that is already there
        // is not an error.
        fs::create_directories(info, ec);
        if (ec) return failure(could_not_create(info, ec).message());
        // Only a repository made here gets these rules. One that already existed is opened further
        // down with its exclude file left as it is.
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
    // In a fresh repository HEAD names a branch that has no commit yet, and that is the normal
    // empty case. Other failures go to the caller as errors.
    if (found == GIT_ENOTFOUND || found == GIT_EUNBORNBRANCH) return std::optional<Commit>();
    if (found != 0) return failure(last_cause());
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) != 0) return failure(last_cause());
    return std::optional<Commit>(Commit(raw));
}

// Accepts full ids only, in either letter case. The length is tested first and git_oid_fromstr
// comes last, so it gets exactly 40 hexadecimal digits; a short id such as "a1b2c3d" is turned
// down as invalid input and is not looked up.
Result<git_oid> parse_id(const std::string& text) {
    git_oid id;
    const bool hex = text.size() == GIT_OID_HEXSZ &&
                     std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!hex || git_oid_fromstr(&id, text.c_str()) != 0)
        return CoreError::validation("A version id is 40 hexadecimal digits.");
    return id;
}

// Keeps three outcomes apart: a malformed id is a validation error, a well-formed id without a
// commit is "not found", and anything else is a read failure.
Result<Commit> find_commit(git_repository* repo, const std::string& text) {
    auto id = parse_id(text);
    if (!id) return id.error();
    git_commit* raw = nullptr;
    const int found = git_commit_lookup(&raw, repo, &*id);
    if (found == GIT_ENOTFOUND) return unknown_version();
    if (found != 0) return read_failure(last_cause());
    return Commit(raw);
}

// The buffer has 41 places, 40 for the digits and one for the closing NUL that git_oid_tostr
// writes.
std::string hex(const git_oid* id) {
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, id);
    return text;
}

// ---- Messages and trailers --------------------------------------------------------

constexpr std::string_view kKindTrailer = "Corvane-Kind: ";
// Both prefixes end in a space, and parse_message takes the rest of the line as the value. They
// are stored in the commits themselves, so changing one would make versions recorded earlier read
// as "other" or lose their undo mark.
constexpr std::string_view kUndoesTrailer = "Corvane-Undoes: ";

// Also serves as the test for a blank message: text made only of white space comes back empty.
std::string trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Trimming first leaves one blank line between text and trailers, which is where parse_message
// splits. "Add a page\n" of kind "restore" becomes "Add a page\n\nCorvane-Kind: restore\n"; with
// `undoes` set, a second trailer line follows directly.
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

// The defaults stand for a message without trailers: the whole text is kept and nothing is undone.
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
    // The last blank line is the one that counts, so a message of several paragraphs keeps its
    // earlier ones in the text.
    const size_t gap = message.rfind("\n\n");
    if (gap != std::string::npos) {
        const std::string block = message.substr(gap + 2);
        // Stays true only while each line of the last paragraph starts with a known prefix. A
        // single other line makes the whole paragraph ordinary text.
        bool trailers = !block.empty();
        std::optional<std::string> kind, undoes;
        size_t start = 0;
        // For "Corvane-Kind: undo" followed by an undoes line with a 40-digit id, the block has 75
        // characters. The first line ends at 18 and the next starts at 19; the second ends at 75,
        // which moves `start` to 76 and ends the loop.
        while (trailers && start <= block.size()) {
            size_t end = block.find('\n', start);
            if (end == std::string::npos) end = block.size();
            const std::string_view line(block.data() + start, end - start);
            if (line.starts_with(kKindTrailer)) kind = std::string(line.substr(kKindTrailer.size()));
            else if (line.starts_with(kUndoesTrailer)) undoes = std::string(line.substr(kUndoesTrailer.size()));
            else trailers = false;
            start = end + 1;
        }
        // A kind is required. A paragraph with only an undoes line stays part of the text.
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
    // Asking for parent 0 of a commit without parents would fail, so the first version is sorted
    // out beforehand.
    if (git_commit_parentcount(commit) == 0) return std::optional<Tree>();
    git_commit* parent = nullptr;
    // A merge made by hand has several parents; only the first is compared, which is also the line
    // that list_versions walks.
    if (git_commit_parent(&parent, commit, 0) != 0) return read_failure(last_cause());
    Commit held(parent);
    auto tree = tree_of(held.get());
    if (!tree) return tree.error();
    return std::optional<Tree>(std::move(*tree));
}

// A missing parent tree is passed as null, which makes libgit2 report each file of the first
// version as added. Renames are not searched for, so a moved file appears as one deletion and one
// addition.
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

// Picks the side on which the file exists. The text belongs to the diff and must be copied if it
// is to outlive it.
const char* delta_path(const git_diff_delta* delta) {
    return delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path;
}

// Fills in the commit's own data first, then compares it with its parent to count lines. A patch
// is built for each changed file, so the cost grows with the size of the change, and list_versions
// pays it for each version it returns.
Result<Version> describe(git_repository* repo, const git_commit* commit) {
    Version v;
    v.id = hex(git_commit_id(commit));
    if (git_commit_parentcount(commit) > 0) v.parent = hex(git_commit_parent_id(commit, 0));
    // A missing message is replaced by an empty one because a string_view cannot be made from a
    // null pointer.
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
        // The patch comes before the flags are read: libgit2 finds out whether a file is binary
        // only when it loads the contents. It may also give no patch at all, as for a binary file,
        // and the line counts then stay at 0.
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
    // Needs both a name and an e-mail address in the git configuration. Any failure here, not just
    // a missing setting, leads to the fallback identity.
    if (git_signature_default(&raw, repo) == 0) return Signature(raw);
    if (git_signature_now(&raw, "Corvane", "corvane@localhost") != 0) return record_failure(last_cause());
    return Signature(raw);
}

// Only the closing commit of restore_version uses Record; the other callers skip when nothing
// changed.
enum class Empty { Skip, Record };

// ---- Repositories kept open between calls --------------------------------------------

// A project's repository as this process last left it. After a version is
// recorded, the index on disk is the one held here and matches the version's
// tree wherever the files' sizes and times match the index; `known` says so.
// Each call looks at HEAD and at the index file first, so a user who commits,
// stages or resets with git in the folder is noticed: the repository is then
// opened afresh, and its index is trusted only once it is found to hold
// HEAD's tree.
struct OpenRepository {
    std::mutex use;  // one operation at a time, whoever calls
    Repo repo;
    bool known = false;
    git_oid head{};
    platform::FileStamp index_file;
};

// A few repositories stay open: one per project recently recorded or read.
// An evicted entry lives on until the operation still holding it ends.
constexpr std::size_t kKeptRepositories = 8;

class OpenRepositories {
public:
    std::shared_ptr<OpenRepository> find(const fs::path& project) {
        const std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->first != project) continue;
            kept_.splice(kept_.begin(), kept_, it);
            return kept_.front().second;
        }
        auto made = std::make_shared<OpenRepository>();
        kept_.emplace_front(project, made);
        if (kept_.size() > kKeptRepositories) kept_.pop_back();
        return made;
    }

private:
    std::mutex mutex_;
    std::list<std::pair<fs::path, std::shared_ptr<OpenRepository>>> kept_;
};

OpenRepositories& open_repositories() {
    static OpenRepositories kept;
    return kept;
}

fs::path index_file_of(const fs::path& project) { return project / ".git" / "index"; }

bool same_stamp(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_seconds == b.modified_seconds && a.modified_nanoseconds == b.modified_nanoseconds &&
           a.changed_seconds == b.changed_seconds && a.changed_nanoseconds == b.changed_nanoseconds;
}

// A project's repository held for one operation. An operation that fails
// leaves nothing open behind it: the next one opens the repository afresh
// and meets the same damage, if any, without a cache in between.
struct HeldRepository {
    std::shared_ptr<OpenRepository> open;
    std::unique_lock<std::mutex> hold;
    git_repository* get() const { return open->repo.get(); }

    template <typename T>
    Result<T> settle(Result<T>&& result) {
        if (!result) {
            open->known = false;
            open->repo.reset();
        }
        return std::move(result);
    }
};

// The project's repository, kept open from an earlier call when nothing
// changed it on disk since, else opened afresh (see `open_repository`).
Result<std::optional<HeldRepository>> hold_repository(const fs::path& project, WhenMissing missing,
                                                      CoreError (*failure)(const std::string&)) {
    auto open = open_repositories().find(project);
    std::unique_lock hold(open->use);
    if (open->repo && open->known && has_repository(project) &&
        same_stamp(platform::file_stamp(index_file_of(project)), open->index_file)) {
        // The objects of the newest version are looked for on disk too: the
        // repository's cache of objects would otherwise hide a damage done
        // to the folder since.
        git_oid head;
        git_odb* odb = nullptr;
        const bool same_head =
            git_reference_name_to_id(&head, open->repo.get(), "HEAD") == 0 && git_oid_equal(&head, &open->head);
        const bool present = same_head && git_repository_odb(&odb, open->repo.get()) == 0 && git_odb_exists(odb, &head);
        git_odb_free(odb);
        if (present) return std::optional<HeldRepository>(HeldRepository{std::move(open), std::move(hold)});
    }
    open->known = false;
    open->repo.reset();
    auto repo = open_repository(project, missing, failure);
    if (!repo) return repo.error();
    if (!*repo) return std::optional<HeldRepository>();
    open->repo = std::move(**repo);
    return std::optional<HeldRepository>(HeldRepository{std::move(open), std::move(hold)});
}

// ---- Finding what changed since the last version ------------------------------------

// Whether the file behind an index entry may have changed since it was
// staged, judged as git judges it: by kind, size, times and inode. An entry
// whose file changed no earlier than the index was written is "racily
// clean" (a second change within the same clock tick keeps every one of
// these) and counts as changed, so that its content is looked at again.
bool may_have_changed(const git_index_entry& entry, const platform::FileStamp& now,
                      const platform::FileStamp& index_file) {
    using platform::NodeKind;
    if (now.kind == NodeKind::File) {
        if (entry.mode != GIT_FILEMODE_BLOB && entry.mode != GIT_FILEMODE_BLOB_EXECUTABLE) return true;
        if ((entry.mode == GIT_FILEMODE_BLOB_EXECUTABLE) != now.executable) return true;
    } else if (now.kind == NodeKind::Link) {
        if (entry.mode != GIT_FILEMODE_LINK) return true;
    } else {
        return true;
    }
    if (entry.file_size != static_cast<std::uint32_t>(now.size) || entry.ino != static_cast<std::uint32_t>(now.inode) ||
        entry.mtime.seconds != static_cast<std::int32_t>(now.modified_seconds) ||
        entry.mtime.nanoseconds != now.modified_nanoseconds ||
        entry.ctime.seconds != static_cast<std::int32_t>(now.changed_seconds) ||
        entry.ctime.nanoseconds != now.changed_nanoseconds)
        return true;
    const auto staged = std::pair(static_cast<std::int64_t>(entry.mtime.seconds), entry.mtime.nanoseconds);
    return staged >= std::pair(index_file.modified_seconds, index_file.modified_nanoseconds);
}

// The paths a full scan would stage, found from the files' times and sizes
// instead of by hashing: tracked entries whose file may have changed or is
// gone, and files git would add that the index does not hold. Empty when
// the answer is not certain (a merge in progress, a repository or a
// submodule inside the folder, a tracked file become a folder, a folder
// that cannot be read); the caller then stages by the full scan.
std::optional<std::vector<std::string>> changed_paths(git_repository* repo, git_index* index, const fs::path& project,
                                                      const platform::FileStamp& index_file) {
    std::set<std::string, std::less<>> tracked_folders;
    const size_t count = git_index_entrycount(index);
    for (size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index, i);
        if (GIT_INDEX_ENTRY_STAGE(entry) != 0 || entry->mode == GIT_FILEMODE_COMMIT) return std::nullopt;
        const std::string_view path = entry->path;
        for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            tracked_folders.emplace(path.substr(0, slash));
    }

    // One walk of the folder, each entry looked at once: tracked files are
    // compared with their index entries, files the index does not hold are
    // added unless ignored, and ignored folders are not entered unless the
    // index holds files inside them. A tracked file the walk never meets
    // is gone.
    std::vector<std::string> changed;
    std::vector<bool> met(count, false);
    const auto ignored = [&](const std::string& path) -> std::optional<bool> {
        int is = 0;
        if (git_ignore_path_is_ignored(&is, repo, path.c_str()) != 0) return std::nullopt;
        return is != 0;
    };
    struct Pending {
        std::string path;
        platform::OpenFolder folder;
    };
    std::vector<Pending> folders(1);
    if (platform::open_unlinked_folder(project, folders.back().folder)) return std::nullopt;
    std::vector<platform::StampedEntry> entries;
    while (!folders.empty()) {
        Pending at = std::move(folders.back());
        folders.pop_back();
        entries.clear();
        if (platform::read_folder_stamps(at.folder, entries)) return std::nullopt;
        for (const auto& e : entries) {
            if (at.path.empty() && e.name == ".git") continue;
            std::string path = at.path.empty() ? e.name : at.path + "/" + e.name;
            size_t position = 0;
            const bool tracked = git_index_find(&position, index, path.c_str()) == 0;
            if (e.stamp.kind == platform::NodeKind::Directory) {
                if (tracked) return std::nullopt;
                if (!tracked_folders.contains(path)) {
                    auto skip = ignored(path);
                    if (!skip) return std::nullopt;
                    if (*skip) continue;
                    if (platform::inspect(project / path / ".git").kind != platform::NodeKind::Missing)
                        return std::nullopt;
                }
                Pending inner{std::move(path), {}};
                if (platform::open_child_folder(at.folder, e.name, inner.folder)) return std::nullopt;
                folders.push_back(std::move(inner));
            } else if (e.stamp.kind == platform::NodeKind::File || e.stamp.kind == platform::NodeKind::Link) {
                if (tracked) {
                    met[position] = true;
                    if (may_have_changed(*git_index_get_byindex(index, position), e.stamp, index_file))
                        changed.push_back(std::move(path));
                    continue;
                }
                auto skip = ignored(path);
                if (!skip) return std::nullopt;
                if (!*skip) changed.push_back(std::move(path));
            }
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (!met[i]) changed.emplace_back(git_index_get_byindex(index, i)->path);
    return changed;
}

// Stages `paths` only (a file there is hashed and added, a path without one
// is taken out) and builds the tree from the newest version's tree with
// those entries replaced, which writes only the trees on their way. When
// one changed path lies inside another (a file become a folder) the tree is
// built from the whole index instead.
Result<git_oid> stage_paths(git_repository* repo, git_index* index, const fs::path& project, const git_commit* head,
                            const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto kind = platform::file_stamp(project / path).kind;
        const bool present = kind == platform::NodeKind::File || kind == platform::NodeKind::Link;
        const int staged = present ? git_index_add_bypath(index, path.c_str())
                                   : (git_index_get_bypath(index, path.c_str(), 0) ? git_index_remove_bypath(index, path.c_str()) : 0);
        if (staged != 0) return record_failure(last_cause());
    }
    if (git_index_write(index) != 0) return record_failure(last_cause());

    const std::set<std::string, std::less<>> changed(paths.begin(), paths.end());
    bool nested = false;
    for (const auto& path : paths) {
        for (size_t slash = path.find('/'); !nested && slash != std::string::npos; slash = path.find('/', slash + 1))
            nested = changed.contains(std::string_view(path).substr(0, slash));
    }
    git_oid tree_id;
    if (nested) {
        if (git_index_write_tree(&tree_id, index) != 0) return record_failure(last_cause());
        return tree_id;
    }
    auto base = tree_of(head);
    if (!base) return record_failure(base.error().message());
    std::vector<git_tree_update> updates;
    updates.reserve(paths.size());
    for (const auto& path : paths) {
        if (const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0)) {
            updates.push_back({GIT_TREE_UPDATE_UPSERT, entry->id, static_cast<git_filemode_t>(entry->mode), path.c_str()});
            continue;
        }
        git_tree_entry* was = nullptr;
        if (git_tree_entry_bypath(&was, base->get(), path.c_str()) != 0) continue;
        git_tree_entry_free(was);
        updates.push_back({GIT_TREE_UPDATE_REMOVE, git_oid{}, GIT_FILEMODE_BLOB, path.c_str()});
    }
    if (updates.empty()) return *git_commit_tree_id(head);
    if (git_tree_create_updated(&tree_id, repo, base->get(), updates.size(), updates.data()) != 0)
        return record_failure(last_cause());
    return tree_id;
}

// Whether the index holds exactly the tree of `head`, as it does after a
// version was recorded, and after git itself refreshed the index (as
// `git status` and editors do) or made a commit of everything staged.
Result<bool> index_matches(git_repository* repo, git_index* index, const git_commit* head) {
    auto tree = tree_of(head);
    if (!tree) return record_failure(tree.error().message());
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    git_diff* raw = nullptr;
    if (git_diff_tree_to_index(&raw, repo, tree->get(), index, &options) != 0) return record_failure(last_cause());
    Diff diff(raw);
    return git_diff_num_deltas(diff.get()) == 0;
}

// Past this many moved files the full scan, which reads each directory
// once, is no slower than staging the files one by one.
constexpr std::size_t kMostPathsStagedOneByOne = 64;

// Stages the folder as git would (ignored files left out) and commits it,
// unless nothing changed and `empty` says to skip. When the index holds the
// newest version's tree (this process wrote it so, or git left it so), only
// the paths whose files' sizes or times moved since it was written are
// staged; otherwise (the first version, files staged by hand, a state the
// files' own times cannot vouch for) the whole folder is scanned, the
// index's cache of sizes and times sparing unchanged files from being read.
Result<Recorded> record_in(HeldRepository& held, const fs::path& project, const RecordRequest& request, Empty empty) {
    git_repository* repo = held.get();
    OpenRepository& open = *held.open;
    const bool known = std::exchange(open.known, false);
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) != 0) return record_failure(last_cause());
    Index index(raw_index);
    auto head = head_commit(repo, record_failure);
    if (!head) return head.error();

    std::optional<git_oid> tree_id;
    bool full_scan = true;
    if (*head) {
        const platform::FileStamp index_file = platform::file_stamp(index_file_of(project));
        bool trusted = known && same_stamp(index_file, open.index_file) &&
                       git_oid_equal(git_commit_id((*head)->get()), &open.head);
        if (!trusted) {
            if (git_index_read(index.get(), true) != 0) return record_failure(last_cause());
            auto matches = index_matches(repo, index.get(), (*head)->get());
            if (!matches) return matches.error();
            trusted = *matches;
        }
        auto paths = trusted ? changed_paths(repo, index.get(), project, index_file) : std::nullopt;
        if (paths && paths->size() <= kMostPathsStagedOneByOne) {
            full_scan = false;
            if (paths->empty()) {
                tree_id = *git_commit_tree_id((*head)->get());
            } else {
                auto staged = stage_paths(repo, index.get(), project, (*head)->get(), *paths);
                if (!staged) return staged.error();
                tree_id = *staged;
            }
        }
    }
    if (!tree_id) {
        git_oid scanned;
        if (git_index_update_all(index.get(), nullptr, nullptr, nullptr) != 0 ||
            git_index_add_all(index.get(), nullptr, GIT_INDEX_ADD_DEFAULT, nullptr, nullptr) != 0 ||
            git_index_write(index.get()) != 0 || git_index_write_tree(&scanned, index.get()) != 0)
            return record_failure(last_cause());
        tree_id = scanned;
    }

    // What the next call needs to trust the index and HEAD as left here.
    const auto remember = [&](const git_oid& newest) {
        open.head = newest;
        open.index_file = platform::file_stamp(index_file_of(project));
        open.known = open.index_file.kind == platform::NodeKind::File;
    };
    if (empty == Empty::Skip) {
        const bool unchanged = *head ? git_oid_equal(git_commit_tree_id((*head)->get()), &*tree_id)
                                     : git_index_entrycount(index.get()) == 0;
        if (unchanged) {
            Recorded same{.full_scan = full_scan};
            if (*head) {
                auto v = describe(repo, (*head)->get());
                if (!v) return v.error();
                same.version = std::move(*v);
                remember(*git_commit_id((*head)->get()));
            }
            return same;
        }
    }
    git_tree* raw_tree = nullptr;
    if (git_tree_lookup(&raw_tree, repo, &*tree_id) != 0) return record_failure(last_cause());
    Tree tree(raw_tree);
    auto author = author_of(repo);
    if (!author) return author.error();
    const std::string message = compose_message(request);
    const git_commit* parents[1] = {*head ? (*head)->get() : nullptr};
    git_oid commit_id;
    if (git_commit_create(&commit_id, repo, "HEAD", author->get(), author->get(), nullptr, message.c_str(),
                          tree.get(), *head ? 1 : 0, parents) != 0)
        return record_failure(last_cause());
    remember(commit_id);
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &commit_id) != 0) return record_failure(last_cause());
    Commit made(raw_commit);
    auto v = describe(repo, made.get());
    if (!v) return v.error();
    return Recorded{.version = std::move(*v), .recorded = true, .full_scan = full_scan};
}

// Guards what record_version takes from outside; the requests built in this code go straight to
// record_in. For `undoes` only the form of the id is checked, not whether such a version exists.
Result<void> check_request(const RecordRequest& request) {
    if (trim_end(request.message).empty()) return CoreError::validation("A version needs a message.");
    if (!is_known_kind(request.kind))
        return CoreError::validation("\u201C" + request.kind + "\u201D is not a kind of version.");
    if (request.undoes) {
        if (auto id = parse_id(*request.undoes); !id) return id.error();
    }
    return {};
}

// The content pointers that libgit2 gives for a blob are valid only while this handle lives, so
// callers copy or use the bytes before letting it go.
Result<Blob> blob_at(git_repository* repo, const git_oid& id) {
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, repo, &id) != 0) return read_failure(last_cause());
    return Blob(raw);
}

}  // namespace

// Compares exactly, letter case included.
bool is_known_kind(std::string_view kind) {
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// `parent`, `undoes` and `binary` are left out when they do not apply, so a reader has to test for
// the key and not for null.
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

// Here a missing version is written as null, so the key is present in both cases.
Json Recorded::to_json() const {
    Json j = Json::object();
    j["version"] = version ? version->to_json() : Json(nullptr);
    j["recorded"] = recorded;
    return j;
}

// A null side has two meanings: the file did not exist there, or its text was withheld. `binary`
// and `tooLarge` appear only when set and tell the cases apart.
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

// Creates the repository if there is none but records nothing. With one already in place this only
// checks that it opens.
Result<void> start_history(const fs::path& project) {
    auto repo = open_repository(project, WhenMissing::Create, record_failure);
    if (!repo) return repo.error();
    return {};
}

Result<Recorded> record_version(const fs::path& project, const RecordRequest& request) {
    if (auto checked = check_request(request); !checked) return checked.error();
    auto repo = hold_repository(project, WhenMissing::Create, record_failure);
    if (!repo) return repo.error();
    return (*repo)->settle(record_in(**repo, project, request, Empty::Skip));
}

Result<std::vector<Version>> list_versions(const fs::path& project, std::size_t limit,
                                           const std::optional<std::string>& after) {
    const bool had_history = has_repository(project);
    auto repo = hold_repository(project, WhenMissing::Create, read_failure);
    if (!repo) return repo.error();
    return (*repo)->settle([&]() -> Result<std::vector<Version>> {
        git_repository* r = (*repo)->get();
        if (!had_history) {
            // A project from before histories were kept: what it holds now is
            // its first version.
            RecordRequest first{.message = "The project as it was when its history began", .kind = "first"};
            if (auto made = record_in(**repo, project, first, Empty::Skip); !made) return made.error();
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
    }());
}

Result<std::vector<FileDiff>> version_diff(const fs::path& project, const std::string& id) {
    if (auto parsed = parse_id(id); !parsed) return parsed.error();
    auto repo = hold_repository(project, WhenMissing::Report, read_failure);
    if (!repo) return repo.error();
    if (!*repo) return unknown_version();
    return (*repo)->settle([&]() -> Result<std::vector<FileDiff>> {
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
    }());
}

Result<Version> restore_version(const fs::path& project, const std::string& id,
                                const std::optional<std::string>& message, const std::optional<std::string>& undoes,
                                const std::function<void()>& before_recording) {
    if (auto parsed = parse_id(id); !parsed) return parsed.error();
    if (undoes) {
        if (auto parsed = parse_id(*undoes); !parsed) return parsed.error();
    }
    if (message && trim_end(*message).empty()) return CoreError::validation("A version needs a message.");
    auto repo = hold_repository(project, WhenMissing::Report, restore_failure);
    if (!repo) return repo.error();
    if (!*repo) return unknown_version();
    return (*repo)->settle([&]() -> Result<Version> {
        git_repository* r = (*repo)->get();
        auto target = find_commit(r, id);
        if (!target) return target.error();

        // Whatever reached the files since the last version is kept as a version
        // of its own before anything is overwritten.
        RecordRequest keep{.message = "Kept the changes made before a restore", .kind = "other"};
        if (auto kept = record_in(**repo, project, keep, Empty::Skip); !kept) return kept.error();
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
        auto made = record_in(**repo, project, restored, Empty::Record);
        if (!made) return made.error();
        return std::move(*made->version);
    }());
}

}  // namespace corvane::history
