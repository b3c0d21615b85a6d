#pragma once
// Shared set-up for the deployment tests: the Vercel CLI stand-in of
// tests/fakes/vercel selected through VERCEL_CLI_PATH, its state folder, a
// worker pool to run the services on, a clock the tests move, and a Shell
// that records the windows and addresses it is asked to open.

#include "state/app_state.hpp"
#include "deploy/vercel.hpp"
#include "tests/support/recording_shell.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test_support {

inline fs::path vercel_stand_in() { return fs::path(CORVANE_SOURCE_ROOT) / "tests" / "fakes" / "vercel"; }

// One invocation of the stand-in: its working folder and its arguments.
struct FakeCall {
    std::string cwd;
    std::vector<std::string> args;
};

inline boost::asio::awaitable<ChildStatus> child_exit(std::shared_ptr<ChildProcess> child) {
    co_return co_await child->wait_exit();
}

class VercelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(fake_state);
        // Both variables are set before any child is started, while the
        // pool's threads are idle.
        ::setenv("CORVANE_FAKE_VERCEL_STATE", fake_state.c_str(), 1);
        use_cli(vercel_stand_in());
        // The operations' clock stands still unless a test moves it, so that
        // an age can be set to the nanosecond.
        tooling.now = [this, base = std::chrono::steady_clock::now()] { return base + clock_offset.load(); };
        tooling.locate_npm = [] { return std::optional<fs::path>(); };
    }
    void TearDown() override {
        // Whatever a test left running is ended with the state; the pool
        // then drops the tasks that still wait for abandoned children.
        state.reset();
        pool.stop();
        pool.join();
        ::unsetenv("CORVANE_FAKE_VERCEL_STATE");
        ::unsetenv("VERCEL_CLI_PATH");
    }

    void use_cli(const fs::path& path) { ::setenv("VERCEL_CLI_PATH", path.c_str(), 1); }

    // Runs a service on the pool and waits for its answer. The answer goes
    // through an optional because results have no empty state of their own.
    template <typename T>
    T run(boost::asio::awaitable<T> task) {
        auto out = std::make_shared<std::optional<T>>();
        boost::asio::co_spawn(pool, store(std::move(task), out), boost::asio::use_future).get();
        return std::move(**out);
    }
    template <typename T>
    static boost::asio::awaitable<void> store(boost::asio::awaitable<T> task, std::shared_ptr<std::optional<T>> out) {
        out->emplace(co_await std::move(task));
    }

    // Waits until the background operation's child has ended.
    void wait_for_operation_end() {
        auto operation = state->vercel_operation.get();
        ASSERT_TRUE(operation) << "no background operation";
        run(child_exit(operation->child));
    }

    void fake(const std::string& name, const std::string& content) { write_text(fake_state / name, content); }

    std::vector<FakeCall> calls() const {
        std::vector<FakeCall> out;
        std::istringstream in(read_text(fake_state / "calls"));
        FakeCall current;
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (!open) {
                current = {line.substr(4), {}};  // "cwd=..."
                open = true;
            } else if (line == "--end--") {
                out.push_back(current);
                open = false;
            } else {
                current.args.push_back(line);
            }
        }
        return out;
    }
    // The argument vectors of the invocations whose first argument is `op`.
    std::vector<std::vector<std::string>> calls_of(const std::string& op) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : calls())
            if (!c.args.empty() && c.args[0] == op) out.push_back(c.args);
        return out;
    }

    TempDir root{"corvane-vercel"};
    fs::path fake_state = root.path() / "fake-state";
    std::atomic<std::chrono::nanoseconds> clock_offset{std::chrono::nanoseconds(0)};
    VercelTooling tooling = VercelTooling::system();
    boost::asio::thread_pool pool{2};
    std::shared_ptr<AppState> state = StateBuilder().workspace_with_projects(root.path() / "ws");
};

}  // namespace corvane::test_support
