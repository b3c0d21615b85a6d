#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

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

// Reads the whole file at `path` into `out`. A final link is never followed
// and only a regular file is read: a folder gives "Is a directory", and
// anything else (a pipe, a device, a socket) is refused without blocking.
std::error_code read_regular_file(const std::filesystem::path& path, std::string& out);

// Removes the directory entry at `path` itself: a link is removed, not what it
// points to, and a folder is refused ("Is a directory") rather than removed.
std::error_code remove_entry(const std::filesystem::path& path);

}  // namespace corvane::platform
