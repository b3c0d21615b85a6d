// The preview server: the address hook and arguments as tables, then the real
// vite dev server started through the real pnpm and npm on the starter
// project, replaced, stopped and failing.
#include "projects/install_build.hpp"
#include "projects/preview.hpp"

#include "base/text.hpp"
#include "commands/registry.hpp"
#include "tests/support/process_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>

using namespace corvane;
using namespace corvane::test_support;

namespace {

// ---- Tables ---------------------------------------------------------------------------------

TEST(PreviewAddress, TheFirstLocalAddressWithoutTrailingSlashes) {
    struct Case {
        const char* name;
        std::string chunk;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"vite's line", "  \xE2\x9E\x9C  Local:   http://localhost:5173/\n", "http://localhost:5173"},
        {"several slashes", "http://127.0.0.1:4000///", "http://127.0.0.1:4000"},
        {"network address first", "Network: http://192.168.1.9:5173/\nLocal: http://localhost:5173/\n",
         "http://localhost:5173"},
        {"stops at a quote", R"({"url":"http://localhost:3000/app/"})", "http://localhost:3000/app"},
        {"stops at a tab", "http://localhost:8080\tready", "http://localhost:8080"},
        {"only https", "https://localhost:5173/", std::nullopt},
        {"only other hosts", "http://example.com/ and http://10.0.0.2:5173/", std::nullopt},
        {"no address", "VITE v5.4.21  ready in 300 ms\n", std::nullopt},
        {"host in the path counts", "http://proxy.test/localhost", "http://proxy.test/localhost"},
    };
    for (const auto& c : cases) EXPECT_EQ(find_local_address(c.chunk), c.address) << c.name;
}

TEST(PreviewArguments, OnlyPnpmGoesWithoutTheSeparator) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(dev_server_arguments("pnpm", 41234), (Args{"run", "dev", "--port", "41234", "--strictPort"}));
    EXPECT_EQ(dev_server_arguments("npm", 41234), (Args{"run", "dev", "--", "--port", "41234", "--strictPort"}));
    EXPECT_EQ(dev_server_arguments("yarn", 80), (Args{"run", "dev", "--", "--port", "80", "--strictPort"}));
}

TEST(PreviewState, AbsentMembersAreLeftOutAndTheOrderIsFixed) {
    DevServerState bare;
    bare.package_manager = "npm";
    EXPECT_EQ(bare.to_json().dump(), R"({"running":false,"packageManager":"npm","logs":[]})");
    DevServerState full{.package_manager = "pnpm", .logs = {}, .url = "http://localhost:5", .pid = 7, .port = 5, .running = true};
    EXPECT_EQ(full.to_json().dump(),
              R"({"running":true,"port":5,"url":"http://localhost:5","pid":7,"packageManager":"pnpm","logs":[]})");
}

// The early-exit message keeps the newest line first, but an error's own
// continuation lines stay in their order below it, so a trace reads down.
TEST(PreviewEarlyExit, NewestFirstWithEachErrorReadingDown) {
    using Lines = std::deque<std::string>;
    const std::string head = "The preview server exited before it was ready";
    struct Case {
        const char* name;
        Lines kept;
        std::string want;
    };
    Lines many;
    for (int i = 1; i <= 20; ++i) many.push_back("line " + std::to_string(i));
    const std::vector<Case> cases = {
        {"nothing printed", {}, head + "."},
        {"plain lines reversed", {"a", "b", "c"}, head + "\n\nc\nb\na."},
        {"a stack trace stays in order",
         {"> vite --port 1", "file:///p/vite.config.js:2", "SyntaxError: Unexpected token ','",
          "    at compileSourceTextModule (node:internal/modules/esm/utils:340:16)",
          "    at ModuleLoader.moduleStrategy (node:internal/modules/esm/translators:146:18)", "Node.js v20.20.2",
          " ELIFECYCLE  Command failed with exit code 1."},
         head +
             "\n\n ELIFECYCLE  Command failed with exit code 1.\nNode.js v20.20.2\nSyntaxError: Unexpected token ','\n"
             "    at compileSourceTextModule (node:internal/modules/esm/utils:340:16)\n"
             "    at ModuleLoader.moduleStrategy (node:internal/modules/esm/translators:146:18)\n"
             "file:///p/vite.config.js:2\n> vite --port 1."},
        {"only the last twelve lines", many,
         head + "\n\nline 20\nline 19\nline 18\nline 17\nline 16\nline 15\nline 14\nline 13\nline 12\nline 11\nline "
                "10\nline 9."},
        {"a tail that starts inside a trace keeps its first lines together", {"Error: x", "\tat a", "\tat b"},
         head + "\n\nError: x\n\tat a\n\tat b."},
    };
    for (const auto& c : cases) EXPECT_EQ(early_exit_message(c.kept), c.want) << c.name;
}

// ---- The real dev server --------------------------------------------------------------------

// Fetches "/" from the server behind `url`'s port on every address localhost
// has, and returns the first answer; empty when nothing accepts.
std::string fetch_root(uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    boost::system::error_code ec;
    auto endpoints = resolver.resolve("localhost", std::to_string(port), ec);
    if (ec) return "";
    for (const auto& endpoint : endpoints) {
        boost::asio::ip::tcp::socket socket(io);
        socket.connect(endpoint, ec);
        if (ec) continue;
        const std::string request = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(request), ec);
        std::string response;
        boost::asio::read(socket, boost::asio::dynamic_buffer(response), ec);
        if (!response.empty()) return response;
    }
    return "";
}

