#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::platform {

// What occupies a path when it is looked at without following a final link.
// `Link` covers every kind of link the system has (on Linux: symbolic links;
// a Windows port also reports name-surrogate reparse points, such as
// directory junctions, as `Link`).
enum class NodeKind { Missing, Link, Directory, File, Other };

struct NodeInfo {
    NodeKind kind = NodeKind::Missing;
    // The size the system reports for the entry itself; for a link that is
    // the link's own size, never the size of what it points to.
    std::uint64_t size = 0;
};

// Looks at `path` without following a final link. When the path cannot be
// looked at (it does not exist, a parent is not a folder, no permission) the
// kind is `Missing`: callers treat an unreadable entry like an absent one and
// let the operation that follows report its own failure.
NodeInfo inspect(const std::filesystem::path& path);

// What the system says about an entry without reading it or following a
// link: enough to tell, as git does, whether a file changed since it was
// last looked at (same size, times to the nanosecond and inode).
struct FileStamp {
    NodeKind kind = NodeKind::Missing;
    bool executable = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::uint32_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::uint32_t changed_nanoseconds = 0;
};
FileStamp file_stamp(const std::filesystem::path& path);

// Whether a whole-file read may follow a link in the last component. Project
// files never may; a file of the user's own data folder (the service key)
// may, since some users keep it behind a link of their dotfile manager.
enum class FinalLink { Refuse, Follow };

struct ReadOptions {
    // More bytes than this gives FileRefusal::TooLarge, whether the file says
    // so up front or grows while it is read; nothing beyond it is kept.
    std::size_t max_bytes = static_cast<std::size_t>(-1);
    FinalLink final_link = FinalLink::Refuse;
};

// Reads the whole file at `path` into `out`. Only a regular file is read: a
// folder gives "Is a directory", and anything else (a pipe, a device, a
// socket) is refused with FileRefusal::NotRegularFile without blocking, even
// in open(). A refused final link gives ELOOP.
std::error_code read_regular_file(const std::filesystem::path& path, std::string& out, ReadOptions options = {});

// A file read whole by read_kept_file and still open, so that its bytes can
// later be copied from the very file that was read and checked (see
// stage_replacement's `copy_from`), wherever its name points by then.
class KeptFile {
public:
    KeptFile() = default;
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    int fd() const { return fd_; }
    // What the system says about the open file now: a write to it since it
    // was read shows in its size or times.
    FileStamp stamp() const;

private:
    friend std::error_code read_kept_file(const std::filesystem::path&, std::string&, KeptFile&, ReadOptions);
    int fd_ = -1;
};
// read_regular_file, keeping the file open in `kept` on success.
std::error_code read_kept_file(const std::filesystem::path& path, std::string& out, KeptFile& kept,
                               ReadOptions options = {});

// Removes the directory entry at `path` itself: a link is removed, not what it
// points to, and a folder is refused ("Is a directory") rather than removed.
std::error_code remove_entry(const std::filesystem::path& path);

struct FolderEntry;
struct StampedEntry;

// A folder held open, so that every walk from it reaches this very folder
// whatever later happens to the names that led to it (a folder swapped for a
// link after a check is not followed). Closes itself.
class OpenFolder {
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    // A path that names this open folder itself, for the path-based file
    // operations; valid while the folder is held open.
    std::filesystem::path path() const;

private:
    friend std::error_code open_unlinked_folder(const std::filesystem::path&, OpenFolder&);
    friend std::error_code open_folder_beneath(const OpenFolder&, std::string_view, bool, OpenFolder&);
    friend std::error_code read_folder(const OpenFolder&, std::vector<FolderEntry>&);
    friend std::error_code read_folder_stamps(const OpenFolder&, std::vector<StampedEntry>&);
    friend std::error_code open_child_folder(const OpenFolder&, const std::string&, OpenFolder&);
    int fd_ = -1;
};

// One entry of a folder as read_folder reports it: its raw name (bytes, not
// necessarily UTF-8) and what it is, looked at without following a link.
struct FolderEntry {
    std::string name;
    NodeInfo info;
};

// Appends the entries of `folder` ("." and ".." left out) to `out`, each
// looked at relative to the open folder, so that a large tree costs one
// short lookup per entry rather than a walk of its whole path. An entry that
// vanishes while it is read is left out. The error is the folder's own (it
// could not be read); `out` then holds what was read before it.
std::error_code read_folder(const OpenFolder& folder, std::vector<FolderEntry>& out);

// One entry of a folder with its stamp; a folder's stamp holds its kind
// only.
struct StampedEntry {
    std::string name;
    FileStamp stamp;
};

// As read_folder, with the stamp of each entry instead of its size: one
// lookup per entry relative to the open folder, for comparing a whole tree
// with what was known of it.
std::error_code read_folder_stamps(const OpenFolder& folder, std::vector<StampedEntry>& out);

// Opens the folder `name` (one plain component) inside `parent` without
// following a link: a link gives ELOOP, anything else that is not a folder
// ENOTDIR.
std::error_code open_child_folder(const OpenFolder& parent, const std::string& name, OpenFolder& out);

// Opens the folder at `path`. Its last component must be a real folder: a
// link there gives ELOOP (earlier components may be links, such as a
// workspace kept behind one).
std::error_code open_unlinked_folder(const std::filesystem::path& path, OpenFolder& out);

// Opens the folder `relative` (plain components joined with "/"; empty
// means `base` itself) beneath `base` without following any link, not even
// one swapped in meanwhile: openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else one component at a time
// with O_NOFOLLOW. A link on the way gives ELOOP. With `create_missing`,
// missing folders are made on the way.
std::error_code open_folder_beneath(const OpenFolder& base, std::string_view relative, bool create_missing,
                                    OpenFolder& out);

}  // namespace corvane::platform
