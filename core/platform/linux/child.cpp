// Child processes on Linux. A clone that shares this process's memory until
// the child executes (what posix_spawn does inside, so no other thread's
// state is duplicated) starts the child as the leader of a new process group
// with a parent-death signal; a pidfd tells the Asio executor when it has
// ended. Process trees are found and ended through /proc.
#include "platform/child.hpp"

#include "base/tasks.hpp"
#include "platform/process_env.hpp"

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
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <atomic>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Every child carries a mark of its own in its environment, which its
// descendants inherit. A descendant that detaches itself (a new session, its
// parent gone) is re-parented to this process, the subreaper, and the mark
// tells which child's tree it came from.
constexpr std::string_view kTreeMarkName = "CORVANE_TREE=";

std::string new_tree_mark() {
    static std::atomic<unsigned long> next{1};
    return std::to_string(::getpid()) + "." + std::to_string(next++);
}

std::vector<std::string> child_environment(const std::optional<std::string>& path_value, const std::string& mark) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (path_value && entry.starts_with("PATH=")) continue;
        if (entry.starts_with(kTreeMarkName)) continue;
        env.emplace_back(entry);
    }
    if (path_value) env.push_back("PATH=" + *path_value);
    env.push_back(std::string(kTreeMarkName) + mark);
    return env;
}

// The tree mark in a process's environment, or empty when it has none or
// cannot be read.
std::string tree_mark_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.starts_with(kTreeMarkName)) return entry.substr(kTreeMarkName.size());
    return {};
}

// The children this process started and has not yet reaped. Guarded by
// `children_mutex`, which is also held while a child is started and while
// orphans are reaped, so an orphan reaper never takes a child's exit status
// from the task waiting for it.
std::mutex children_mutex;
std::set<pid_t> started_children;

// Set once this process has made itself the subreaper of its descendants;
// before that no orphan is ever re-parented here, so none needs reaping.
std::atomic<bool> in_charge{false};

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
        if (r == pid) {
            std::lock_guard lock(children_mutex);
            started_children.erase(pid);
            co_return WaitOutcome{status, std::nullopt};
        }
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

// What the starting child needs, prepared before the clone: the child
// shares this memory until it executes, so it may only make system calls,
// never allocate or take a lock.
struct SpawnPlan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* cwd = nullptr;  // null: stay in this process's folder
    int out_fd = -1;
    int err_fd = -1;
    pid_t parent = 0;
    // The errno of the step that failed in the child, written before it exits.
    volatile int error = 0;
};

[[noreturn]] void spawn_failed(SpawnPlan& plan) {
    plan.error = errno;
    _exit(127);
}

int spawn_entry(void* argument) {
    SpawnPlan& plan = *static_cast<SpawnPlan*>(argument);
    // Every signal is blocked here (the parent blocked them around the
    // clone), so no handler of this process can run in the child. Caught
    // signals go back to their defaults before they are unblocked, and so
    // does SIGPIPE, which tools expect to end them.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (sig == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            ::sigaction(sig, &defaults, nullptr);
    }
    if (::setpgid(0, 0) != 0) spawn_failed(plan);
    // Should this process die without ending its children (a SIGKILL), the
    // child is told to end too. SIGTERM rather than SIGKILL: a package
    // manager passes it on to the script it runs, so the whole tree ends.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) spawn_failed(plan);
    if (::getppid() != plan.parent) _exit(127);  // the parent died before the signal was set
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0) spawn_failed(plan);
    if (::dup2(plan.out_fd, 1) < 0 || ::dup2(plan.err_fd, 2) < 0) spawn_failed(plan);
    // Nothing else of this process (sockets, the database, other children's
    // pipes) may leak into the child.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    if (plan.cwd && ::chdir(plan.cwd) != 0) spawn_failed(plan);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    spawn_failed(plan);
}

// Starts the child described by `plan`; returns its process id, or the
// negated errno of the failure (of the clone or of any step in the child).
pid_t spawn_child(SpawnPlan& plan) {
    constexpr size_t kStackSize = 128 * 1024;
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -errno;
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // CLONE_VFORK: this thread waits until the child has executed or
    // exited, so the stack and the plan stay valid while it uses them.
    const pid_t pid = ::clone(spawn_entry, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &plan);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStackSize);
    if (pid < 0) return -clone_error;
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -plan.error;
    }
    return pid;
}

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
std::vector<int> kill_tree_of(pid_t root, const std::string& mark);

}  // namespace

