#include "projects/project_files.hpp"

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "platform/paths.hpp"
#include "projects/file_write.hpp"
#include "projects/project_id.hpp"
#include "base/bounded_json.hpp"
#include "projects/projects.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// ---- Messages -------------------------------------------------------------------

CoreError path_required() { return CoreError::validation("A file path is required."); }
CoreError path_not_relative() {
    return CoreError::validation("A file path must be relative to the project folder.");
}
CoreError path_outside() { return CoreError::validation("A file path may not step outside the project folder."); }
CoreError path_illegal_character() { return CoreError::validation("A file path contains an illegal character."); }
CoreError path_too_long() {
    return CoreError::validation("A file path is too long: a path inside a project may have at most " +
                                 std::to_string(kMaxProjectPathBytes) + " bytes.");
}
CoreError path_too_deep() {
    return CoreError::validation("A file path is too deep: a path inside a project may have at most " +
                                 std::to_string(kMaxProjectPathDepth) + " levels.");
}
CoreError path_is_link(std::string_view raw) {
    return CoreError::validation(std::string(raw) + " is a link, which is not allowed inside a project.");
}
CoreError path_in_linked_folder(std::string_view raw) {
    return CoreError::validation(std::string(raw) + " is inside a linked folder, which is not allowed.");
}
CoreError metadata_file_protected() {
    return CoreError::validation(
        "corvane.json holds the project's own record and cannot be written or deleted with the project's files.");
}

// The metadata file of the project folder itself; "src/corvane.json" and
// "Corvane.json" are ordinary files.
bool is_metadata_file(std::string_view raw) {
    auto normalized = normalize_project_path(raw);
    return normalized && *normalized == "corvane.json";
}

// The editor may save corvane.json only as a valid record of this same
// project, and only while the project exists: a forged id would make two
// projects answer to one id, and a save after a deletion would bring the
// project back.
std::optional<CoreError> check_metadata_save(const fs::path& project, const std::string& id,
                                             std::string_view content) {
    if (platform::inspect(project / "corvane.json").kind != platform::NodeKind::File)
        return CoreError::not_found("The project \u201C" + id + "\u201D does not exist.");
    auto parsed = parse_bounded_json(content);
    if (auto* reason = std::get_if<std::string>(&parsed))
        return CoreError::validation("corvane.json must hold valid project metadata: " + *reason);
    auto record = canonical_metadata(std::get<Json>(parsed));
    if (auto* reason = std::get_if<std::string>(&record))
        return CoreError::validation("corvane.json must hold valid project metadata: " + *reason);
    if (std::get<Json>(record)["id"] != Json(id))
        return CoreError::validation("corvane.json must keep this project's id \u201C" + id + "\u201D.");
    return std::nullopt;
}

// ---- Path helpers -----------------------------------------------------------------

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<std::string> split_components(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    return parts;
}

// Whether a link check looks at the target itself or only at its parents.
enum class LinkCheck { ParentsOnly, TargetAndParents };

struct ResolvedPath {
    std::string normalized;
    fs::path on_disk;
};

std::optional<CoreError> find_link(const fs::path& project, const std::string& normalized, std::string_view raw,
                                   LinkCheck check) {
    const auto components = split_components(normalized);
    if (check == LinkCheck::TargetAndParents &&
        platform::inspect(project / normalized).kind == platform::NodeKind::Link)
        return path_is_link(raw);
    // From the nearest parent outwards; the project folder itself is not
    // examined, so a workspace kept behind a link keeps working.
    for (size_t count = components.size() - 1; count >= 1; --count) {
        fs::path parent = project;
        for (size_t i = 0; i < count; ++i) parent /= components[i];
        if (platform::inspect(parent).kind == platform::NodeKind::Link) return path_in_linked_folder(raw);
    }
    return std::nullopt;
}

Result<ResolvedPath> resolve(const fs::path& project, std::string_view raw, LinkCheck check) {
    auto normalized = normalize_project_path(raw);
    if (!normalized) return normalized.error();
    fs::path joined = project / *normalized;
    // Normalisation leaves no component that could climb out; this guard keeps
    // that true should the rules above ever change.
    const fs::path relative = joined.lexically_relative(project);
    if (relative.empty() || *relative.begin() == "..") return path_outside();
    if (auto link = find_link(project, *normalized, raw, check)) return *link;
    return ResolvedPath{std::move(normalized).value(), std::move(joined)};
}

