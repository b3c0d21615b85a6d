// Child processes on Linux. posix_spawn starts the child (no fork of this
// multi-threaded process, so no other thread's state is duplicated), as the
// leader of a new process group; a pidfd tells the Asio executor when it has
// ended. Process trees are found and ended through /proc.
#include "platform/child.hpp"

#include "base/tasks.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

extern char** environ;

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

std::vector<std::string> child_environment(const std::optional<std::string>& path_value) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (path_value && entry.starts_with("PATH=")) continue;
        env.emplace_back(entry);
    }
    if (path_value) env.push_back("PATH=" + *path_value);
    return env;
}

// Something that happens once and that any number of tasks, on any thread,
// may wait for. A closed channel completes every pending and later receive,
// and the concurrent channel may be closed from any thread.
class OnceEvent {
public:
    explicit OnceEvent(asio::any_io_executor ex) : channel_(std::move(ex)) {}
    void set() { channel_.close(); }
    asio::awaitable<void> wait() { co_await channel_.async_receive(asio::as_tuple(asio::use_awaitable)); }
    asio::awaitable<bool> wait_for(std::chrono::milliseconds limit) {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        auto first = co_await (channel_.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                               timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        co_return first.index() == 0;
    }

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

struct WaitOutcome {
    int status = 0;
    std::optional<std::string> failure;
};

// Waits for the child to end without blocking a worker and returns its raw
// wait status, or why it could not be waited on.
asio::awaitable<WaitOutcome> wait_for_exit(pid_t pid) {
    auto ex = co_await asio::this_coro::executor;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        asio::posix::stream_descriptor descriptor(ex, pidfd);
        boost::system::error_code ec;
        co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                       asio::redirect_error(asio::use_awaitable, ec));
    }
    // Without pidfds (kernels before 5.3) the exit is polled.
    asio::steady_timer timer(ex);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, pidfd >= 0 ? 0 : WNOHANG);
        if (r == pid) co_return WaitOutcome{status, std::nullopt};
        if (r < 0 && errno == EINTR) continue;
        // A failed wait must never pass for an exit with code 0.
        if (r < 0) co_return WaitOutcome{0, std::string(std::strerror(errno))};
        timer.expires_after(std::chrono::milliseconds(50));
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

ChildStatus status_of(const WaitOutcome& outcome) {
    ChildStatus status;
    if (outcome.failure)
        status.wait_failure = outcome.failure;
    else if (WIFSIGNALED(outcome.status))
        status.signal = WTERMSIG(outcome.status);
    else if (WIFEXITED(outcome.status))
        status.code = WEXITSTATUS(outcome.status);
    else
        status.wait_failure = "the process reported an unknown wait status";
    return status;
}

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnResources() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

struct ProcEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    char state = '?';
};

// Reads "pid (comm) state ppid pgrp ..." from /proc/<pid>/stat. The command
// name may itself contain spaces and parentheses, so the fields are read
// after its last closing parenthesis.
std::optional<ProcEntry> read_proc_entry(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcEntry entry;
    entry.pid = pid;
    if (!(fields >> entry.state >> entry.ppid >> entry.pgrp)) return std::nullopt;
    return entry;
}

std::vector<ProcEntry> list_processes() {
    std::vector<ProcEntry> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (auto entry = read_proc_entry(static_cast<pid_t>(pid))) out.push_back(*entry);
    }
    ::closedir(dir);
    return out;
}

asio::awaitable<void> read_output(asio::readable_pipe pipe, OutputStream stream,
                                  std::function<void(OutputStream, std::string_view)> on_output,
                                  std::shared_ptr<ChildProcess::Shared> shared);
asio::awaitable<void> watch_exit(std::shared_ptr<ChildProcess::Shared> shared);

}  // namespace

// What the background tasks and the handle share. `mutex` guards `status`
// and `open_outputs`; the events are set after the value they announce.
struct ChildProcess::Shared {
    explicit Shared(asio::any_io_executor ex) : exited(ex), output_ended(ex) {}
    pid_t pid = 0;
    mutable std::mutex mutex;
    std::optional<ChildStatus> status;
    int open_outputs = 2;
    OnceEvent exited;
    OnceEvent output_ended;
};

namespace {

asio::awaitable<void> read_output(asio::readable_pipe pipe, OutputStream stream,
                                  std::function<void(OutputStream, std::string_view)> on_output,
                                  std::shared_ptr<ChildProcess::Shared> shared) {
    char buffer[4096];
    for (;;) {
        boost::system::error_code ec;
        size_t n = co_await pipe.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (n > 0 && on_output) on_output(stream, std::string_view(buffer, n));
        if (ec) break;  // end of output, or the pipe broke
    }
    bool last = false;
    {
        std::lock_guard lock(shared->mutex);
        last = --shared->open_outputs == 0;
    }
    if (last) shared->output_ended.set();
}

asio::awaitable<void> watch_exit(std::shared_ptr<ChildProcess::Shared> shared) {
    const WaitOutcome outcome = co_await wait_for_exit(shared->pid);
    {
        std::lock_guard lock(shared->mutex);
        shared->status = status_of(outcome);
    }
    shared->exited.set();
}

}  // namespace

