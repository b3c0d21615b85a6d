// Tool discovery and the environment rules, on real folders and files.
#include "base/text.hpp"
#include "platform/child.hpp"
#include "process/tools.hpp"
#include "projects/environment.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"
#include "tests/support/tool_env.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder of its own in which to build tool folders, homes and
// projects. The searches run on real files there, while variables come either from a map passed in
// as a lookup or from a ToolEnvironment.
class Tools : public ::testing::Test {
protected:

    // Writes a script and returns its path. The stream is a temporary, so it is flushed and closed
    // at the end of its statement. The permission change is needed because a newly created file
    // has no execute bit, and the lookup skips files without one.
    fs::path tool(const fs::path& dir, const std::string& name, const std::string& script = "#!/bin/sh\necho 1.0\n") {
        fs::create_directories(dir);
        std::ofstream(dir / name) << script;
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }
    // The map is captured by value because the returned lookup outlives the parameter. A name that
    // is not in the map gives nullopt, which is distinct from a variable set to empty text, as
    // PATH is in the nvm test.
    platform::EnvLookup env(std::map<std::string, std::string> vars) {
        return [vars](const std::string& k) -> std::optional<std::string> {
            auto it = vars.find(k);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    }
    test_support::TempDir root_dir_{"corvane-tools"};
    // Must stay declared after root_dir_, since members are initialised in declaration order and
    // this one reads the other.
    fs::path root_ = root_dir_.path();
};

TEST_F(Tools, SearchDirsKeepOrderDropMissingAndDuplicatesAndSortVersionsAsText) {
    const fs::path home = root_ / "home";
    for (const char* d : {"a", "b", "home/.local/bin", "home/.bun/bin", "home/.nvm/versions/node/v20.0.0/bin",
                          "home/.nvm/versions/node/v9.0.0/bin", "home/.local/share/fnm/node-versions/v22.1.0/installation/bin",
                          "pnpm-home", "home/.npm-global/bin"})
        fs::create_directories(root_ / d);
    // The text reads a:missing:b:a:: with full paths. Only a and b may come out of it: the missing
    // folder, the second a and the empty entries at the end all have to vanish.
    const std::string path = (root_ / "a").string() + ":" + (root_ / "missing").string() + ":" + (root_ / "b").string() +
                             ":" + (root_ / "a").string() + "::";
    auto dirs = build_tool_search_dirs(env({{"PATH", path}, {"PNPM_HOME", (root_ / "pnpm-home").string()}}), home);
    // PATH folders come first, in their own order, then those under the home and PNPM_HOME.
    // Versions compare as text, greatest first: "v9.0.0" and "v20.0.0" differ at the second
    // character, and '9' is greater than '2', so v9 precedes v20.
    const std::vector<fs::path> want = {
        root_ / "a",
        root_ / "b",
        home / ".local/bin",
        home / ".bun/bin",
        home / ".nvm/versions/node/v9.0.0/bin",
        home / ".nvm/versions/node/v20.0.0/bin",
        home / ".local/share/fnm/node-versions/v22.1.0/installation/bin",
        root_ / "pnpm-home",
        home / ".npm-global/bin",
    };
    EXPECT_EQ(dirs, want);
    // With neither a PATH nor a home there is nothing to search, which gives an empty list and not
    // an error.
    EXPECT_TRUE(build_tool_search_dirs(env({}), std::nullopt).empty());
}

TEST_F(Tools, NodeOnlyUnderNvmIsFoundInTheVersionThatSortsLast) {
    const fs::path home = root_ / "home";
    tool(home / ".nvm/versions/node/v20.0.0/bin", "node");
    tool(home / ".nvm/versions/node/v9.0.0/bin", "node");
    auto dirs = build_tool_search_dirs(env({{"PATH", ""}}), home);
    // Both versions hold a node, and the first folder in the list wins. That is v9, because the
    // list is sorted as text and not by number.
    EXPECT_EQ(locate_tool_in("node", dirs), home / ".nvm/versions/node/v9.0.0/bin/node");
}

TEST_F(Tools, LocateNeedsAnExecutableFileAndTakesPathsAsGiven) {
    const fs::path first = root_ / "first", second = root_ / "second";
    fs::create_directories(first / "npm");  // a folder named like the tool is no tool
    // Created by a plain stream and so without an execute bit. The search has to pass over it and
    // go on to the second folder, not stop at the first matching name.
    std::ofstream(first / "pnpm") << "not executable";
    tool(second, "npm");
    tool(second, "pnpm");
    const std::vector<fs::path> dirs = {first, second};
    EXPECT_EQ(locate_tool_in("npm", dirs), second / "npm");
    EXPECT_EQ(locate_tool_in("pnpm", dirs), second / "pnpm");
    EXPECT_EQ(locate_tool_in("yarn", dirs), std::nullopt);
    // An absolute path is checked directly, so it is found even with an empty folder list.
    EXPECT_EQ(locate_tool_in((second / "npm").string(), {}), second / "npm");
    // An absolute path that does not exist gives nothing; the folders are no fallback for it.
    EXPECT_EQ(locate_tool_in((second / "absent").string(), dirs), std::nullopt);
    EXPECT_EQ(locate_tool_in("sub/npm", dirs), std::nullopt);  // relative paths are not searched
    EXPECT_EQ(locate_tool_in("", dirs), std::nullopt);
}

TEST_F(Tools, PackageManagerChoice) {
    const fs::path bin = root_ / "bin";
    struct Case {
        const char* name;
        std::vector<const char*> lock_files;
        std::vector<const char*> installed;
        const char* want;
    };
    // A lock file decides before the installed tools do: the first row wants npm although only
    // pnpm is installed. Without a lock file an installed manager is taken, pnpm ahead of the
    // others, and with nothing installed the answer is still pnpm.
    const std::vector<Case> cases = {
        {"npm_lock_wins_over_yarn", {"package-lock.json", "yarn.lock"}, {"pnpm"}, "npm"},
        {"pnpm_lock", {"pnpm-lock.yaml", "yarn.lock"}, {"npm"}, "pnpm"},
        {"yarn_lock", {"yarn.lock"}, {}, "yarn"},
        {"installed_pnpm_first", {}, {"yarn", "npm", "pnpm"}, "pnpm"},
        {"only_npm_installed", {}, {"npm"}, "npm"},
        {"only_yarn_installed", {}, {"yarn"}, "yarn"},
        {"nothing_installed", {}, {}, "pnpm"},
    };
    for (const auto& c : cases) {
        // Removes the root itself, so that lock files and tools of the previous row cannot
        // influence this one. The project and bin folders are then made again, bin even for rows
        // that install nothing.
        fs::remove_all(root_);
        fs::create_directories(root_ / "project");
        fs::create_directories(bin);
        for (const char* f : c.lock_files) std::ofstream(root_ / "project" / f) << "";
        for (const char* t : c.installed) tool(bin, t);
        EXPECT_EQ(choose_package_manager_in(root_ / "project", {bin}), c.want) << c.name;
    }
}

TEST_F(Tools, ChildPathJoinsTheFoldersOrFallsBack) {
    // A space needs no quoting in PATH, so the folder goes in unchanged and the original PATH is
    // not used.
    EXPECT_EQ(child_path_value_of({"/a", "/b c"}, env({{"PATH", "/orig"}})), "/a:/b c");
    // One folder that cannot be written into a PATH, here because of its quote, discards the whole
    // joined value in favour of the original PATH. A colon does the same in the next check, where
    // no PATH is set and the fallback is therefore empty.
    EXPECT_EQ(child_path_value_of({"/a", "/x\"y"}, env({{"PATH", "/orig"}})), "/orig");
    EXPECT_EQ(child_path_value_of({"/a", "/x:y"}, env({})), "");
    // An empty list joins to empty text. It does not count as a failure, so "/orig" is not used.
    EXPECT_EQ(child_path_value_of({}, env({{"PATH", "/orig"}})), "");
}

TEST(ToolMessages, MissingToolNamesTheToolTwice) {
    EXPECT_EQ(missing_tool("pnpm"),
              CoreError::process("The app cannot find pnpm. Install Node.js (which bundles npm) and restart the app, "
                                 "or start the app from a terminal where pnpm is installed."));
}

TEST(Environment, NodeMajorVersion) {
    // Any leading v's are dropped and the digits up to the first dot are read, so "vv16.20.0"
    // gives 16. A plus sign is accepted, a minus sign is not, and text without a number gives
    // nullopt rather than 0.
    const std::vector<std::pair<std::string, std::optional<unsigned long>>> cases = {
        {"v20.11.0", 20}, {"v18.0.0", 18}, {"v17.9.1", 17}, {"vv16.20.0", 16}, {"+22.1", 22},
        {"18", 18},       {"v", std::nullopt}, {"vx.1", std::nullopt}, {"", std::nullopt}, {"v-1.0", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(node_major_version(text), want) << text;
}

// Runs a coroutine to its end on a private io_context.
template <typename T>
T run_to_end(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    // Optional, so that T needs no default constructor; the value is put in place when the task
    // finishes.
    std::optional<T> out;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); }, boost::asio::detached);
    // Blocks until no work is left. The coroutine refers to the local variables task and out, so
    // it has to finish before this function returns.
    io.run();
    return std::move(*out);
}