class DevServer : public ::testing::Test {
protected:
    // One installed starter project for the whole suite: pnpm's store makes
    // the install quick, and the tests only read it.
    static void SetUpTestSuite() {
        installed_ = new ProcessSandbox;
        installed_->starter_project("site");
        auto r = installed_->run(install_dependencies(installed_->state, installed_->shell, "site"));
        if (!r) install_error_ = r.error().message();
    }
    static void TearDownTestSuite() {
        delete installed_;
        installed_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_error_, "") << "the starter could not be installed"; }
    void TearDown() override {
        // No test may leave a server behind, even when it failed half-way.
        for (const auto& [id, server] : box.state->preview_servers.get()) box.run(stop_dev_server(box.state, id));
    }

    // A project of this test's own that uses the suite's installed modules.
    fs::path installed_project(const std::string& id) {
        const fs::path folder = box.starter_project(id);
        fs::create_directory_symlink(installed_->project("site") / "node_modules", folder / "node_modules");
        return folder;
    }
    Result<Json> start(const std::string& id, PreviewTiming timing = {}) {
        return box.run(start_dev_server(box.state, box.shell, id, timing));
    }

    static inline ProcessSandbox* installed_ = nullptr;
    static inline std::string install_error_;
    ProcessSandbox box;
};

TEST_F(DevServer, RealViteStartsAnswersAndStopsLeavingNothingBehind) {
    installed_project("site");
    auto started = start("site");
    ASSERT_TRUE(started) << started.error().message();
    const uint16_t port = (*started)["port"];
    const std::string url = (*started)["url"];
    const int pid = (*started)["pid"];
    EXPECT_EQ(started->dump(), Json({{"port", port}, {"url", "http://localhost:" + std::to_string(port)},
                                     {"pid", pid}, {"packageManager", "pnpm"}})
                                   .dump());
    EXPECT_FALSE(url.ends_with("/"));
    EXPECT_NE(fetch_root(port).find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(box.shell.stream_text("site", "stdout").find(url + "/"), std::string::npos);

    // The state carries the server's last lines, the address among them.
    Json state = get_dev_server_state(*box.state, "site");
    const Json logs = state["logs"];
    state["logs"] = Json::array();
    EXPECT_EQ(state.dump(), Json({{"running", true}, {"port", port}, {"url", url}, {"pid", pid},
                                  {"packageManager", "pnpm"}, {"logs", Json::array()}})
                                .dump());
    EXPECT_NE(logs.dump().find("Local:   " + url + "/"), std::string::npos) << logs;
    const auto tree = process_tree(pid);
    ASSERT_GE(tree.size(), 2u);

    box.run(stop_dev_server(box.state, "site"));
    EXPECT_TRUE(get_dev_server_state(*box.state, "site").is_null());
    // The stop waited for the whole tree: the port is free at once.
    EXPECT_FALSE(any_alive(pids_of(tree)));
    EXPECT_EQ(fetch_root(port), "");
    // Stopping again, or a project that never had a server, is nothing to do.
    box.run(stop_dev_server(box.state, "site"));
    box.run(stop_dev_server(box.state, "never-started"));
}

// Node's main thread ends before its other threads have let go of the
// socket; the stop waits for every thread, so the port refuses at once.
TEST_F(DevServer, AStoppedServersPortRefusesAtOnceTenTimesInARow) {
    installed_project("site");
    for (int round = 1; round <= 10; ++round) {
        auto started = start("site");
        ASSERT_TRUE(started) << "round " << round << ": " << started.error().message();
        const uint16_t port = (*started)["port"];
        box.run(stop_dev_server(box.state, "site"));
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        EXPECT_TRUE(ec) << "round " << round << ": port " << port << " still accepted a connection";
        boost::asio::ip::tcp::socket socket6(io);
        socket6.connect({boost::asio::ip::make_address("::1"), port}, ec);
        EXPECT_TRUE(ec) << "round " << round << ": port " << port << " still accepted a connection on ::1";
    }
}

TEST_F(DevServer, StartingTwiceLeavesOneServer) {
    installed_project("site");
    auto first = start("site");
    ASSERT_TRUE(first) << first.error().message();
    const auto first_tree = process_tree((*first)["pid"]);
    auto second = start("site");
    ASSERT_TRUE(second) << second.error().message();

    EXPECT_TRUE(gone_within(pids_of(first_tree)));
    EXPECT_EQ(fetch_root((*first)["port"]), "");
    EXPECT_NE(fetch_root((*second)["port"]), "");
    const auto servers = box.state->preview_servers.get();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(get_dev_server_state(*box.state, "site")["pid"], (*second)["pid"]);
}

TEST_F(DevServer, NpmPassesThePortAfterTheSeparator) {
    const fs::path folder = box.starter_project("site");
    // npm's lock file makes npm the manager; npm needs its own node_modules.
    write_text(folder / "package-lock.json",
               R"({"name":"landing-page","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{}})");
    auto installed = box.run(install_dependencies(box.state, box.shell, "site"));
    ASSERT_TRUE(installed) << installed.error().message();
    auto started = start("site");
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ((*started)["packageManager"], "npm");
    // Without "--" npm would keep the port for itself and vite would use 5173.
    EXPECT_EQ((*started)["url"], "http://localhost:" + std::to_string((*started)["port"].get<int>()));
    EXPECT_NE(fetch_root((*started)["port"]), "");
}

