// Every child the core starts runs with the tool search folders on its PATH.
// The stand-in tools here are `#!/usr/bin/env corvane-test-node` scripts
// whose interpreter exists only in a searched folder (~/.local/bin of a
// temporary home), never on the PATH the core was started with, so each
// step below works only if that child got the search folders; a system
// node changes nothing.
#include "base/files.hpp"
#include "deploy/vercel.hpp"
#include "deploy/vercel_deploy.hpp"
#include "process/tools.hpp"
#include "projects/install_build.hpp"
#include "projects/preview.hpp"
#include "projects/starter.hpp"
#include "tests/support/tool_env.hpp"
#include "tests/support/vercel_test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

constexpr const char* kInterpreter = "corvane-test-node";

class ChildPathTest : public VercelFixture {
protected:
    void SetUp() override {
        VercelFixture::SetUp();
        fs::create_directories(desktop);
        // The interpreter runs the script with the shell; the scripts add the
        // system folders to their own PATH once they run.
        write_script(searched / kInterpreter, "#!/bin/sh\nexec /bin/sh \"$@\"\n");
        tools.emplace(desktop.string(), home);
    }
    void TearDown() override {
        for (const auto& [id, server] : state->preview_servers.get()) finish(stop_dev_server(state, id));
        tools.reset();
        VercelFixture::TearDown();
    }