// What the environment check says for the node and package manager found:
// a tool that is present but does not run is told apart from a missing one,
// and a Node.js older than 18 is named as too old, not merely discouraged.
TEST_F(Tools, EnvironmentCheckTellsMissingBrokenAndTooOldApart) {
    struct Case {
        const char* name;
        std::optional<std::string> node;  // the script of `node`, none: absent
        std::optional<std::string> pnpm;
        std::vector<std::string> issues;
        std::optional<std::string> node_version;
    };
    const std::string ok_pnpm = "#!/bin/sh\necho 12.28.0\n";
    auto prints = [](const std::string& v) { return "#!/bin/sh\necho " + v + "\n"; };
    // A failing tool is quoted by its first non-blank error line: node_that_fails skips the empty
    // line and leaves out "second". With no error output the exit code is named instead. A version
    // without a number, such as "next", counts as too old yet is still reported as nodeVersion.
    const std::vector<Case> cases = {
        {"current_node", prints("v20.11.0"), ok_pnpm, {}, "v20.11.0"},
        {"node_18_passes", prints("v18.0.0"), ok_pnpm, {}, "v18.0.0"},
        {"node_16_is_too_old",
         prints("v16.20.2"),
         ok_pnpm,
         {"Node.js v16.20.2 is too old: Corvane's sites need Node.js 18 or newer."},
         "v16.20.2"},
        {"unreadable_version_is_too_old",
         prints("next"),
         ok_pnpm,
         {"Node.js next is too old: Corvane's sites need Node.js 18 or newer."},
         "next"},
        {"no_node", std::nullopt, ok_pnpm, {"Node.js was not found on PATH."}, std::nullopt},
        {"node_that_fails",
         "#!/bin/sh\necho '' >&2\necho 'node: bad option: --version' >&2\necho second >&2\nexit 9\n",
         ok_pnpm,
         {"Node.js is installed but could not be run: node: bad option: --version"},
         std::nullopt},
        {"silent_failure_names_the_exit_code",
         "#!/bin/sh\nexit 3\n",
         ok_pnpm,
         {"Node.js is installed but could not be run: it exited with code 3"},
         std::nullopt},
        // corepack's shim, failing its signature check, is no missing pnpm.
        {"pnpm_shim_that_fails",
         prints("v20.11.0"),
         "#!/bin/sh\necho 'Error: Cannot find matching keyid: {\"signatures\":[]}' >&2\nexit 1\n",
         {"pnpm is installed but could not be run: Error: Cannot find matching keyid: {\"signatures\":[]}"},
         "v20.11.0"},
        {"nothing_installed",
         std::nullopt,
         std::nullopt,
         {"Node.js was not found on PATH.", "pnpm was not found on PATH, so projects cannot be installed or built."},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the scripts of the previous row; otherwise a row without node would find the one
        // left in bin.
        fs::remove_all(root_);
        const fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        if (c.node) test_support::write_script(bin / "node", *c.node);
        if (c.pnpm) test_support::write_script(bin / "pnpm", *c.pnpm);
        // Made once the scripts are in place and kept alive until the report has been checked. The
        // home it names is not created by this test, so bin is the folder expected to supply the
        // tools.
        test_support::ToolEnvironment tools(bin.string(), root_ / "home");
        auto state = test_support::StateBuilder().workspace(root_ / "ws").build();
        const Json report = run_to_end(check_environment(state));
        EXPECT_EQ(report["issues"], Json(c.issues));
        EXPECT_EQ(report["ok"], c.issues.empty());
        // The same in every row, even where pnpm is broken or absent: the report names the manager
        // that would be used, and the issues say what is wrong with it.
        EXPECT_EQ(report["packageManager"], "pnpm");
        if (c.node_version)
            EXPECT_EQ(report["nodeVersion"], *c.node_version);
        else
            EXPECT_FALSE(report.contains("nodeVersion"));
    }
}

// Install, build and preview refuse a Node.js the starter cannot run on,
// before anything is started.
TEST_F(Tools, OldNodeStopsWorkAtOnceWithTheRequirement) {
    const fs::path bin = root_ / "bin";
    test_support::write_script(bin / "node", "#!/bin/sh\necho v16.20.2\n");
    test_support::ToolEnvironment tools(bin.string(), root_ / "home");
    auto checked = run_to_end(require_supported_node());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              CoreError::process("Node.js v16.20.2 is too old: Corvane's sites need Node.js 18 or newer."));
    // Replaces the script while the same ToolEnvironment is alive, so the version has to be read
    // again on each call and not remembered. 18 is the lowest major version that passes.
    test_support::write_script(bin / "node", "#!/bin/sh\necho v18.0.0\n");
    EXPECT_TRUE(run_to_end(require_supported_node()));
    fs::remove(bin / "node");
    EXPECT_TRUE(run_to_end(require_supported_node())) << "a missing node is left to the tool that needs it";
}

