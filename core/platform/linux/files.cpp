#include "platform/files.hpp"

#include "platform/random.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <signal.h>
#include <string>
#include <thread>
#include <atomic>
#include <algorithm>

namespace corvane::platform {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

bool is_temporary_file_name(std::string_view name) { return name.starts_with(kTemporaryFilePrefix); }

bool is_stale_temporary_file(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    if (!is_temporary_file_name(name)) return false;
    const std::string_view rest = std::string_view(name).substr(kTemporaryFilePrefix.size());
    long long pid = 0;
    const auto [end, parse_error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // A name this code did not make is a day's grace away from removal, as
    // any other file of unknown origin would be.
    const bool named_writer = parse_error == std::errc() && end != rest.data() && *end == '-' && pid > 0 &&
                              pid <= std::numeric_limits<pid_t>::max();
    if (named_writer && pid == ::getpid()) return false;
    if (named_writer && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // The writer lives (or its id was taken by another process since): only
    // a day without change makes the file stale, far beyond any save.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    return age > std::chrono::hours(24);
}

std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view data, FileAccess access,
                                      Durability durability) {
    const auto folder = path.parent_path();
    const auto temp =
        folder / (std::string(kTemporaryFilePrefix) + std::to_string(::getpid()) + "-" + random_hex(6));
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    auto fail = [&] {
        auto e = last_error();
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    // The creation mode is narrowed by the umask; an owner-only file is set to
    // exactly 0600 so that a restrictive umask cannot leave the owner unable
    // to read back their own credential.
    if (access == FileAccess::OwnerOnly && ::fchmod(fd, mode) != 0) return fail();
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        written += static_cast<size_t>(n);
    }
    // The data reaches the disk before the name does: after a crash of the
    // system the name shows the old file or the whole new one, never an empty
    // or partial file.
    if (::fsync(fd) != 0) return fail();
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        auto e = last_error();
        ::unlink(temp.c_str());
        return e;
    }
    if (durability == Durability::FileAndFolder) return flush_folder(folder);
    return {};
}

namespace {

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    return path.parent_path() / (std::string(kTemporaryFilePrefix) + std::to_string(::getpid()) + "-" + random_hex(6));
}

// How many files are flushed at once: enough for the file system to gather
// them into one journal commit, few enough not to crowd the machine.
constexpr size_t kFlushThreads = 8;

}  // namespace

