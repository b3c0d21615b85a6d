#include "platform/files.hpp"

#include "platform/random.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view data, FileAccess access) {
    const auto temp = path.parent_path() / ("." + path.filename().string() + "." + random_hex(6) + ".tmp");
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    // The creation mode is narrowed by the umask; an owner-only file is set to
    // exactly 0600 so that a restrictive umask cannot leave the owner unable
    // to read back their own credential.
    if (access == FileAccess::OwnerOnly && ::fchmod(fd, mode) != 0) {
        auto e = last_error();
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    }
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto e = last_error();
            ::close(fd);
            ::unlink(temp.c_str());
            return e;
        }
        written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        auto e = last_error();
        ::unlink(temp.c_str());
        return e;
    }
    return {};
}

std::error_code hard_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (::link(target.c_str(), link.c_str()) != 0) return last_error();
    return {};
}

bool is_cross_device(const std::error_code& ec) { return ec == std::errc::cross_device_link; }

}  // namespace corvane::platform
