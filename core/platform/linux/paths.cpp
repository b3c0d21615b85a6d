#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

NodeInfo inspect(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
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

std::error_code read_regular_file(const std::filesystem::path& path, std::string& out) {
    // O_NOFOLLOW closes the gap between a caller's link check and this open
    // for the final component; O_NONBLOCK keeps a named pipe from stalling the
    // worker thread in open() before the type check below can refuse it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return last_error();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);

    out.clear();
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return {};
}

std::error_code remove_entry(const std::filesystem::path& path) {
    // unlink() never follows a final link and never removes a folder.
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

}  // namespace corvane::platform
