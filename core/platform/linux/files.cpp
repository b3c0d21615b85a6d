#include "platform/files.hpp"

#include "platform/random.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>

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

// How many files are flushed at once. On ext4 the flush of a file whose
// journal commit has already happened still asks the disk to empty its
// cache, and only flushes that wait together are merged into one: eight at
// a time let the file system and the disk gather them, without crowding the
// machine.
constexpr size_t kFlushThreads = 8;
// Starting the write-back of a small file costs tens of microseconds where
// a disk is behind it (the blocks are allocated and the writes queued); one
// that returns sooner went nowhere.
constexpr auto kInstantWriteback = std::chrono::microseconds(5);

// Staged files keep their descriptor for the flush up to this many in the
// whole process; beyond it (a batch of thousands) a file is reopened by its
// name for its flush, so a large batch does not hold a descriptor more for
// each of its files.
constexpr int kMaxOpenStaged = 256;
std::atomic<int> open_staged{0};

void close_staged(const StagedReplacement& staged) {
    if (staged.fd < 0) return;
    ::close(staged.fd);
    open_staged.fetch_sub(1);
}

// The threads that flush staged files. They start as batches need them, up
// to kFlushThreads, and end after a while without work: an AI reply's files
// come in bursts, and an idle app keeps no threads for them.
class FlushPool {
public:
    static FlushPool& instance() {
        // Never destroyed: a thread waiting for work at exit must not find
        // its pool gone.
        static FlushPool* pool = new FlushPool();
        return *pool;
    }

    // Runs `job` on a pool thread soon. A job may never run (no thread could
    // be started); callers do the work themselves when it has not begun.
    void post(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        const bool start = jobs_.size() > idle_ && threads_ < kFlushThreads;
        if (start) ++threads_;
        lock.unlock();
        cv_.notify_one();
        if (!start) return;
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            lock.lock();
            --threads_;
        }
    }