Result<fs::path> checked_project_folder(const fs::path& workspace_root, std::string_view raw_id) {
    auto id = checked_project_id(raw_id);
    if (!id) return id.error();
    return project_folder(workspace_root, *id);
}

// ---- Access through the open project folder ------------------------------------------
// Every read, write and deletion walks from the project folder held open, and
// never follows a link on the way: a folder swapped for a link after the
// checks above is refused, not followed. The path checks above stay for
// their precise messages.

bool is_link_error(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

enum class Missing { Fail, Create };

// The target's folder held open, and the target's path through it.
struct Target {
    platform::OpenFolder folder;
    fs::path at;
};

std::variant<Target, std::error_code> open_target(const fs::path& project, const std::string& normalized,
                                                  Missing missing) {
    platform::OpenFolder root;
    if (auto ec = platform::open_unlinked_folder(project, root)) return ec;
    const size_t slash = normalized.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : normalized.substr(0, slash);
    const std::string name = slash == std::string::npos ? normalized : normalized.substr(slash + 1);
    Target target;
    if (auto ec = platform::open_folder_beneath(root, parent, missing == Missing::Create, target.folder)) return ec;
    target.at = target.folder.path() / name;
    return target;
}

Result<void> write_resolved(const fs::path& project, const ResolvedPath& resolved, std::string_view raw,
                            std::string_view content, platform::Durability durability = platform::Durability::File) {
    auto target = open_target(project, resolved.normalized, Missing::Create);
    if (auto* ec = std::get_if<std::error_code>(&target)) {
        if (is_link_error(*ec)) return path_in_linked_folder(raw);
        return could_not_create(resolved.on_disk.parent_path(), *ec);
    }
    if (auto ec = platform::replace_file_contents(std::get<Target>(target).at, content,
                                                  platform::FileAccess::Default, durability))
        return could_not_write(resolved.on_disk, ec);
    return {};
}

// A file of a batch written to its temporary file, with the folder it goes
// into held open until it takes its name.
struct StagedWrite {
    Target target;
    platform::StagedReplacement file;
    std::string normalized;
    fs::path on_disk;
};

Result<StagedWrite> stage_resolved(const fs::path& project, ResolvedPath&& resolved, std::string_view raw,
                                   std::string_view content, int copy_from = -1) {
    auto target = open_target(project, resolved.normalized, Missing::Create);
    if (auto* ec = std::get_if<std::error_code>(&target)) {
        if (is_link_error(*ec)) return path_in_linked_folder(raw);
        return could_not_create(resolved.on_disk.parent_path(), *ec);
    }
    StagedWrite staged{.target = std::move(std::get<Target>(target)),
                       .file = {},
                       .normalized = std::move(resolved.normalized),
                       .on_disk = std::move(resolved.on_disk)};
    if (auto ec = platform::stage_replacement(staged.target.at, content, staged.file, copy_from))
        return could_not_write(staged.on_disk, ec);
    return staged;
}

// Puts a batch of staged files in place: their data is flushed together
// (`flush` has had every file of the batch as it was staged), then each
// takes its name, and each folder is flushed once. The names of the files
// put in place are added to `written` in order; the first failure is
// returned, and the files after it are not put in place.
std::optional<CoreError> commit_batch(std::vector<StagedWrite>& batch, platform::StagedFlush& flush,
                                      std::vector<std::string>& written) {
    if (auto ec = flush.finish()) {
        for (const auto& s : batch) platform::discard_staged(s.file);
        return could_not_write(batch.front().on_disk, ec);
    }
    std::optional<CoreError> failure;
    std::vector<std::pair<std::string, const StagedWrite*>> folders;
    for (auto& s : batch) {
        if (failure) {
            platform::discard_staged(s.file);
            continue;
        }
        if (auto ec = platform::commit_staged(s.file)) {
            failure = could_not_write(s.on_disk, ec);
            continue;
        }
        written.push_back(s.normalized);
        const size_t slash = s.normalized.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : s.normalized.substr(0, slash);
        if (std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; }))
            folders.emplace_back(std::move(folder), &s);
    }
    // The renames themselves are made to last, one flush per folder.
    for (const auto& [folder, s] : folders)
        if (auto ec = platform::flush_folder(s->target.folder.path()); ec && !failure)
            failure = could_not_write(s->on_disk, ec);
    return failure;
}

