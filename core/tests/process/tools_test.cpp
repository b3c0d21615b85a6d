// Tool discovery and the environment rules, on real folders and files.
#include "base/text.hpp"
#include "platform/child.hpp"
#include "process/tools.hpp"
#include "projects/environment.hpp"
#include "tests/support/temp_dir.hpp"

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

class Tools : public ::testing::Test {
protected:

    fs::path tool(const fs::path& dir, const std::string& name, const std::string& script = "#!/bin/sh\necho 1.0\n") {
        fs::create_directories(dir);
        std::ofstream(dir / name) << script;
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }
    platform::EnvLookup env(std::map<std::string, std::string> vars) {
        return [vars](const std::string& k) -> std::optional<std::string> {
            auto it = vars.find(k);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    }
    test_support::TempDir root_dir_{"corvane-tools"};
    fs::path root_ = root_dir_.path();
};

TEST_F(Tools, SearchDirsKeepOrderDropMissingAndDuplicatesAndSortVersionsAsText) {
    const fs::path home = root_ / "home";
    for (const char* d : {"a", "b", "home/.local/bin", "home/.bun/bin", "home/.nvm/versions/node/v20.0.0/bin",
                          "home/.nvm/versions/node/v9.0.0/bin", "home/.local/share/fnm/node-versions/v22.1.0/installation/bin",
                          "pnpm-home", "home/.npm-global/bin"})
        fs::create_directories(root_ / d);
    const std::string path = (root_ / "a").string() + ":" + (root_ / "missing").string() + ":" + (root_ / "b").string() +
                             ":" + (root_ / "a").string() + "::";
    auto dirs = build_tool_search_dirs(env({{"PATH", path}, {"PNPM_HOME", (root_ / "pnpm-home").string()}}), home);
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
    EXPECT_TRUE(build_tool_search_dirs(env({}), std::nullopt).empty());
}

TEST_F(Tools, NodeOnlyUnderNvmIsFoundInTheVersionThatSortsLast) {
    const fs::path home = root_ / "home";
    tool(home / ".nvm/versions/node/v20.0.0/bin", "node");
    tool(home / ".nvm/versions/node/v9.0.0/bin", "node");
    auto dirs = build_tool_search_dirs(env({{"PATH", ""}}), home);
    EXPECT_EQ(locate_tool_in("node", dirs), home / ".nvm/versions/node/v9.0.0/bin/node");
}

TEST_F(Tools, LocateNeedsAnExecutableFileAndTakesPathsAsGiven) {
    const fs::path first = root_ / "first", second = root_ / "second";
    fs::create_directories(first / "npm");  // a folder named like the tool is no tool
    std::ofstream(first / "pnpm") << "not executable";
    tool(second, "npm");
    tool(second, "pnpm");
    const std::vector<fs::path> dirs = {first, second};
    EXPECT_EQ(locate_tool_in("npm", dirs), second / "npm");
    EXPECT_EQ(locate_tool_in("pnpm", dirs), second / "pnpm");
    EXPECT_EQ(locate_tool_in("yarn", dirs), std::nullopt);
    EXPECT_EQ(locate_tool_in((second / "npm").string(), {}), second / "npm");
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
        fs::remove_all(root_);
        fs::create_directories(root_ / "project");
        fs::create_directories(bin);
        for (const char* f : c.lock_files) std::ofstream(root_ / "project" / f) << "";
        for (const char* t : c.installed) tool(bin, t);
        EXPECT_EQ(choose_package_manager_in(root_ / "project", {bin}), c.want) << c.name;
    }
}

TEST_F(Tools, ChildPathJoinsTheFoldersOrFallsBack) {
    EXPECT_EQ(child_path_value_of({"/a", "/b c"}, env({{"PATH", "/orig"}})), "/a:/b c");
    EXPECT_EQ(child_path_value_of({"/a", "/x\"y"}, env({{"PATH", "/orig"}})), "/orig");
    EXPECT_EQ(child_path_value_of({"/a", "/x:y"}, env({})), "");
    EXPECT_EQ(child_path_value_of({}, env({{"PATH", "/orig"}})), "");
}

TEST(ToolMessages, MissingToolNamesTheToolTwice) {
    EXPECT_EQ(missing_tool("pnpm"),
              CoreError::process("The app cannot find pnpm. Install Node.js (which bundles npm) and restart the app, "
                                 "or start the app from a terminal where pnpm is installed."));
}

TEST(Environment, NodeMajorVersion) {
    const std::vector<std::pair<std::string, std::optional<unsigned long>>> cases = {
        {"v20.11.0", 20}, {"v18.0.0", 18}, {"v17.9.1", 17}, {"vv16.20.0", 16}, {"+22.1", 22},
        {"18", 18},       {"v", std::nullopt}, {"vx.1", std::nullopt}, {"", std::nullopt}, {"v-1.0", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(node_major_version(text), want) << text;
}

TEST(ChildProcess, ReportsExitCodesSignalsOutputAndStartFailures) {
    boost::asio::io_context io;
    auto run = [&](ChildOptions o) {
        std::optional<Result<ChildExit>> out;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await run_child(std::move(o))); },
            boost::asio::detached);
        io.restart();
        io.run();
        return std::move(*out);
    };
    auto ok = run({.program = "/bin/sh", .args = {"-c", "printf 'a\\377b'; echo err >&2; exit 3"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->code, 3);
    EXPECT_FALSE(ok->signal);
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
    std::istringstream lines(where->out);
    std::string cwd, path, pgid, pid, rest;
    std::getline(lines, cwd);
    std::getline(lines, path);
    std::getline(lines, pgid);
    std::getline(lines, pid);
    std::getline(lines, rest);
    EXPECT_EQ(cwd, "/tmp");
    EXPECT_EQ(path, "/usr/bin:/bin");
    EXPECT_EQ(pgid, pid);
    EXPECT_EQ(rest, "end");

    auto missing = run({.program = "/nonexistent/tool"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Process);
}

}  // namespace
