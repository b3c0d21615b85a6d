#pragma once
// The files the user chose for the page in this launch, through the file
// chooser or by dropping them onto the window. The page may have the core
// read one of these straight from disk instead of sending its bytes; no
// other path on the disk can be named that way.

#include "base/error.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One chosen file: where it is (links resolved, so the read that follows
// cannot be redirected by a link swapped in later) and how it was when the
// user chose it, so that a file changed since is noticed.
struct PickedFile {
    std::string name;  // the name the page sees, the last part of the chosen path
    std::filesystem::path path;
    platform::FileStamp stamp;
};

// What the page knows of a File it holds: its name, its size and its time
// of last change in milliseconds, which is all a page can tell about it.
struct PickedFileFacts {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t last_modified_ms = 0;
};

// Touched from the GTK thread (choosing, dropping, looking up) and from
// workers; every member takes the lock.
class PickedFiles {
public:
    // A launch rarely sees more than a few dozen chosen files; past this
    // many the oldest are forgotten, and a page holding one of those sends
    // its bytes instead.
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit PickedFiles(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Remembers the files at these paths, as they are now. Anything that is
    // not a regular file (a folder, a missing path) is left out; a path
    // chosen again is remembered anew.
    void remember(const std::vector<std::filesystem::path>& paths);

    // The chosen file that the facts describe. Refused, with the reason,
    // when no chosen file matches or when several different files do (the
    // page would not know which one it gets).
    Result<PickedFile> find(const PickedFileFacts& facts) const;

    // The dropped or chosen file at `path` (as the drop named it, before
    // links are resolved), while it is as it was then. Refused, naming the
    // file, when nothing was dropped or chosen there in this launch or when
    // it changed since.
    Result<PickedFile> find_path(const std::filesystem::path& path) const;

    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::deque<PickedFile> files_;  // the oldest first
};

// The local path a `file:` URI of a drop names, its percent-escapes
// decoded; nothing for any other URI, for a file on another host, or for
// one whose path is not absolute. A drop from the desktop lists its files
// this way (text/uri-list), with an empty host or "localhost".
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

}  // namespace corvane