// What a removal found. Only files (and links) are ever removed; a folder
// at the target is either refused with the system's reason or left alone
// and reported, as the caller chooses.
enum class Removal { Removed, Absent, Folder };
enum class FolderTarget { Refuse, Report };

// A target that is not there is no failure.
Result<Removal> remove_resolved(const fs::path& project, const ResolvedPath& resolved, std::string_view raw,
                                FolderTarget folders = FolderTarget::Refuse) {
    auto target = open_target(project, resolved.normalized, Missing::Fail);
    if (auto* ec = std::get_if<std::error_code>(&target)) {
        if (is_link_error(*ec)) return path_in_linked_folder(raw);
        if (*ec == std::errc::no_such_file_or_directory || *ec == std::errc::not_a_directory) return Removal::Absent;
        return could_not_delete(resolved.on_disk, *ec);
    }
    const fs::path& at = std::get<Target>(target).at;
    const platform::NodeKind kind = platform::inspect(at).kind;
    if (kind == platform::NodeKind::Missing) return Removal::Absent;
    if (kind == platform::NodeKind::Directory && folders == FolderTarget::Report) return Removal::Folder;
    if (auto ec = platform::remove_entry(at)) return could_not_delete(resolved.on_disk, ec);
    return Removal::Removed;
}

// ---- Listing -------------------------------------------------------------------------

constexpr std::array<std::string_view, 9> kSkippedFolders = {
    "node_modules", ".git", "dist", "build", ".next", ".vercel", ".output", "target", ".cache"};
constexpr std::array<std::string_view, 4> kSkippedFiles = {"package-lock.json", "pnpm-lock.yaml", "yarn.lock",
                                                          ".DS_Store"};

template <size_t N>
bool listed_in(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

void sort_by_lower_case_name(std::vector<FileEntry>& entries) {
    // The keys are sorted through an index, so each entry moves once, into
    // its place, rather than in and out of a keyed copy.
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& e : entries) keys.push_back(unicode_lower(e.name));
    std::vector<uint32_t> order(entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // std::string compares by char; compare as unsigned bytes so that names
    // beyond ASCII sort after it, as a byte-by-byte comparison does.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::lexicographical_compare(
            keys[a].begin(), keys[a].end(), keys[b].begin(), keys[b].end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    std::vector<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (uint32_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

std::vector<FileEntry> list_folder(const platform::OpenFolder& folder, const std::string& prefix, size_t depth = 1) {
    std::vector<platform::FolderEntry> raw;
    // A folder that cannot be read contributes what could be read of it, and
    // no error: the tree is a view, not a promise.
    (void)platform::read_folder(folder, raw);
    std::vector<FileEntry> directories, files;
    for (auto& entry : raw) {
        // A write in progress, or one cut short by a crash, is not a file of
        // the project.
        if (platform::is_temporary_file_name(entry.name)) continue;
        std::string name = lossy_utf8(entry.name);
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        std::replace(path.begin(), path.end(), '\\', '/');

        // Links are never followed: a linked folder shows as a file entry, so
        // the tree cannot lead outside the project or loop.
        if (entry.info.kind == platform::NodeKind::Directory) {
            if (listed_in(kSkippedFolders, name)) continue;
            FileEntry dir;
            dir.is_directory = true;
            // The folder is opened through its parent without following a
            // link: one swapped in since it was read lists as empty.
            platform::OpenFolder child;
            // Below the deepest level a path may have, a folder is listed
            // without its contents: nothing there can be opened by path, and a
            // tree thousands of levels deep would make an answer of gigabytes.
            if (depth < kMaxProjectPathDepth && !platform::open_child_folder(folder, entry.name, child))
                dir.children = list_folder(child, path, depth + 1);
            dir.name = std::move(name);
            dir.path = std::move(path);
            directories.push_back(std::move(dir));
        } else {
            if (listed_in(kSkippedFiles, name)) continue;
            FileEntry file;
            file.name = std::move(name);
            file.path = std::move(path);
            file.size = entry.info.size;
            files.push_back(std::move(file));
        }
    }
    sort_by_lower_case_name(directories);
    sort_by_lower_case_name(files);
    directories.reserve(directories.size() + files.size());
    for (auto& f : files) directories.push_back(std::move(f));
    return directories;
}

// Removes the temporary files that writes cut short by a crash left in the
// project's own folders (dependency and output folders are not its sources,
// and are not walked). Called with the project's lock held, before a write.
void remove_stale_temporary_files_in(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path entry_path = it->path();
        const std::string name = entry_path.filename().native();
        const platform::NodeKind kind = platform::inspect(entry_path).kind;
        if (kind == platform::NodeKind::Directory) {
            if (!listed_in(kSkippedFolders, name)) remove_stale_temporary_files_in(entry_path);
        } else if (kind == platform::NodeKind::File && platform::is_stale_temporary_file(entry_path)) {
            (void)platform::remove_entry(entry_path);
        }
    }
}

void remove_stale_temporary_files(const fs::path& project) {
    // Never through a linked project folder: that would reach outside.
    platform::OpenFolder root;
    if (platform::open_unlinked_folder(project, root)) return;
    remove_stale_temporary_files_in(root.path());
}

// ---- Decoding helpers -------------------------------------------------------------

std::variant<FilePayload, std::string> decode_file_payload(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "struct FilePayload");
    FilePayload payload;
    bool has_path = false, has_content = false;
    for (const auto& [key, member] : value.items()) {
        std::string* target = nullptr;
        if (key == "path") {
            target = &payload.path;
            has_path = true;
        } else if (key == "content") {
            target = &payload.content;
            has_content = true;
        } else {
            continue;
        }
        if (!member.is_string()) return invalid_type(member, "a string");
        *target = member.get<std::string>();
    }
    if (!has_path) return std::string("missing field `path`");
    if (!has_content) return std::string("missing field `content`");
    return payload;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------

Json FileWriteSummary::to_json() const {
    Json j = Json::object();
    j["written"] = written;
    j["deleted"] = deleted;
    j["skipped"] = skipped;
    return j;
}

namespace {

void append_file_tree(std::string& out, const std::vector<FileEntry>& entries) {
    out += '[';
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& e = entries[i];
        if (i > 0) out += ',';
        out += "{\"name\":";
        append_json_string(out, e.name);
        out += ",\"path\":";
        append_json_string(out, e.path);
        if (e.is_directory) {
            out += ",\"type\":\"directory\",\"children\":";
            append_file_tree(out, e.children);
        } else {
            out += ",\"type\":\"file\",\"size\":";
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, e.size).ptr;
            out.append(digits, end);
        }
        out += '}';
    }
    out += ']';
}

// The length of the tree's text when no name needs an escape: the answer
// is then written into one allocation, where growing it as it is written
// copies a megabyte-long text several times over.
size_t plain_tree_length(const std::vector<FileEntry>& entries) {
    size_t length = 2;
    for (const FileEntry& e : entries) {
        length += e.name.size() + e.path.size() + 48;
        if (e.is_directory) length += plain_tree_length(e.children);
    }
    return length;
}

}  // namespace

