// Child processes on Linux. posix_spawn starts the child (no fork of this
// multi-threaded process, so no other thread's state is duplicated), as the
// leader of a new process group so that a group kill ends its whole tree; a
// pidfd tells the Asio executor when it has ended.
#include "process/child.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

asio::awaitable<void> drain(asio::readable_pipe& pipe, OutputStream stream, std::string& sink,
                            const std::function<void(OutputStream, std::string_view)>& on_output) {
    char buffer[4096];
    for (;;) {
        boost::system::error_code ec;
        size_t n = co_await pipe.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (n > 0) {
            sink.append(buffer, n);
            if (on_output) on_output(stream, std::string_view(buffer, n));
        }
        if (ec) co_return;  // end of output, or the pipe broke
    }
}

// Waits for the child to end without blocking a worker and returns its raw
// wait status.
asio::awaitable<int> wait_for_exit(pid_t pid) {
    auto ex = co_await asio::this_coro::executor;
    int status = 0;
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
        pid_t r = ::waitpid(pid, &status, pidfd >= 0 ? 0 : WNOHANG);
        if (r == pid) co_return status;
        if (r < 0 && errno != EINTR) co_return status;
        if (r == 0) {
            timer.expires_after(std::chrono::milliseconds(50));
            boost::system::error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }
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

}  // namespace

asio::awaitable<Result<ChildExit>> run_child(ChildOptions options) {
    auto ex = co_await asio::this_coro::executor;
    int out_fds[2], err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0) co_return CoreError::process(std::strerror(errno));
    if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out_fds[0]);
        ::close(out_fds[1]);
        co_return CoreError::process(std::strerror(e));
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
    if (rc != 0) co_return CoreError::process(std::strerror(rc));
    if (options.on_started) options.on_started(static_cast<int>(pid));

    ChildExit result;
    co_await (drain(out, OutputStream::Stdout, result.out, options.on_output) &&
              drain(err, OutputStream::Stderr, result.err, options.on_output));
    const int status = co_await wait_for_exit(pid);
    // A signal can look like an exit code of the same number, so the wait
    // status decides.
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    else if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    co_return result;
}

void kill_process_tree(int pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace corvane
