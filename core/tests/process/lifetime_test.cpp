// No process outlives the core: the real binary runs a build and a preview
// server (one that also leaves a detached process behind), is then ended in
// each way a core can end, and the process table must hold none of them.
#include "base/error.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/process_helpers.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

// The live processes whose command line contains `token` (zombies excluded).
std::vector<int> processes_with(const std::string& token) {
    std::vector<int> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* d = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(d->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') continue;
        std::ifstream cmd("/proc/" + std::string(d->d_name) + "/cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (text.find(token) != std::string::npos) out.push_back(static_cast<int>(pid));
    }
    closedir(dir);
    return out;
}

bool none_within(const std::string& token, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!processes_with(token).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The core in headless mode, talked to line by line while it runs.
class LiveCore {
public:
    LiveCore(const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 2);
            for (const auto& e : env) {
                if (!e.empty() && e[0] == '-') {
                    unsetenv(e.c_str() + 1);
                    continue;
                }
                const auto eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            execl(CORVANE_BINARY, CORVANE_BINARY, "--headless", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~LiveCore() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void send(const Json& line) {
        const std::string text = line.dump() + "\n";
        signal(SIGPIPE, SIG_IGN);
        if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the core stopped reading");
    }
    void close_input() {
        close(in_);
        in_ = -1;
    }
    // The answer with this id, or null when none came in time.
    Json answer(int id, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                Json j = Json::parse(buffer_.substr(0, nl));
                buffer_.erase(0, nl + 1);
                if (j.contains("id") && j["id"] == id) return j;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Json();
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return Json();
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // The exit status (128 + signal when killed), or -1 when it did not end.
    int wait_exit(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    int pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

struct EndCase {
    const char* name;
    int signal;     // 0: the input ends instead
    bool detached;  // the dev script also leaves a detached process behind
    bool build;     // a build runs too (the end of input waits for commands to answer)
    const char* grace = nullptr;  // CORVANE_HEADLESS_GRACE, when the case sets it
};

class CoreEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(CoreEnd, EveryTreeTheCoreStartedEndsWithIt) {
    const auto& c = GetParam();
    TempDir home("corvane-life");
    const fs::path ws = home.path() / "ws";
    const fs::path site = ws / "projects" / "site";
    const std::string token = "corvane-life-" + std::to_string(::getpid()) + "-" + c.name;
    // Tools that run until they are stopped, each naming the token: a build,
    // a preview server announcing its address, and maybe a detached process
    // in a session of its own whose parent is gone at once.
    std::string dev = "node server.js " + token + "-server";
    if (c.detached) dev = "(setsid node -e 'setInterval(()=>{},1000)' " + token + "-detached &); " + dev;
    write_text(site / "package.json",
               Json({{"name", "site"},
                     {"version", "1.0.0"},
                     {"scripts", {{"dev", dev}, {"build", "node -e 'setInterval(()=>{},1000)' " + token + "-build"}}}})
                   .dump());
    write_text(site / "server.js",
               "console.log('  Local:   http://localhost:' + (process.argv[process.argv.indexOf('--port') + 1] || 5173) + '/');\n"
               "setInterval(() => {}, 1000);\n");
    fs::create_directories(site / "node_modules");
    // A template that counts as installed: no preparation runs beside the test.
    fs::create_directories(ws / "templates" / "starter" / "node_modules" / "vite");

    LiveCore core({"HOME=" + home.path().string(), "CORVANE_WORKSPACE=" + ws.string(), "-XDG_DATA_HOME",
                   "-CORVANE_LOG",
                   c.grace == nullptr ? std::string("-CORVANE_HEADLESS_GRACE") : std::string("CORVANE_HEADLESS_GRACE=") + c.grace});
    core.send({{"id", 1}, {"cmd", "start_dev_server"}, {"args", {{"projectId", "site"}}}});
    Json started = core.answer(1);
    ASSERT_EQ(started["ok"], true) << started.dump();
    if (c.build) core.send({{"id", 2}, {"cmd", "build_project"}, {"args", {{"projectId", "site"}}}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((c.build && processes_with(token + "-build").empty()) ||
           (c.detached && processes_with(token + "-detached").empty())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the build or the detached process did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(processes_with(token + "-server").empty());

    if (c.signal != 0) {
        kill(core.pid(), c.signal);
    } else {
        core.close_input();
    }
    const int status = core.wait_exit(std::chrono::seconds(30));
    EXPECT_EQ(status, c.signal == 0 ? 0 : 128 + c.signal);
    // A build that hangs past the grace period is ended, and its call is
    // answered before the core exits.
    if (c.signal == 0 && c.build) {
        const Json built = core.answer(2, std::chrono::seconds(1));
        EXPECT_EQ(built.value("value", Json()).value("success", true), false) << built.dump();
    }
    EXPECT_TRUE(none_within(token, std::chrono::seconds(15)))
        << "still running after the core ended: " << processes_with(token).size() << " process(es)";
    // Whatever the test's failure, nothing is left behind for the next test.
    for (int pid : processes_with(token)) kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Ways, CoreEnd,
                         ::testing::Values(EndCase{"sigterm", SIGTERM, true, true}, EndCase{"sigint", SIGINT, true, true},
                                           EndCase{"sighup", SIGHUP, true, true},
                                           // Commands still running are answered first, so only the
                                           // preview server is left when the input ends.
                                           EndCase{"end_of_input", 0, true, false},
                                           // A build that never ends: after the grace period its tree is
                                           // ended, its call answered, and the core exits.
                                           EndCase{"end_of_input_hung_build", 0, false, true, "1"},
                                           // A killed core can do nothing itself: its children are told
                                           // by their parent-death signal, and its watchdog ends what
                                           // detached itself (a process in a session of its own).
                                           EndCase{"sigkill", SIGKILL, false, true},
                                           EndCase{"sigkill_detached", SIGKILL, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopping a preview server also ends what its script detached: the core is
// the subreaper of its descendants, so the detached process is still found.
TEST(CoreLifetime, StoppingAPreviewEndsWhatItsScriptDetached) {
    TempDir home("corvane-life");
    const fs::path ws = home.path() / "ws";
    const fs::path site = ws / "projects" / "site";
    const std::string token = "corvane-life-" + std::to_string(::getpid()) + "-stop";
    write_text(site / "package.json",
               Json({{"name", "site"},
                     {"version", "1.0.0"},
                     {"scripts",
                      {{"dev", "(setsid node -e 'setInterval(()=>{},1000)' " + token + "-detached &); node server.js"}}}})
                   .dump());
    write_text(site / "server.js", "console.log('http://localhost:5173/');\nsetInterval(() => {}, 1000);\n");
    fs::create_directories(site / "node_modules");
    fs::create_directories(ws / "templates" / "starter" / "node_modules" / "vite");

    LiveCore core({"HOME=" + home.path().string(), "CORVANE_WORKSPACE=" + ws.string(), "-XDG_DATA_HOME",
                   "-CORVANE_LOG"});
    core.send({{"id", 1}, {"cmd", "start_dev_server"}, {"args", {{"projectId", "site"}}}});
    ASSERT_EQ(core.answer(1)["ok"], true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (processes_with(token + "-detached").empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the detached process did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    core.send({{"id", 2}, {"cmd", "stop_dev_server"}, {"args", {{"projectId", "site"}}}});
    EXPECT_EQ(core.answer(2).dump(), R"({"id":2,"ok":true,"value":null})");
    EXPECT_TRUE(none_within(token, std::chrono::seconds(10))) << "the detached process outlived its preview";
    for (int pid : processes_with(token)) kill(pid, SIGKILL);
    core.close_input();
    EXPECT_EQ(core.wait_exit(std::chrono::seconds(30)), 0);
}

}  // namespace