std::string file_tree_json(const std::vector<FileEntry>& entries) {
    std::string out;
    out.reserve(plain_tree_length(entries));
    append_file_tree(out, entries);
    return out;
}

// ---- Path rules ---------------------------------------------------------------------

Result<std::string> normalize_project_path(std::string_view raw) {
    const std::string text = trim(raw);
    if (text.empty()) return path_required();
    if (text[0] == '/' || text[0] == '\\' || (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':'))
        return path_not_relative();

    std::vector<std::string> components;
    for (auto& part : split_components(text))
        if (!part.empty() && part != ".") components.push_back(std::move(part));
    // Every ".." is refused, wherever it stands: resolving "a/../b" would be
    // harmless, but refusing keeps the rule simple to state and to check.
    for (const auto& c : components)
        if (c == "..") return path_outside();
    for (const auto& c : components)
        if (c.find('\0') != std::string::npos) return path_illegal_character();
    if (components.empty()) return path_required();
    if (components.size() > kMaxProjectPathDepth) return path_too_deep();

    std::string joined;
    for (const auto& c : components) {
        if (!joined.empty()) joined += '/';
        joined += c;
    }
    if (joined.size() > kMaxProjectPathBytes) return path_too_long();
    // White space left at either end once the separators are gone ("a\r/"
    // becomes "a\r") would be trimmed away the next time the path is given,
    // naming another file: such a file could be written but never read or
    // deleted again, so it is refused now.
    if (trim(joined) != joined) return path_illegal_character();
    // The same holds for a drive letter that a leading "./" hid: "./c:/x"
    // would be stored as "c:/x", which is refused when given again.
    if (joined.size() >= 2 && is_ascii_letter(joined[0]) && joined[1] == ':') return path_not_relative();
    return joined;
}

