#pragma once
// Shared set-up for the process runner and preview server tests: a worker
// pool to run the services on, a Shell that records events, projects made
// from the real starter files, and a look at the real process table.

#include "state/app_state.hpp"
#include "tests/support/recording_shell.hpp"
#include "projects/starter.hpp"
#include "tests/support/file_test_support.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/detached.hpp>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::test_support {

// A workspace with real starter projects and the services' worker pool. The
// pool is declared first so that it outlives the state: preview servers'
// output readers run on it until the servers are gone.
class ProcessSandbox {
public:
    ProcessSandbox() = default;
    ~ProcessSandbox() {
        // Anything a failed test left running is ended with the state.
        state.reset();
        pool.join();
    }

    fs::path project(const std::string& id) const { return state->config.workspace_root / "projects" / id; }

    // A project folder holding the nine starter files (and pnpm's settings).
    fs::path starter_project(const std::string& id) {
        fs::create_directories(project(id));
        auto written = restore_missing_starter_files(project(id));
        if (!written) throw std::runtime_error(written.error().message());
        return project(id);
    }

    // Runs a service call on the pool; its result arrives through the future.
    template <typename T>
    std::future<T> spawn(boost::asio::awaitable<T> task) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        // Results need not be default-constructible, which co_spawn's own
        // completion would ask of them.
        boost::asio::co_spawn(
            pool,
            [promise, task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(task);
                    promise->set_value();
                } else {
                    promise->set_value(co_await std::move(task));
                }
            },
            boost::asio::detached);
        return future;
    }
    template <typename T>
    T run(boost::asio::awaitable<T> task) {
        return spawn(std::move(task)).get();
    }

    boost::asio::thread_pool pool{2};
    TempDir root{"corvane-proc"};
    RecordingShell shell;
    std::shared_ptr<AppState> state = StateBuilder().workspace_with_projects(root.path() / "ws");
};

// ---- The process table --------------------------------------------------------------

struct ProcInfo {
    int pid = 0;
    int ppid = 0;
    int pgrp = 0;
    char state = '?';
    std::string cmdline;
};

inline std::vector<ProcInfo> process_table() {
    std::vector<ProcInfo> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* d = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        ProcInfo info;
        info.pid = static_cast<int>(pid);
        std::istringstream fields(line.substr(close + 1));
        fields >> info.state >> info.ppid >> info.pgrp;
        std::ifstream cmd("/proc/" + std::string(d->d_name) + "/cmdline", std::ios::binary);
        std::getline(cmd, info.cmdline, '\0');
        for (std::string arg; std::getline(cmd, arg, '\0');) info.cmdline += " " + arg;
        out.push_back(info);
    }
    closedir(dir);
    return out;
}

// The live processes of a run: the child, its descendants, and the members
// of every process group one of them leads (zombies do not count).
inline std::vector<ProcInfo> process_tree(int root) {
    const auto table = process_table();
    std::set<int> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : table)
            if (!tree.count(p.pid) && (tree.count(p.ppid) || tree.count(p.pgrp))) grew = tree.insert(p.pid).second;
    }
    std::vector<ProcInfo> out;
    for (const auto& p : table)
        if (tree.count(p.pid) && p.state != 'Z') out.push_back(p);
    return out;
}

inline bool any_alive(const std::vector<int>& pids) {
    std::set<int> wanted(pids.begin(), pids.end());
    for (const auto& p : process_table())
        if (wanted.count(p.pid) && p.state != 'Z') return true;
    return false;
}

// Killed processes take a moment to disappear; this waits for them, with a
// limit so that a process that survives fails the test instead of hanging it.
inline bool gone_within(const std::vector<int>& pids, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (any_alive(pids)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::vector<int> pids_of(const std::vector<ProcInfo>& processes) {
    std::vector<int> out;
    for (const auto& p : processes) out.push_back(p.pid);
    return out;
}

// Polls `condition` until it holds or the limit passes; for waiting on the
// real toolchain, never for measuring it.
template <typename F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline size_t count_lines(const std::string& text) {
    if (text.empty()) return 0;
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace corvane::test_support
