#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace corvane {

// One file to write: a path relative to the project folder and its whole text.
struct FilePayload {
    std::string path;
    std::string content;
};

// What `write_project_files` did, each list in request order.
struct FileWriteSummary {
    std::vector<std::string> written;  // normalised paths
    std::vector<std::string> deleted;  // deletion paths exactly as requested
    std::vector<std::string> skipped;  // normalised paths of configuration files
    Json to_json() const;
};

// One node of the project's file tree.
struct FileEntry {
    std::string name;
    std::string path;  // from the project folder, components joined with "/"
    bool is_directory = false;
    std::vector<FileEntry> children;  // directories only
    std::uint64_t size = 0;           // files only
};

// A listing as compact JSON text, as the interface reads it: an array of
// {"name", "path", "type": "directory", "children"} and {"name", "path",
// "type": "file", "size"}, written straight to text rather than built as a
// JSON value first (a tree of ten thousand files costs several times more
// that way).
std::string file_tree_json(const std::vector<FileEntry>& entries);

// ---- Path rules, shared with asset import ------------------------------------

// The longest and deepest path inside a project: far beyond any site's
// needs, well below the system's own limits, so that every file written can
// be read, listed and deleted again, and no check walks thousands of levels.
inline constexpr size_t kMaxProjectPathBytes = 1024;
inline constexpr size_t kMaxProjectPathDepth = 64;

// Turns the UI's path text into a relative path of plain components joined
// with "/": no leading separator or drive letter, no "." or ".." components,
// no NUL, at most kMaxProjectPathDepth components and kMaxProjectPathBytes
// bytes. Every later step works on this form only.
Result<std::string> normalize_project_path(std::string_view raw);

// Normalises, joins to the project folder, and then refuses a path that is itself a link or lies below a
// linked folder inside the project (the project folder itself is not looked
// at). Used before every write and read, so that no access leaves the project.
Result<std::filesystem::path> resolve_unlinked_project_path(const std::filesystem::path& project,
                                                            std::string_view raw);

// Writes `content` at the project path `raw` under the path rules, through
// the project folder held open: missing folders are made and every folder on
// the way is entered without following a link, so a folder swapped for a
// link between the checks and the write is refused, never followed. The
// project folder itself must not be a link.
Result<void> write_file_in_project(const std::filesystem::path& project, std::string_view raw,
                                   std::string_view content);

// write_file_in_project in three steps, so that its wait for the disk need
// not hold the project's lock: stage_file_in_project writes the content to
// a temporary file beside its target, under the same rules and through the
// same open folders; flush() makes that data durable; commit() gives it its
// name. A staged file that is not committed is removed when it is dropped.
class StagedProjectFile {
public:
    struct Impl;
    explicit StagedProjectFile(std::unique_ptr<Impl> impl);
    StagedProjectFile(StagedProjectFile&&) noexcept;
    StagedProjectFile& operator=(StagedProjectFile&&) noexcept;
    ~StagedProjectFile();
    std::error_code flush() const;
    Result<void> commit();

private:
    std::unique_ptr<Impl> impl_;
};
// `copy_from`, when open on a file that begins with `content`, lets the
// kernel copy the bytes from it (see platform::stage_replacement).
Result<StagedProjectFile> stage_file_in_project(const std::filesystem::path& project, std::string_view raw,
                                                std::string_view content, int copy_from = -1);

// Removes the file at the project path `raw` under the same rules as the
// deletions of `write_project_files`: a linked folder on the way is refused,
// a missing file is no failure.
Result<void> delete_file_in_project(const std::filesystem::path& project, std::string_view raw);

// Whether a path names one of the four configuration files of the starter
// project, which generated content may neither overwrite nor delete.
bool is_configuration_file(std::string_view raw);

// ---- The five operations ----------------------------------------------------

Result<std::vector<FileEntry>> list_project_files(const std::filesystem::path& workspace_root,
                                                  std::string_view project_id);
Result<std::string> read_project_file(const std::filesystem::path& workspace_root, std::string_view project_id,
                                      std::string_view path);
Result<FileWriteSummary> write_project_files(const std::filesystem::path& workspace_root, std::string_view project_id,
                                             const std::vector<FilePayload>& files,
                                             const std::vector<std::string>& deletions);
Result<void> write_project_file(const std::filesystem::path& workspace_root, std::string_view project_id,
                                std::string_view path, std::string_view content);
Result<void> delete_project_file(const std::filesystem::path& workspace_root, std::string_view project_id,
                                 std::string_view path);

// Argument decoding; the text is the decoding failure reason.
std::variant<std::vector<FilePayload>, std::string> decode_file_payloads(const Json& value);

}  // namespace corvane