TEST_F(DevServer, AServerThatExitsAtOnceQuotesItsLastLinesNewestFirst) {
    const fs::path folder = installed_project("site");
    write_text(folder / "vite.config.js", "export default {\n  plugins: [,\n");  // a syntax error

    auto started = start("site");
    ASSERT_FALSE(started) << started->dump();
    EXPECT_EQ(started.error().kind(), ErrorKind::Process);
    const std::string& message = started.error().message();
    const std::string head = "The preview server exited before it was ready\n\n";
    ASSERT_EQ(message.rfind(head, 0), 0u) << message;
    ASSERT_TRUE(message.ends_with(".")) << message;

    // The quoted lines are the output's last non-blank lines, reversed.
    std::vector<std::string> printed;
    std::istringstream all(box.shell.stream_text("site", "stdout") + "\n" + box.shell.stream_text("site", "stderr"));
    for (std::string line; std::getline(all, line);)
        if (!trim(line).empty()) printed.push_back(line);
    std::istringstream quoted(message.substr(head.size(), message.size() - head.size() - 1));
    std::vector<std::string> lines;
    for (std::string line; std::getline(quoted, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 12u);
    EXPECT_NE(std::find(printed.begin(), printed.end(), lines.front()), printed.end()) << lines.front();
    EXPECT_NE(message.find("vite.config.js"), std::string::npos) << message;

    EXPECT_TRUE(get_dev_server_state(*box.state, "site").is_null());
    EXPECT_TRUE(box.state->preview_servers.get().empty());
}

TEST_F(DevServer, ASilentServerTimesOutAndIsEndedWithItsWholeTree) {
    const fs::path folder = box.starter_project("quiet");
    fs::create_directories(folder / "node_modules");
    // The script runs in a process group of pnpm's making, below the child,
    // and starts a helper in a session of its own; both ignore polite
    // signals. Only ending the tree by its parent links reaches the helper.
    write_text(folder / "package.json", R"({"name":"quiet","private":true,"scripts":{"dev":"node quiet.js"}})");
    const std::string stubborn = "for (const s of ['SIGTERM', 'SIGHUP', 'SIGINT']) process.on(s, () => {});\n"
                                 "setInterval(() => {}, 1000);\n";
    write_text(folder / "quiet-helper.js", stubborn);
    write_text(folder / "quiet.js",
               "require('child_process').spawn(process.execPath, ['quiet-helper.js'], {detached: true, stdio: 'ignore'});\n" +
                   stubborn);

    // Only the two node processes, not the shell pnpm runs the script with.
    auto is_quiet_node = [](const ProcInfo& p) {
        const bool node = p.cmdline.starts_with("node ") || p.cmdline.find("/node ") != std::string::npos;
        return node && (p.cmdline.find(" quiet.js") != std::string::npos ||
                        p.cmdline.find(" quiet-helper.js") != std::string::npos);
    };
    std::vector<int> seen;
    std::string seen_commands;
    const PreviewTiming short_wait{.ready_limit = std::chrono::seconds(3)};
    auto pending = box.spawn(start_dev_server(box.state, box.shell, "quiet", short_wait));
    // Remember every process of the server while it waits.
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        for (const auto& table = process_table(); const auto& p : table)
            if (is_quiet_node(p) &&
                std::find(seen.begin(), seen.end(), p.pid) == seen.end()) {
                seen.push_back(p.pid);
                seen_commands += p.cmdline + "\n";
            }
    auto started = pending.get();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().to_json().dump(),
              CoreError::process("The preview server did not start listening in time. Check the build log for errors.")
                  .to_json()
                  .dump());
    const bool gone = gone_within(seen);
    if (!gone)
        for (int pid : seen) ::kill(pid, SIGKILL);  // leave nothing behind for the next test
    EXPECT_EQ(seen.size(), 2u) << seen_commands;  // the script and its helper
    EXPECT_TRUE(gone);
    EXPECT_TRUE(get_dev_server_state(*box.state, "quiet").is_null());
}