std::error_code stage_replacement(const std::filesystem::path& path, std::string_view data,
                                  StagedReplacement& staged) {
    const auto temp = temporary_beside(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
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
    if (::close(fd) != 0) {
        auto e = last_error();
        ::unlink(temp.c_str());
        return e;
    }
    staged = {path, temp};
    return {};
}

namespace {

// Flushes each file on its own, several at a time.
std::error_code flush_each(const std::vector<StagedReplacement>& staged) {
    // Each flush waits for the disk; running several at once lets ext4 and
    // its kin commit them in one journal transaction instead of one each.
    // A file is reopened for its flush (any descriptor of the file flushes
    // its data), so a batch of thousands never holds thousands open.
    std::atomic<size_t> next{0};
    std::atomic<int> first_error{0};
    auto flush_one = [&](size_t i) {
        int fd = ::open(staged[i].temporary.c_str(), O_RDONLY | O_CLOEXEC);
        int error = 0;
        if (fd < 0) {
            error = errno;
        } else {
            if (::fdatasync(fd) != 0) error = errno;
            ::close(fd);
        }
        int expected = 0;
        if (error != 0) first_error.compare_exchange_strong(expected, error);
    };
    auto work = [&] {
        for (size_t i = next++; i < staged.size(); i = next++) flush_one(i);
    };
    // The first flush shows what the disk costs: where it returns at once
    // (a file system in memory, or nothing left to write) the rest follow on
    // this thread, since starting threads on a busy machine would cost more
    // than the flushes themselves.
    const auto start = std::chrono::steady_clock::now();
    if (!staged.empty()) flush_one(next++);
    const bool slow_disk = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1);
    const size_t threads = slow_disk ? std::min(kFlushThreads, staged.size() - 1) : 1;
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    if (int e = first_error.load()) return {e, std::generic_category()};
    return {};
}

// What the system holds in memory waiting for its disks (Dirty and
// Writeback of /proc/meminfo), in bytes; the most there is when unknown.
std::uint64_t bytes_waiting_for_disks() {
    int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::numeric_limits<std::uint64_t>::max();
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::numeric_limits<std::uint64_t>::max();
    const std::string_view info(text, static_cast<size_t>(n));
    std::uint64_t total = 0;
    int found = 0;
    for (std::string_view field : {std::string_view("\nDirty:"), std::string_view("\nWriteback:")}) {
        const size_t at = info.find(field);
        if (at == std::string_view::npos) continue;
        size_t digits = info.find_first_of("0123456789", at + field.size());
        std::uint64_t kilobytes = 0;
        if (digits == std::string_view::npos ||
            std::from_chars(info.data() + digits, info.data() + info.size(), kilobytes).ec != std::errc())
            continue;
        total += kilobytes * 1024;
        ++found;
    }
    return found == 2 ? total : std::numeric_limits<std::uint64_t>::max();
}

// A syncfs writes out everything the file system has waiting, not only the
// batch: beside a dependency install that has just written a hundred
// megabytes it would wait for all of them, where a flush of each file of
// the batch waits for the batch alone. Up to this much waiting data the
// single syncfs is the cheaper one.
constexpr std::uint64_t kSyncfsCeiling = 8 * 1024 * 1024;

}  // namespace

std::error_code flush_staged(const std::vector<StagedReplacement>& staged) {
    if (staged.size() <= 1 || bytes_waiting_for_disks() > kSyncfsCeiling) return flush_each(staged);
    // One syncfs per file system makes every staged file durable in a single
    // journal commit, where a flush per file waits for the disk once each.
    // The files of a batch are nearly always on one file system; one that
    // lies on another (a folder mounted inside the project) gets its own.
    // syncfs reports a failed write-back of any file of that file system
    // since the descriptor was opened, so no failure of the batch is
    // missed, though one may be another file's; the batch is then refused,
    // which loses nothing.
    std::vector<dev_t> done;
    for (const auto& s : staged) {
        int fd = ::open(s.temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return last_error();
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            auto e = last_error();
            ::close(fd);
            return e;
        }
        if (std::find(done.begin(), done.end(), st.st_dev) != done.end()) {
            ::close(fd);
            continue;
        }
        const int rc = ::syncfs(fd);
        const int error = errno;
        ::close(fd);
        // A kernel or file system without syncfs: flush the files one by one.
        if (rc != 0 && (error == ENOSYS || error == EINVAL || error == EOPNOTSUPP)) return flush_each(staged);
        if (rc != 0) return {error, std::generic_category()};
        done.push_back(st.st_dev);
    }
    return {};
}

std::error_code commit_staged(const StagedReplacement& staged) {
    if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
        auto e = last_error();
        ::unlink(staged.temporary.c_str());
        return e;
    }
    return {};
}

void discard_staged(const StagedReplacement& staged) { ::unlink(staged.temporary.c_str()); }

std::error_code flush_folder(const std::filesystem::path& folder) {
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return last_error();
    const int rc = ::fsync(dir);
    auto e = last_error();
    ::close(dir);
    if (rc != 0) return e;
    return {};
}

std::error_code hard_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (::link(target.c_str(), link.c_str()) != 0) return last_error();
    return {};
}

bool is_cross_device(const std::error_code& ec) { return ec == std::errc::cross_device_link; }

bool folder_accepts_writes(const std::filesystem::path& folder) {
    std::filesystem::path at = folder;
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(at.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT || !at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

}  // namespace corvane::platform
