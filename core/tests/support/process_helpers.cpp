/*
 * Forks a child with pipes as its standard streams, then feeds its input and collects both outputs
 * in one poll loop until they end or the deadline passes. The child is reaped afterwards and its
 * exit or signal becomes the status.
 */
#include "tests/support/process_helpers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace corvane::testing {

Run run_process(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input,
                int timeout_seconds) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of the input's write end, or it would never see end of file
        // on its own standard input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& e : env) {
            if (!e.empty() && e[0] == '-') {
                unsetenv(e.c_str() + 1);
                continue;
            }
            auto eq = e.find('=');
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c"; the 1 replaces an
            // inherited value.
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No PATH search takes place, so the first argument must be a path.
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stream buffers copied from the parent; 127 reports
        // that the program could not be started.
        _exit(127);
    }
    // While the parent held the output write ends, its reads would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed input and drain both outputs together so neither pipe fills up.
    size_t written = 0;
    if (input.empty()) close(in[1]);
    Run run;
    bool in_open = !input.empty(), out_open = true, err_open = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Writing to a child that stopped reading then returns an error instead of killing the test
    // process.
    signal(SIGPIPE, SIG_IGN);
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (in_open) fds.push_back({in[1], POLLOUT, 0});
        if (out_open) fds.push_back({out[0], POLLIN, 0});
        if (err_open) fds.push_back({err[0], POLLIN, 0});
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        // The 200 ms limit brings a silent child back to the deadline check.
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        for (auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in[1]) {
                ssize_t n = write(in[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in[1]);
                    in_open = false;
                }
                continue;
            }
            char buf[65536];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                (p.fd == out[0] ? out_open : err_open) = false;
            } else {
                (p.fd == out[0] ? run.out : run.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    if (in_open) close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A run killed at the deadline by SIGKILL, signal 9, reports 137 and keeps the output read so
    // far.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace corvane::testing