// What the background tasks and the handle share. `mutex` guards `status`
// and `open_outputs`; the events are set after the value they announce.
struct ChildProcess::Shared {
    explicit Shared(asio::any_io_executor ex) : exited(ex), output_ended(ex) {}
    pid_t pid = 0;
    std::string mark;  // the tree mark in the child's environment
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

    const std::string mark = new_tree_mark();
    std::vector<std::string> env = child_environment(options.path_value, mark);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program.string();
    std::vector<char*> argv{program.data()};
    for (auto& a : options.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = options.cwd ? options.cwd->string() : std::string();

    SpawnPlan plan;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = options.cwd ? cwd.c_str() : nullptr;
    plan.out_fd = out_fds[1];
    plan.err_fd = err_fds[1];
    plan.parent = ::getpid();
    pid_t pid = 0;
    {
        std::lock_guard lock(children_mutex);
        pid = spawn_child(plan);
        if (pid > 0) started_children.insert(pid);
    }
    ::close(out_fds[1]);
    ::close(err_fds[1]);
    if (pid < 0) return CoreError::process(std::strerror(-pid));

    auto shared = std::make_shared<Shared>(ex);
    shared->pid = pid;
    shared->mark = mark;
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
    if (!exited()) return kill_tree_of(shared_->pid, shared_->mark);
    // The leader is reaped: its id can only still name its own process group
    // while some member of that group lives, and those are its leftovers.
    if (shared_->pid > 1 && shared_->pid != ::getpgrp()) ::kill(-shared_->pid, SIGKILL);
    // Detached leftovers were adopted by this process and carry the mark.
    return kill_tree_of(0, shared_->mark);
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

namespace {

// Reaps descendants that were re-parented to this process and have since
// ended; started children are left to the task that waits for each.
void reap_orphans() {
    if (!in_charge) return;
    const pid_t self = ::getpid();
    std::lock_guard lock(children_mutex);
    for (const auto& p : list_processes())
        if (p.ppid == self && p.state == 'Z' && !started_children.count(p.pid)) ::waitpid(p.pid, nullptr, WNOHANG);
}

// Ends a tree as taskkill /T /F does, see kill_process_tree. `root` is a
// running child or 0 when only the mark is known (the child has exited);
// `mark` adds the re-parented orphans that carry it.
std::vector<int> kill_tree_of(pid_t root, const std::string& mark) {
    const pid_t self = ::getpid();
    const pid_t own_group = ::getpgrp();
    // Never this process, its own group, init, or the "every process" ids.
    if (root != 0 && (root <= 1 || root == self || root == own_group)) return {};
    std::set<pid_t> tree;
    if (root != 0) {
        tree.insert(root);
        ::kill(-root, SIGSTOP);
        ::kill(root, SIGSTOP);
    }
    // Orphans of this tree that detached themselves hang directly below this
    // process (the subreaper); their mark says where they came from.
    std::set<pid_t> other_children;
    {
        std::lock_guard lock(children_mutex);
        other_children = started_children;
    }
    auto is_detached_member = [&](const ProcEntry& p) {
        return !mark.empty() && p.ppid == self && !other_children.count(p.pid) && tree_mark_of(p.pid) == mark;
    };
    // Each round stops every process that joined the tree since the last
    // snapshot; a stopped process cannot fork, so the rounds end.
    for (int round = 0; round < 64; ++round) {
        const auto processes = list_processes();
        bool grew = false;
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& p : processes) {
                if (tree.count(p.pid) || p.pid == self || p.pid <= 1 || p.pgrp == own_group) continue;
                // A child of a tree member, a member of a group that a tree
                // member leads (even after its parent has gone), or a
                // detached descendant.
                if (tree.count(p.ppid) || tree.count(p.pgrp) || is_detached_member(p)) {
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
    reap_orphans();
    return {tree.begin(), tree.end()};
}

int signal_pipe[2] = {-1, -1};

// The watchdog: a small process forked at start, while this process still
// has a single thread, that outlives it on purpose. It waits for the end of
// a pipe whose only writer is this process, which comes however this
// process ends (a crash, SIGKILL, the out-of-memory killer), and then kills
// every process carrying one of this process's tree marks, wherever they
// were re-parented. The parent-death signal reaches only direct children,
// and without this process no subreaper is left to find the rest.
void fork_watchdog() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t core = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid > 0) {
        // The write end stays open, unwritten, for the life of this process;
        // close-on-exec keeps it out of every child.
        ::close(fds[0]);
        return;
    }
    // In the watchdog. It holds none of the core's files (a reader of the
    // core's output must see its end when the core ends) and leaves the
    // core's session, so a terminal's signals for the core do not reach it.
    ::dup2(fds[0], 3);
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    ::close_range(4, ~0U, 0);
    ::setsid();
    ::prctl(PR_SET_NAME, "corvane-watch");
    char byte = 0;
    while (::read(3, &byte, 1) < 0 && errno == EINTR) {
    }
    const std::string own_marks = std::to_string(core) + ".";
    const pid_t self = ::getpid();
    // Rounds until none is left, so that what a dying member forked last is
    // found too; bounded, so the watchdog itself always ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool found = false;
        for (const auto& p : list_processes()) {
            if (p.pid == self || p.pid <= 1 || p.state == 'Z') continue;
            if (!tree_mark_of(p.pid).starts_with(own_marks)) continue;
            ::kill(p.pid, SIGKILL);
            found = true;
        }
        if (!found) break;
        ::usleep(20'000);
    }
    ::_exit(0);
}

std::atomic<bool> watchdog_started{false};

void on_termination_signal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void start_watchdog() {
    if (watchdog_started.exchange(true)) return;
    fork_watchdog();
}

std::vector<int> kill_process_tree(int pid) {
    // The mark is read before anything is stopped; a process that is not a
    // child of this one has none that counts.
    return kill_tree_of(pid, tree_mark_of(pid));
}

void take_charge_of_children() {
    if (in_charge.exchange(true)) return;
    // Descendants whose parents die are re-parented to this process instead
    // of init, so a detached one stays findable and can be ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    start_watchdog();
    // The handler only writes the signal's number to a pipe; a thread does
    // the work. Handlers, unlike a blocked signal mask, are not inherited by
    // the programs that children execute.
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        unsigned char byte = 0;
        while (::read(signal_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        end_all_children(std::chrono::seconds(3));
        platform::exit_now(128 + byte);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    // Interrupted calls resume: the thread above alone decides how the
    // process ends, so the headless loop must not take a signal for the end
    // of its input and exit first.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

void end_all_children(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const pid_t self = ::getpid();
    std::set<pid_t> roots;
    {
        std::lock_guard lock(children_mutex);
        roots = started_children;
    }
    // Detached descendants that the subreaper adopted are ended as trees of
    // their own. Only those carrying a tree mark came from our children: the
    // web view's own helper processes are children of this process too, and
    // killing them would lose what they have not yet written, such as the
    // page's local storage; they end by themselves when this process exits.
    for (const auto& p : list_processes())
        if (p.ppid == self && p.state != 'Z' && !tree_mark_of(p.pid).empty()) roots.insert(p.pid);
    std::vector<int> signalled;
    for (pid_t root : roots) {
        auto ended = kill_tree_of(root, tree_mark_of(root));
        signalled.insert(signalled.end(), ended.begin(), ended.end());
    }
    while (!processes_gone(signalled) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

// True while any thread of the process runs. When a multi-threaded program
// such as Node.js ends, its main thread becomes a zombie first while the
// other threads are still tearing down and still hold its sockets; the
// process has only gone once every thread has.
bool any_thread_alive(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) {
        auto entry = read_proc_entry(pid);
        return entry && entry->state != 'Z' && entry->state != 'X';
    }
    bool alive = false;
    while (dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + d->d_name + "/stat");
        std::string line;
        if (!in || !std::getline(in, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    ::closedir(dir);
    return alive;
}

}  // namespace

bool processes_gone(const std::vector<int>& pids) {
    for (int pid : pids)
        if (any_thread_alive(pid)) return false;
    return true;
}

}  // namespace corvane