ChildProcess::ChildProcess(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

ChildProcess::~ChildProcess() {
    if (!exited()) kill_process_tree(shared_->pid);
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(asio::any_io_executor ex, ChildOptions options) {
    int out_fds[2], err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return CoreError::process(std::strerror(errno));
    if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out_fds[0]);
        ::close(out_fds[1]);
        return CoreError::process(std::strerror(e));
    }
    asio::readable_pipe out(ex, out_fds[0]), err(ex, err_fds[0]);

    SpawnResources spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out_fds[1], 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, err_fds[1], 2);
    // Nothing else of this process (sockets, the database, other children's
    // pipes) may leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&spawn.actions, options.cwd->c_str());
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);

    std::vector<std::string> env = child_environment(options.path_value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program.string();
    std::vector<char*> argv{program.data()};
    for (auto& a : options.args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    ::close(out_fds[1]);
    ::close(err_fds[1]);
    if (rc != 0) return CoreError::process(std::strerror(rc));

    auto shared = std::make_shared<Shared>(ex);
    shared->pid = pid;
    std::unique_ptr<ChildProcess> child(new ChildProcess(shared));
    if (options.on_started) options.on_started(static_cast<int>(pid));
    spawn_detached(ex, read_output(std::move(out), OutputStream::Stdout, options.on_output, shared),
                   "reading a child's standard output");
    spawn_detached(ex, read_output(std::move(err), OutputStream::Stderr, options.on_output, shared),
                   "reading a child's standard error");
    spawn_detached(ex, watch_exit(shared), "watching a child for its exit");
    return child;
}

int ChildProcess::pid() const { return shared_->pid; }

bool ChildProcess::exited() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status.has_value();
}

asio::awaitable<ChildStatus> ChildProcess::wait_exit() {
    co_await shared_->exited.wait();
    std::lock_guard lock(shared_->mutex);
    co_return *shared_->status;
}

asio::awaitable<void> ChildProcess::wait_output_end() { co_await shared_->output_ended.wait(); }

asio::awaitable<bool> ChildProcess::wait_exit_for(std::chrono::milliseconds limit) {
    co_return co_await shared_->exited.wait_for(limit);
}

asio::awaitable<bool> ChildProcess::wait_output_end_for(std::chrono::milliseconds limit) {
    co_return co_await shared_->output_ended.wait_for(limit);
}

std::vector<int> ChildProcess::kill_tree() {
    if (!exited()) return kill_process_tree(shared_->pid);
    // The leader is reaped: its id can only still name its own process group
    // while some member of that group lives, and those are its leftovers.
    if (shared_->pid > 1 && shared_->pid != ::getpgrp()) ::kill(-shared_->pid, SIGKILL);
    return {};
}

asio::awaitable<Result<ChildExit>> run_child(ChildOptions options) {
    auto ex = co_await asio::this_coro::executor;
    // Each stream is appended to by its own reader only; the output-ended
    // event orders the last append before the strings are taken below.
    auto captured = std::make_shared<std::pair<std::string, std::string>>();
    auto forward = std::move(options.on_output);
    options.on_output = [captured, forward](OutputStream stream, std::string_view chunk) {
        (stream == OutputStream::Stdout ? captured->first : captured->second).append(chunk);
        if (forward) forward(stream, chunk);
    };
    auto started = ChildProcess::start(ex, std::move(options));
    if (!started) co_return started.error();
    std::unique_ptr<ChildProcess> child = std::move(started).value();
    co_await child->wait_output_end();
    ChildExit result;
    static_cast<ChildStatus&>(result) = co_await child->wait_exit();
    result.out = std::move(captured->first);
    result.err = std::move(captured->second);
    co_return result;
}

std::vector<int> kill_process_tree(int pid) {
    const pid_t self = ::getpid();
    const pid_t own_group = ::getpgrp();
    // Never this process, its own group, init, or the "every process" ids.
    if (pid <= 1 || pid == self || pid == own_group) return {};
    std::set<pid_t> tree{pid};
    ::kill(-pid, SIGSTOP);
    ::kill(pid, SIGSTOP);
    // Each round stops every process that joined the tree since the last
    // snapshot; a stopped process cannot fork, so the rounds end.
    for (int round = 0; round < 64; ++round) {
        const auto processes = list_processes();
        bool grew = false;
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& p : processes) {
                if (tree.count(p.pid) || p.pid == self || p.pid <= 1 || p.pgrp == own_group) continue;
                // A child of a tree member, or a member of a group that a
                // tree member leads (even after its parent has gone).
                if (tree.count(p.ppid) || tree.count(p.pgrp)) {
                    tree.insert(p.pid);
                    ::kill(p.pid, SIGSTOP);
                    changed = grew = true;
                }
            }
        }
        if (!grew) break;
    }
    for (pid_t member : tree)
        if (member != own_group) ::kill(-member, SIGKILL);  // only succeeds for group leaders
    for (pid_t member : tree) ::kill(member, SIGKILL);
    return {tree.begin(), tree.end()};
}

bool processes_gone(const std::vector<int>& pids) {
    for (int pid : pids) {
        auto entry = read_proc_entry(pid);
        if (entry && entry->state != 'Z' && entry->state != 'X') return false;
    }
    return true;
}

}  // namespace corvane