    // A stand-in run by the interpreter; `body` is shell text.
    fs::path stand_in(const std::string& name, const std::string& body, const char* interpreter = kInterpreter) {
        return write_script(searched / name, std::string("#!/usr/bin/env ") + interpreter +
                                                  "\nPATH=\"$PATH:/usr/bin:/bin\"\n"
                                                  "echo \"" + name + " $*\" >>'" + (root.path() / "ran").string() +
                                                  "'\n" + body);
    }
    void finish(boost::asio::awaitable<void> task) {
        boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future).get();
    }
    // The status once the background operation has ended (a stand-in npm
    // may end before the install command has even answered).
    VercelStatus settled_status() {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            VercelStatus status = run(vercel_status(state, tooling));
            if (!status.pending || std::chrono::steady_clock::now() > guard) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string ran() const { return read_text(root.path() / "ran"); }

    fs::path project(const std::string& id) {
        const fs::path folder = state->config.workspace_root / "projects" / id;
        fs::create_directories(folder);
        if (auto r = restore_missing_starter_files(folder); !r) throw std::runtime_error(r.error().message());
        write_text(folder / "pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
        return folder;
    }

    fs::path home = root.path() / "home";
    fs::path searched = home / ".local" / "bin";
    fs::path desktop = root.path() / "desktop";  // the PATH of a desktop session, without node
    std::optional<ToolEnvironment> tools;
    RecordingShell shell;
};

TEST_F(ChildPathTest, EveryChildFindsAnInterpreterThatOnlyTheSearchFoldersHold) {
    stand_in("pnpm",
             "case \"$1\" in\n"
             "install) mkdir node_modules; echo installed ;;\n"
             "run) if [ \"$2\" = dev ]; then echo \"  Local:   http://localhost:$4/\"; exec sleep 60; fi\n"
             "     echo built ;;\n"
             "esac\n");
    // The Vercel stand-in behind an interpreter line, as the real tool is.
    use_cli(stand_in("vercel", "exec '" + vercel_stand_in().string() + "' \"$@\"\n"));
    const fs::path npm = stand_in("npm",
                                  "[ \"$1\" = prefix ] && { echo '" + (root.path() / "npm-global").string() +
                                      "'; exit 0; }\n"
                                      "echo 'added 1 package'\n");
    tooling.locate_npm = [npm] { return std::optional<fs::path>(npm); };
    fake("account", "fake-user");
    fake("deploy-stdout", R"({"url":"https://site-abc.vercel.app","id":"dpl_1"})");
    project("site");

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* ran;  // the stand-in's invocation that must appear
    };
    const std::vector<Step> steps = {
        {"install",
         [&] {
             auto r = run(install_dependencies(state, shell, "site"));
             ASSERT_TRUE(r) << r.error().message();
         },
         "pnpm install"},
        {"build",
         [&] {
             auto r = run(build_project(state, shell, "site"));
             ASSERT_TRUE(r) << r.error().message();
             EXPECT_EQ((*r)["success"], true) << r->dump();
         },
         "pnpm run build"},
        {"preview",
         [&] {
             auto r = run(start_dev_server(state, shell, "site", {}));
             ASSERT_TRUE(r) << r.error().message();
             finish(stop_dev_server(state, "site"));
         },
         "pnpm run dev --port"},
        {"version", [&] { EXPECT_EQ(run(read_vercel_version(tooling)), "33.0.1"); }, "vercel --version"},
        {"whoami", [&] { EXPECT_EQ(run(read_vercel_account(tooling)), "fake-user"); }, "vercel whoami"},
        {"login",
         [&] {
             auto r = run(vercel_login(state, shell, tooling));
             ASSERT_TRUE(r) << r.error().message();
             EXPECT_TRUE(r->url) << "no device address: the tool did not run";
             finish(stop_pending_operation(state, tooling));
         },
         "vercel login --no-color"},
        {"link and deploy",
         [&] {
             auto r = run(vercel_deploy(state, {.project_id = "site", .project_name = "Site", .scope = "me"}, tooling));
             ASSERT_TRUE(r) << r.error().message();
             EXPECT_EQ(r->url, "https://site-abc.vercel.app");
         },
         "vercel deploy --prod"},
        {"logout", [&] { run(vercel_disconnect(state, tooling)); }, "vercel logout"},
        {"install of the tool",
         [&] {
             auto r = run(vercel_install(state, tooling));
             ASSERT_TRUE(r) << r.error().message();
             EXPECT_FALSE(settled_status().error_message);
         },
         "npm install -g vercel"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_NE(ran().find(step.ran), std::string::npos) << ran();
    }
}

// Without the interpreter anywhere, the tool's failure names the missing
// Node.js and the folders searched instead of a sign-in problem.
TEST_F(ChildPathTest, AMissingInterpreterIsReportedAsMissingNodeNotAsSignedOut) {
    use_cli(stand_in("vercel", "exec '" + vercel_stand_in().string() + "' \"$@\"\n", "corvane-test-node-absent"));
    fake("account", "fake-user");
    project("site");
    const std::string message = vercel_node_missing(child_path_value());
    EXPECT_EQ(message,
              std::string("Node.js was not found for the Vercel CLI. Install Node.js, or start Corvane from a terminal "
                          "where node runs. Folders searched: \u201C") +
                  display_path(desktop) + "\u201D, \u201C" + display_path(searched) + "\u201D.");

    const VercelStatus status = run(vercel_status(state, tooling));
    EXPECT_TRUE(status.installed);
    EXPECT_FALSE(status.version);
    EXPECT_EQ(status.error_message, message);

    auto deployed = run(vercel_deploy(state, {.project_id = "site", .project_name = "Site", .scope = "me"}, tooling));
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deployed.error(), CoreError::process(message));

    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(settled_status().error_message, message);
}

// A system Node.js keeps npm's global folder for the administrator: the
// tool then goes to the user's own prefix, whose bin folder is searched.
TEST_F(ChildPathTest, AnUnwritableGlobalFolderSendsTheInstallToTheUsersPrefix) {
    write_text(root.path() / "a-file", "");
    struct Case {
        const char* name;
        fs::path prefix;
        std::string args;
    };
    const std::vector<Case> cases = {
        {"writable", root.path() / "npm-global", "install -g vercel"},
        // Nothing can be made below a file, whoever runs the test.
        {"not writable", root.path() / "a-file" / "usr", "install -g --prefix " + (home / ".local").string() + " vercel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root.path() / "ran");
        const fs::path npm = stand_in("npm", "[ \"$1\" = prefix ] && { echo '" + c.prefix.string() + "'; exit 0; }\n");
        tooling.locate_npm = [npm] { return std::optional<fs::path>(npm); };
        ASSERT_TRUE(run(vercel_install(state, tooling)));
        EXPECT_FALSE(settled_status().pending);
        EXPECT_NE(ran().find("npm " + c.args + "\n"), std::string::npos) << ran();
    }
}

// npm's own output decides the message of a failed install.
TEST_F(ChildPathTest, AFailedInstallNamesNpmsOwnCause) {
    const fs::path npm = stand_in("npm",
                                  "[ \"$1\" = prefix ] && exit 1\n"
                                  "echo 'npm error code EACCES' >&2\n"
                                  "echo 'npm error syscall mkdir' >&2\n"
                                  "echo 'npm error path /usr/local/lib/node_modules/vercel' >&2\n"
                                  "exit 243\n");
    tooling.locate_npm = [npm] { return std::optional<fs::path>(npm); };
    ASSERT_TRUE(run(vercel_install(state, tooling)));
    EXPECT_EQ(settled_status().error_message,
              "The Vercel CLI could not be installed: npm was not allowed to write to the folder it installs into "
              "(permission denied).");
}

}  // namespace