TEST_F(DevServer, StartErrors) {
    box.starter_project("bare");
    struct Case {
        const char* name;
        std::string id;
        CoreError expected;
    };
    const std::vector<Case> cases = {
        {"unknown project", "nope", CoreError::not_found("The project \u201Cnope\u201D does not exist.")},
        {"bad id", "a/b", CoreError::validation("That project id contains characters that are not allowed.")},
        {"no dependencies", "bare",
         CoreError::process("Dependencies are not installed yet. Run \u201CInstall dependencies\u201D first.")},
    };
    for (const auto& c : cases) {
        auto started = start(c.id);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().to_json().dump(), c.expected.to_json().dump()) << c.name;
    }
    EXPECT_TRUE(box.state->preview_servers.get().empty());
}

// A server script that prints its local address only once the file `go`
// exists, and exits with a last line once the file `die` exists: the tests
// decide when the server becomes ready and when it crashes.
fs::path scripted_server(ProcessSandbox& box, const std::string& id) {
    const fs::path folder = box.starter_project(id);
    fs::create_directories(folder / "node_modules");
    write_text(folder / "package.json", R"({"name":")" + id + R"(","private":true,"scripts":{"dev":"node server.js"}})");
    write_text(folder / "server.js",
               "const fs = require('fs');\n"
               "const port = process.argv[process.argv.indexOf('--port') + 1];\n"
               "console.log('waiting for go');\n"
               "let announced = false;\n"
               "setInterval(() => {\n"
               "  if (!announced && fs.existsSync('go')) { announced = true; console.log(`  Local: http://localhost:${port}/`); }\n"
               "  if (fs.existsSync('die')) { console.error('crashed: out of coffee'); process.exit(3); }\n"
               "}, 20);\n");
    return folder;
}