private:
    // Long enough for the writes that follow a batch (the site's files, the
    // version) to find the threads, short enough that a resting app has
    // none a few seconds later.
    static constexpr auto kIdleLife = std::chrono::seconds(2);

    void run() {
        // Named, so that a look at the process's threads tells them apart.
        ::pthread_setname_np(::pthread_self(), "corvane-flush");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool work = cv_.wait_for(lock, kIdleLife, [&] { return !jobs_.empty(); });
            --idle_;
            if (!work) {
                --threads_;
                return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;
    size_t threads_ = 0;
};

int flush_file(const StagedReplacement& s) {
    if (s.fd >= 0) return ::fdatasync(s.fd) != 0 ? errno : 0;
    const int fd = ::open(s.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fdatasync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

}  // namespace

std::error_code stage_replacement(const std::filesystem::path& path, std::string_view data,
                                  StagedReplacement& staged, int copy_from) {
    const auto temp = temporary_beside(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return last_error();
    auto fail = [&] {
        auto e = last_error();
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    size_t written = 0;
    if (copy_from >= 0) {
        // A file system that cannot copy in the kernel, or a source shorter
        // than expected, leaves the rest to be written from memory below.
        loff_t from = 0;
        while (written < data.size()) {
            ssize_t n = ::copy_file_range(copy_from, &from, fd, nullptr, data.size() - written, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    }
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        written += static_cast<size_t>(n);
    }
    if (open_staged.fetch_add(1) < kMaxOpenStaged) {
        staged = {path, temp, fd};
        return {};
    }
    open_staged.fetch_sub(1);
    if (::close(fd) != 0) {
        auto e = last_error();
        ::unlink(temp.c_str());
        return e;
    }
    staged = {path, temp, -1};
    return {};
}

// What a batch's pool jobs share with it. A job touches a descriptor only
// between `begin` and `end`, and none begins once the batch is closed, so
// the descriptors stay valid for every job that uses them.
struct StagedFlush::State {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<StagedReplacement> files;
    size_t next = 0;      // the next file to flush, once finish has begun
    size_t flushed = 0;   // files whose flush has returned
    int running = 0;      // jobs between begin and end
    bool finishing = false;
    bool closed = false;
    int error = 0;
    // Descriptors whose write-back is still to be started, by one job at a
    // time that takes them as they come.
    std::vector<int> writeback;
    size_t writeback_next = 0;
    bool writeback_posted = false;
    bool writeback_slow = false;  // one of them went to a disk

    bool begin() {
        std::lock_guard lock(mutex);
        if (closed) return false;
        ++running;
        return true;
    }
    void end() {
        std::lock_guard lock(mutex);
        --running;
        done.notify_all();
    }
    // Starts the write-back of every file handed over so far and of those
    // that come while it runs; finish takes over from here.
    void start_writebacks() {
        std::unique_lock lock(mutex);
        while (!finishing && writeback_next < writeback.size()) {
            const int fd = writeback[writeback_next++];
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            const bool slow = std::chrono::steady_clock::now() - start > kInstantWriteback;
            lock.lock();
            writeback_slow = writeback_slow || slow;
        }
        writeback_posted = false;
    }
    // Flushes files until none is left, on whichever thread calls it. No
    // file is added once finish has begun, so `files` stays as it is.
    void drain() {
        std::unique_lock lock(mutex);
        while (next < files.size()) {
            const StagedReplacement& file = files[next++];
            lock.unlock();
            const int e = flush_file(file);
            lock.lock();
            if (e != 0 && error == 0) error = e;
            ++flushed;
        }
        done.notify_all();
    }
    void close() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return running == 0; });
        closed = true;
    }
};

StagedFlush::StagedFlush() : state_(std::make_shared<State>()) {}

StagedFlush::~StagedFlush() { state_->close(); }

void StagedFlush::add(const StagedReplacement& staged) {
    bool post = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->files.push_back(staged);
        if (staged.fd >= 0) {
            state_->writeback.push_back(staged.fd);
            post = !state_->writeback_posted;
            state_->writeback_posted = true;
        }
    }
    // The file's data starts on its way to the disk now, on a pool thread,
    // while the caller writes the next file: the flushes in finish then find
    // most of it written, and the file system's allocations for the whole
    // batch land in one journal commit. One job takes the files as they come,
    // so a batch wakes the pool once or twice rather than once a file.
    if (post)
        FlushPool::instance().post([state = state_] {
            if (!state->begin()) return;
            state->start_writebacks();
            state->end();
        });
}

std::error_code StagedFlush::finish() {
    State& state = *state_;
    size_t count = 0;
    {
        std::lock_guard lock(state.mutex);
        count = state.files.size();
        state.finishing = true;
    }
    // Several flushes wait for the disk together; this thread is one of the
    // flushers, so the batch completes even when no pool thread starts.
    // Where every file's write-back started and none of them took any time
    // (a file system in memory, or flushing turned off), no disk is waited
    // for and the flushes follow on this thread, as waking the pool would
    // cost more than they do.
    bool disk = true;
    {
        std::lock_guard lock(state.mutex);
        disk = state.writeback_next == 0 || state.writeback_next < count || state.writeback_slow;
    }
    if (disk)
        for (size_t i = 1; i < std::min(kFlushThreads, count); ++i)
            FlushPool::instance().post([s = state_] {
                if (!s->begin()) return;
                s->drain();
                s->end();
            });
    state.drain();
    std::unique_lock lock(state.mutex);
    state.done.wait(lock, [&] { return state.flushed == state.files.size() && state.running == 0; });
    state.closed = true;
    if (state.error != 0) return {state.error, std::generic_category()};
    return {};
}

std::error_code flush_staged(const std::vector<StagedReplacement>& staged) {
    if (staged.size() == 1) {
        if (const int e = flush_file(staged.front())) return {e, std::generic_category()};
        return {};
    }
    StagedFlush flush;
    for (const auto& s : staged) flush.add(s);
    return flush.finish();
}

std::error_code commit_staged(const StagedReplacement& staged) {
    close_staged(staged);
    if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
        auto e = last_error();
        ::unlink(staged.temporary.c_str());
        return e;
    }
    return {};
}

void discard_staged(const StagedReplacement& staged) {
    close_staged(staged);
    ::unlink(staged.temporary.c_str());
}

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