// A tool installed into a folder that did not exist when the list was built
// is found by the next lookup, without a restart.
TEST_F(Tools, AFolderMadeAfterTheListWasBuiltIsFoundOnAMiss) {
    const fs::path home = root_ / "home";
    fs::create_directories(root_ / "desktop");
    test_support::ToolEnvironment tools((root_ / "desktop").string(), home);
    // This miss comes before the folder exists, so the list in use cannot contain .npm-global/bin
    // yet.
    EXPECT_EQ(locate_tool("vercel"), std::nullopt);
    EXPECT_EQ(child_path_value(), (root_ / "desktop").string());
    // What npm's advice for EACCES sets up: a new prefix under the home.
    tool(home / ".npm-global/bin", "vercel");
    EXPECT_EQ(locate_tool("vercel"), home / ".npm-global/bin/vercel");
    // The renewed list also feeds the PATH for children, so a child process can find the new tool
    // as well.
    EXPECT_EQ(child_path_value(), (root_ / "desktop").string() + ":" + (home / ".npm-global/bin").string());
}

TEST(ChildProcess, ReportsExitCodesSignalsOutputAndStartFailures) {
    boost::asio::io_context io;
    auto run = [&](ChildOptions o) {
        std::optional<Result<ChildExit>> out;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await run_child(std::move(o))); },
            boost::asio::detached);
        // A context that has run out of work stays stopped. Without the restart, the second call's
        // run() would return at once and leave out empty.
        io.restart();
        io.run();
        return std::move(*out);
    };
    auto ok = run({.program = "/bin/sh", .args = {"-c", "printf 'a\\377b'; echo err >&2; exit 3"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->code, 3);
    EXPECT_FALSE(ok->signal);
    // The octal 377 is the byte FF, which is not valid UTF-8 and becomes U+FFFD, the bytes EF BF
    // BD. The literal is split because the letter b is a hex digit and would otherwise be read as
    // part of the last escape.
    EXPECT_EQ(lossy_utf8(ok->out), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(ok->err, "err\n");

    // Killed by a signal is a failure even though no exit code says so.
    auto killed = run({.program = "/bin/sh", .args = {"-c", "kill -9 $$"}});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->code);
    EXPECT_EQ(killed->signal, 9);
    EXPECT_FALSE(killed->success());

    // The child leads its own process group and sees the given folder, PATH
    // and a closed standard input.
    auto where = run({.program = "/bin/sh",
                      .args = {"-c", "pwd; echo $PATH; ps -o pgid= -p $$ | tr -d ' '; echo $$; cat; echo end"},
                      .cwd = "/tmp",
                      .path_value = "/usr/bin:/bin"});
    ASSERT_TRUE(where);
    // The reads below follow the order of the commands in the script, one line for each.
    std::istringstream lines(where->out);
    std::string cwd, path, pgid, pid, rest;
    std::getline(lines, cwd);
    std::getline(lines, path);
    std::getline(lines, pgid);
    std::getline(lines, pid);
    std::getline(lines, rest);
    EXPECT_EQ(cwd, "/tmp");
    EXPECT_EQ(path, "/usr/bin:/bin");
    // A process whose group id equals its own id is the leader of that group. The script strips
    // spaces from the ps output so that the two texts can be compared.
    EXPECT_EQ(pgid, pid);
    // cat sits between the pid and this line. It ends without printing anything because its input
    // is at its end; with an open input it would wait.
    EXPECT_EQ(rest, "end");

    // A program that cannot be started is an error of the Result itself, unlike a child that ran
    // and failed, which gives a value carrying a code or a signal.
    auto missing = run({.program = "/nonexistent/tool"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Process);
}

}  // namespace