// A stop (or a deletion) that comes while a start still waits for its
// server ends that start: the server never registers and nothing of it
// keeps running, even if it becomes ready afterwards.
TEST_F(DevServer, AStopDuringTheStartEndsTheStart) {
    for (const char* how : {"stop_dev_server", "delete_project"}) {
        SCOPED_TRACE(how);
        const std::string id = std::string("slow-") + how;
        const fs::path folder = scripted_server(box, id);
        auto pending = box.spawn(start_dev_server(box.state, box.shell, id));
        // The server is running (it said so) but has not announced an address.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (box.shell.stream_text(id, "stdout").find("waiting for go") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(box.shell.stream_text(id, "stdout").find("waiting for go"), std::string::npos);
        std::vector<int> server;
        for (const auto& p : process_table())
            if (p.cmdline.find("server.js") != std::string::npos && p.state != 'Z') server.push_back(p.pid);
        ASSERT_FALSE(server.empty());

        Dispatcher dispatcher(box.state, box.shell, build_command_table(), 1);
        EXPECT_EQ(reply_text(call_command(dispatcher, how, Json{{"projectId", id}})), "null");
        if (fs::exists(folder)) write_text(folder / "go", "");

        auto started = pending.get();
        ASSERT_FALSE(started) << started->dump();
        EXPECT_EQ(started.error().message(), "The preview server was stopped before it was ready.");
        EXPECT_TRUE(get_dev_server_state(*box.state, id).is_null());
        EXPECT_TRUE(gone_within(server));
        fs::remove_all(folder);
    }
}

// A server that dies after it started is reported as not running, with its
// last lines, instead of as a server still answering at its address.
TEST_F(DevServer, AServerThatDiesAfterStartingIsReportedWithItsLastLines) {
    const fs::path folder = scripted_server(box, "fragile");
    write_text(folder / "go", "");
    auto started = start("fragile");
    ASSERT_TRUE(started) << started.error().message();
    Json state = get_dev_server_state(*box.state, "fragile");
    EXPECT_EQ(state["running"], true) << state;
    EXPECT_NE(state["logs"].dump().find("Local: http://localhost:"), std::string::npos) << state;

    write_text(folder / "die", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (get_dev_server_state(*box.state, "fragile")["running"] == true && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state = get_dev_server_state(*box.state, "fragile");
    EXPECT_EQ(state["running"], false) << state;
    EXPECT_EQ(state["url"], "http://localhost:" + std::to_string((*started)["port"].get<int>()));
    // The output is read to its end shortly after the exit.
    while (state["logs"].dump().find("crashed: out of coffee") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = get_dev_server_state(*box.state, "fragile");
    }
    EXPECT_NE(state["logs"].dump().find("crashed: out of coffee"), std::string::npos) << state;
}

TEST_F(DevServer, DeletingAProjectStopsItsServerFirst) {
    const fs::path folder = installed_project("site");
    auto started = start("site");
    ASSERT_TRUE(started) << started.error().message();
    const auto tree = process_tree((*started)["pid"]);

    Dispatcher dispatcher(box.state, box.shell, build_command_table(), 1);
    EXPECT_EQ(reply_text(call_command(dispatcher, "delete_project", Json{{"projectId", "site"}})), "null");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(box.state->preview_servers.get().empty());
    EXPECT_FALSE(any_alive(pids_of(tree)));
}

TEST_F(DevServer, CommandsAnswerThroughTheTable) {
    installed_project("site");
    Dispatcher dispatcher(box.state, box.shell, build_command_table(), 2);
    auto call = [&](const std::string& command, Json args) {
        return reply_text(call_command(dispatcher, command, std::move(args)));
    };
    EXPECT_EQ(call("get_dev_server_state", {{"projectId", "site"}}), "null");
    // No ASSERT here: the dispatcher's pool runs the server's readers, so the
    // stop below must be reached whatever fails before it.
    const Json started = Json::parse(call("start_dev_server", {{"projectId", "site"}}));
    EXPECT_TRUE(started.contains("url")) << started.dump();
    EXPECT_EQ(Json::parse(call("get_dev_server_state", {{"projectId", "site"}}))["url"], started["url"]);
    EXPECT_EQ(call("stop_dev_server", {{"projectId", "site"}}), "null");
    EXPECT_EQ(call("get_dev_server_state", {{"projectId", "site"}}), "null");
    EXPECT_EQ(call("stop_dev_server", {}),
              "plain: invalid args `projectId` for command `stop_dev_server`: command stop_dev_server missing "
              "required key projectId");
}

}  // namespace
