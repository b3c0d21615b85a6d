#pragma once
// core/history/: every version of a project's files, kept in a plain git
// repository in the project folder and written with libgit2 (never by
// running git). The user may read and extend the same repository with git;
// nothing here rewrites what is already recorded, and nothing needs the
// network.
//
// A version is a commit of everything in the project folder that git would
// add: the starter's .gitignore and the repository's own exclude file keep
// out node_modules, dist, .vercel, the metadata file corvane.json and the
// core's temporary files. Its message is the sentence the user recognises
// ("Saved src/App.jsx"), followed by git trailers that say what kind of
// change made it ("Corvane-Kind: chat") and, for an undo, which version it
// undid; `git log --oneline` shows the sentence alone.
//
// Callers hold the project's lock around each operation, so two operations
// on one repository never overlap. A few repositories stay open between
// calls (each used by one operation at a time), so that recording a version
// after a change need not open the repository, read its index and scan the
// whole folder again.

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::history {

// What made a version. The interface's undo counts `chat`, `rebuild` and
// `restore` versions as levels and passes over the rest.
inline constexpr const char* kKinds[] = {"generation", "chat",  "repair", "rebuild", "save",   "picture",
                                         "undo",       "restore", "first", "deploy",  "other"};
bool is_known_kind(std::string_view kind);

// One file a version changed, against the version before it.
struct FileChange {
    std::string path;
    std::string status;  // "added", "modified" or "deleted"
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    bool binary = false;
};

struct Version {
    std::string id;                     // the commit's 40-digit hex id
    std::optional<std::string> parent;  // absent for the first version
    std::string message;                // without the trailers
    std::string kind;
    std::optional<std::string> undoes;  // the version an undo took back
    std::string time;                   // RFC 3339, UTC
    std::string author;
    std::vector<FileChange> files;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    Json to_json() const;
};

struct RecordRequest {
    std::string message;
    std::string kind = "other";
    std::optional<std::string> undoes;
};

// The answer of `record_version`: the newest version after the call, and
// whether the call made it (false when the files matched it already).
struct Recorded {
    std::optional<Version> version;  // empty only for an empty folder without history
    bool recorded = false;
    // Whether the call had to scan the whole folder to find what changed
    // (the first version, a repository touched from outside since the last
    // call), rather than looking at the files whose sizes or times moved.
    bool full_scan = true;
    Json to_json() const;
};

// The two sides of one changed file, for the interface's side-by-side view.
// A side is absent where the file did not exist; both are absent for a
// binary file or one too large to show, which `binary` or `too_large` says.
struct FileDiff {
    std::string path;
    std::string status;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool binary = false;
    bool too_large = false;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    Json to_json() const;
};

// Makes the folder a repository without recording anything, for a new
// project: its first version is the generation's. A folder that has one
// already is left as it is.
Result<void> start_history(const std::filesystem::path& project);

// Records the folder's files as a new version when they differ from the
// newest one. A folder without a repository gets one first.
Result<Recorded> record_version(const std::filesystem::path& project, const RecordRequest& request);

// The versions newest first, following first parents from HEAD: at most
// `limit`, starting after the version `after` when given. A project without
// a repository (made before histories were kept) gets one here, with its
// files as the first version.
Result<std::vector<Version>> list_versions(const std::filesystem::path& project, std::size_t limit,
                                           const std::optional<std::string>& after);

// What the version changed against the one before it, file by file.
Result<std::vector<FileDiff>> version_diff(const std::filesystem::path& project, const std::string& id);

// Puts the files back as they were in version `id` and records that as a
// new version (message `message`, or "Restored the version of 14 Dec 10:42";
// kind "undo" with `undoes` when it takes back a change, otherwise
// "restore"). Changes not yet recorded are recorded first, so none is lost.
// Every file goes through the whole-file replace of the project files; no
// existing file is opened for writing, since it may be a hard link into the
// shared template. `before_recording`, when given, runs once the files are
// back and before the new version is taken, so that files the project
// derives from elsewhere (its record, its live address) are made current
// inside the restored version rather than left as a change after it.
Result<Version> restore_version(const std::filesystem::path& project, const std::string& id,
                                const std::optional<std::string>& message, const std::optional<std::string>& undoes,
                                const std::function<void()>& before_recording = {});

// The largest file text a diff carries; larger files are shown as too large.
inline constexpr std::size_t kMaxDiffTextBytes = 2 * 1024 * 1024;

}  // namespace corvane::history