Result<fs::path> resolve_unlinked_project_path(const fs::path& project, std::string_view raw) {
    if (platform::inspect(project).kind == platform::NodeKind::Link) return path_in_linked_folder(raw);
    auto r = resolve(project, raw, LinkCheck::TargetAndParents);
    if (!r) return r.error();
    return std::move(r->on_disk);
}

bool is_configuration_file(std::string_view raw) {
    // The test runs on the normalised form, so that no other spelling of the
    // same file (a leading space, a doubled or trailing slash) can reach one
    // of the protected files. Case still matters: "Package.json" is another
    // file on this system.
    static constexpr std::array<std::string_view, 4> kConfigurationFiles = {"package.json", "vite.config.js",
                                                                           "postcss.config.js", "tailwind.config.js"};
    auto normalized = normalize_project_path(raw);
    return normalized && listed_in(kConfigurationFiles, *normalized);
}

// ---- Operations ----------------------------------------------------------------------

Result<std::vector<FileEntry>> list_project_files(const fs::path& workspace_root, std::string_view project_id) {
    auto project = checked_project_folder(workspace_root, project_id);
    if (!project) return project.error();
    platform::OpenFolder root;
    if (auto ec = platform::open_unlinked_folder(*project, root)) {
        if (is_link_error(ec)) return project_folder_is_link(project->filename().string());
        return std::vector<FileEntry>{};  // no project folder yet: nothing to list
    }
    return list_folder(root, "");
}

