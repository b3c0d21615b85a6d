#include "platform/paths.hpp"

#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor on every return path.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp;
    stamp.kind = S_ISREG(st.st_mode)   ? NodeKind::File
                 : S_ISLNK(st.st_mode) ? NodeKind::Link
                 : S_ISDIR(st.st_mode) ? NodeKind::Directory
                                       : NodeKind::Other;
    stamp.executable = (st.st_mode & S_IXUSR) != 0;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified_seconds = st.st_mtim.tv_sec;
    stamp.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    stamp.changed_seconds = st.st_ctim.tv_sec;
    stamp.changed_nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    return stamp;
}

NodeInfo node_info(const struct stat& st) {
    NodeInfo info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode))
        info.kind = NodeKind::Link;
    else if (S_ISDIR(st.st_mode))
        info.kind = NodeKind::Directory;
    else if (S_ISREG(st.st_mode))
        info.kind = NodeKind::File;
    else
        info.kind = NodeKind::Other;
    return info;
}

}  // namespace

NodeInfo inspect(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return node_info(st);
}

namespace {

// Reads the whole file behind `fd`, opened by the callers below.
std::error_code read_open_file(int fd, std::string& out, const ReadOptions& options) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return FileRefusal::NotRegularFile;
    if (static_cast<std::uint64_t>(st.st_size) > options.max_bytes) return FileRefusal::TooLarge;

    out.clear();
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (static_cast<size_t>(n) > options.max_bytes - out.size()) {
            out.clear();
            return FileRefusal::TooLarge;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return {};
}

int open_for_reading(const std::filesystem::path& path, const ReadOptions& options) {
    // O_NOFOLLOW closes the gap between a caller's link check and this open
    // for the final component; O_NONBLOCK keeps a named pipe from stalling the
    // worker thread in open() before the type check can refuse it.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (options.final_link == FinalLink::Refuse) flags |= O_NOFOLLOW;
    return ::open(path.c_str(), flags);
}

}  // namespace

std::error_code read_regular_file(const std::filesystem::path& path, std::string& out, ReadOptions options) {
    Fd fd(open_for_reading(path, options));
    if (fd.get() < 0) return last_error();
    return read_open_file(fd.get(), out, options);
}

KeptFile::~KeptFile() {
    if (fd_ >= 0) ::close(fd_);
}

FileStamp KeptFile::stamp() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return stamp_of(st);
}

std::error_code read_kept_file(const std::filesystem::path& path, std::string& out, KeptFile& kept,
                               ReadOptions options) {
    const int fd = open_for_reading(path, options);
    if (fd < 0) return last_error();
    if (auto ec = read_open_file(fd, out, options)) {
        ::close(fd);
        return ec;
    }
    if (kept.fd_ >= 0) ::close(kept.fd_);
    kept.fd_ = fd;
    return {};
}

std::error_code remove_entry(const std::filesystem::path& path) {
    // unlink() never follows a final link and never removes a folder.
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::filesystem::path OpenFolder::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opening a link with O_PATH | O_NOFOLLOW | O_DIRECTORY says "not a folder";
// the callers need to know that it was a link.
std::error_code classify_failure(int dirfd, const char* name) {
    const int error = errno;
    struct stat st {};
    if (error == ENOTDIR && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {error, std::generic_category()};
}

}  // namespace

std::error_code open_unlinked_folder(const std::filesystem::path& path, OpenFolder& out) {
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) return classify_failure(AT_FDCWD, path.c_str());
    out = OpenFolder();
    out.fd_ = fd;
    return {};
}

std::error_code open_folder_beneath(const OpenFolder& base, std::string_view relative, bool create_missing,
                                    OpenFolder& out) {
    const std::string rel = relative.empty() ? std::string(".") : std::string(relative);
    if (!create_missing) {
        open_how how{};
        how.flags = kFolderFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const int fd = static_cast<int>(::syscall(SYS_openat2, base.fd_, rel.c_str(), &how, sizeof how));
        if (fd >= 0) {
            out = OpenFolder();
            out.fd_ = fd;
            return {};
        }
        // Older kernels lack openat2 (ENOSYS) or refuse it in a sandbox
        // (EPERM); the walk below does the same one step at a time.
        if (errno != ENOSYS && errno != EPERM) {
            if (errno == ENOTDIR) return classify_failure(base.fd_, rel.c_str());
            return {errno, std::generic_category()};
        }
    }
    int current = ::fcntl(base.fd_, F_DUPFD_CLOEXEC, 0);
    if (current < 0) return {errno, std::generic_category()};
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string name(relative.substr(start, end - start));
        start = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            ::close(current);
            return std::make_error_code(std::errc::permission_denied);
        }
        int next = ::openat(current, name.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && create_missing) {
            if (::mkdirat(current, name.c_str(), 0777) != 0 && errno != EEXIST) {
                const std::error_code e{errno, std::generic_category()};
                ::close(current);
                return e;
            }
            next = ::openat(current, name.c_str(), kFolderFlags);
        }
        if (next < 0) {
            const std::error_code e = classify_failure(current, name.c_str());
            ::close(current);
            return e;
        }
        ::close(current);
        current = next;
    }
    out = OpenFolder();
    out.fd_ = current;
    return {};
}

namespace {

// Lists an open folder through a readable descriptor for it (an open folder
// holds an O_PATH descriptor, which cannot be read), skipping "." and "..".
// `describe(fd, name, entry)` fills in one entry; a folder's own listing says
// when an entry is a folder, and an entry it returns false for (removed
// meanwhile) is left out.
template <typename Entry, typename Describe>
std::error_code list_folder(int folder_fd, std::vector<Entry>& out, Describe describe) {
    const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const std::error_code e = last_error();
        ::close(fd);
        return e;
    }
    std::error_code result;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (d == nullptr) {
            if (errno != 0) result = last_error();
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        Entry entry;
        entry.name = name;
        if (!describe(fd, name, d->d_type == DT_DIR, entry)) continue;
        out.push_back(std::move(entry));
    }
    ::closedir(dir);  // closes fd as well
    return result;
}

}  // namespace

std::error_code read_folder(const OpenFolder& folder, std::vector<FolderEntry>& out) {
    return list_folder(folder.fd_, out, [](int fd, const char* name, bool is_folder, FolderEntry& entry) {
        if (is_folder) {
            // A folder's kind is all its listing needs, and the folder says it.
            entry.info.kind = NodeKind::Directory;
            return true;
        }
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // removed meanwhile
        entry.info = node_info(st);
        return true;
    });
}

FileStamp file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return stamp_of(st);
}

std::error_code read_folder_stamps(const OpenFolder& folder, std::vector<StampedEntry>& out) {
    return list_folder(folder.fd_, out, [](int fd, const char* name, bool is_folder, StampedEntry& entry) {
        if (is_folder) {
            entry.stamp.kind = NodeKind::Directory;
            return true;
        }
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // removed meanwhile
        entry.stamp = stamp_of(st);
        return true;
    });
}

std::error_code open_child_folder(const OpenFolder& parent, const std::string& name, OpenFolder& out) {
    const int fd = ::openat(parent.fd_, name.c_str(), kFolderFlags);
    if (fd < 0) return classify_failure(parent.fd_, name.c_str());
    out = OpenFolder();
    out.fd_ = fd;
    return {};
}

}  // namespace corvane::platform