Result<std::string> read_project_file(const fs::path& workspace_root, std::string_view project_id,
                                      std::string_view path) {
    auto project = checked_project_folder(workspace_root, project_id);
    if (!project) return project.error();
    auto resolved = resolve(*project, path, LinkCheck::TargetAndParents);
    if (!resolved) return resolved.error();
    auto target = open_target(*project, resolved->normalized, Missing::Fail);
    if (auto* ec = std::get_if<std::error_code>(&target)) {
        if (is_link_error(*ec)) return path_in_linked_folder(path);
        return could_not_read(resolved->on_disk, *ec);
    }
    std::string text;
    if (auto ec = platform::read_regular_file(std::get<Target>(target).at, text))
        return could_not_read(resolved->on_disk, ec);
    // The result travels as a JSON string, which must be text.
    if (!is_valid_utf8(text))
        return could_not_read(resolved->on_disk, std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

Result<FileWriteSummary> write_project_files(const fs::path& workspace_root, std::string_view project_id,
                                             const std::vector<FilePayload>& files,
                                             const std::vector<std::string>& deletions) {
    auto project = checked_project_folder(workspace_root, project_id);
    if (!project) return project.error();
    if (auto missing = require_project(workspace_root, project->filename().string())) return *missing;

    // The metadata file is refused before anything is written, so a reply
    // that names it changes nothing at all.
    for (const auto& file : files)
        if (is_metadata_file(file.path)) return metadata_file_protected();
    for (const auto& deletion : deletions)
        if (is_metadata_file(deletion)) return metadata_file_protected();

    remove_stale_temporary_files(*project);

    // The first failure ends the command; what was done before it stays
    // done. The files are written as one batch (see commit_batch), so the
    // disk is waited for once rather than once per file.
    FileWriteSummary summary;
    std::vector<StagedWrite> batch;
    platform::StagedFlush flush;
    std::optional<CoreError> failure;
    for (const auto& file : files) {
        if (is_configuration_file(file.path)) {
            summary.skipped.push_back(std::move(normalize_project_path(file.path)).value());
            continue;
        }
        auto resolved = resolve(*project, file.path, LinkCheck::TargetAndParents);
        if (!resolved) {
            failure = resolved.error();
            break;
        }
        auto staged = stage_resolved(*project, std::move(*resolved), file.path, file.content);
        if (!staged) {
            failure = staged.error();
            break;
        }
        flush.add(staged->file);
        batch.push_back(std::move(*staged));
    }
    if (!batch.empty())
        if (auto committed = commit_batch(batch, flush, summary.written)) failure = committed;
    if (failure) return *failure;

    for (const auto& deletion : deletions) {
        // A deletion the path rules refuse is dropped quietly: deletions come
        // from AI replies, and one odd entry must not undo a whole reply.
        auto normalized = normalize_project_path(deletion);
        if (!normalized) continue;
        if (is_configuration_file(deletion)) {
            summary.skipped.push_back(std::move(normalized).value());
            continue;
        }
        // A link at the target itself may go (only the link is removed), but
        // a deletion below a linked folder would remove a file outside the
        // project, so that is refused like a write.
        auto resolved = resolve(*project, deletion, LinkCheck::ParentsOnly);
        if (!resolved) return resolved.error();
        // A folder named among the deletions (an AI reply that means "this
        // whole folder") is left alone and reported as skipped: failing there
        // would lose the summary of the files already written and skip the
        // deletions after it.
        auto removed = remove_resolved(*project, *resolved, deletion, FolderTarget::Report);
        if (!removed) return removed.error();
        if (*removed == Removal::Removed) summary.deleted.push_back(deletion);
        if (*removed == Removal::Folder) summary.skipped.push_back(std::move(resolved->normalized));
    }
    return summary;
}

Result<void> write_project_file(const fs::path& workspace_root, std::string_view project_id, std::string_view path,
                                std::string_view content) {
    auto project = checked_project_folder(workspace_root, project_id);
    if (!project) return project.error();
    if (auto missing = require_project(workspace_root, project->filename().string())) return *missing;
    // No configuration-file protection here: this is the user's own save.
    auto resolved = resolve(*project, path, LinkCheck::TargetAndParents);
    if (!resolved) return resolved.error();
    remove_stale_temporary_files(*project);
    if (resolved->normalized == "corvane.json") {
        if (platform::inspect(*project).kind == platform::NodeKind::Link) return path_in_linked_folder(path);
        if (auto refused = check_metadata_save(*project, project->filename().string(), content)) return *refused;
        return write_resolved(*project, *resolved, path, content, platform::Durability::FileAndFolder);
    }
    return write_resolved(*project, *resolved, path, content);
}

Result<void> delete_project_file(const fs::path& workspace_root, std::string_view project_id,
                                 std::string_view path) {
    auto project = checked_project_folder(workspace_root, project_id);
    if (!project) return project.error();
    if (is_metadata_file(path)) return metadata_file_protected();
    // As in write_project_files: the target may be a link, a parent may not.
    auto resolved = resolve(*project, path, LinkCheck::ParentsOnly);
    if (!resolved) return resolved.error();
    auto removed = remove_resolved(*project, *resolved, path);
    if (!removed) return removed.error();
    return {};
}

Result<void> write_file_in_project(const fs::path& project, std::string_view raw, std::string_view content) {
    auto resolved = resolve(project, raw, LinkCheck::TargetAndParents);
    if (!resolved) return resolved.error();
    return write_resolved(project, *resolved, raw, content);
}

struct StagedProjectFile::Impl {
    StagedWrite staged;
    bool settled = false;  // committed, or removed by a failed commit
};

StagedProjectFile::StagedProjectFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StagedProjectFile::StagedProjectFile(StagedProjectFile&&) noexcept = default;
StagedProjectFile& StagedProjectFile::operator=(StagedProjectFile&&) noexcept = default;

StagedProjectFile::~StagedProjectFile() {
    if (impl_ && !impl_->settled) platform::discard_staged(impl_->staged.file);
}

std::error_code StagedProjectFile::flush() const { return platform::flush_staged({impl_->staged.file}); }

Result<void> StagedProjectFile::commit() {
    impl_->settled = true;
    if (auto ec = platform::commit_staged(impl_->staged.file)) return could_not_write(impl_->staged.on_disk, ec);
    return {};
}

Result<StagedProjectFile> stage_file_in_project(const fs::path& project, std::string_view raw,
                                                std::string_view content, int copy_from) {
    auto resolved = resolve(project, raw, LinkCheck::TargetAndParents);
    if (!resolved) return resolved.error();
    auto staged = stage_resolved(project, std::move(*resolved), raw, content, copy_from);
    if (!staged) return staged.error();
    return StagedProjectFile(std::make_unique<StagedProjectFile::Impl>(
        StagedProjectFile::Impl{.staged = std::move(*staged), .settled = false}));
}

Result<void> delete_file_in_project(const fs::path& project, std::string_view raw) {
    auto resolved = resolve(project, raw, LinkCheck::ParentsOnly);
    if (!resolved) return resolved.error();
    auto removed = remove_resolved(project, *resolved, raw);
    if (!removed) return removed.error();
    return {};
}

// ---- Decoding --------------------------------------------------------------------------

std::variant<std::vector<FilePayload>, std::string> decode_file_payloads(const Json& value) {
    return decode_json_array<FilePayload>(value, decode_file_payload);
}

}  // namespace corvane
