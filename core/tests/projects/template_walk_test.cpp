// The template's readiness and the walk that fills a new project from the
// template, without the toolchain: a template folder made by hand, and
// settles timed against the waiters.
#include "state/app_state.hpp"
#include "projects/template.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;
using namespace std::chrono_literals;

namespace {

// ---- Readiness ------------------------------------------------------------------------------

// The futures below are only guards against a hang: a missed settle would
// leave the waiter asleep for its whole (hour-long) limit.
constexpr auto kGuard = 60s;

TEST(TemplateReadiness, ASettleBetweenRegisteringAndSleepingStillWakesTheWaiter) {
    boost::asio::thread_pool pool(2);
    TemplateReadiness readiness;
    // The settle lands exactly in the gap, from another thread, as the
    // template preparation's own task would.
    readiness.run_after_register_for_tests([&] { std::thread([&] { readiness.settle(fs::path("/t")); }).join(); });
    auto woke = boost::asio::co_spawn(pool, readiness.wait(1h), boost::asio::use_future);
    ASSERT_EQ(woke.wait_for(kGuard), std::future_status::ready) << "the waiter missed the settle";
    EXPECT_TRUE(woke.get());
    EXPECT_EQ(readiness.path(), fs::path("/t"));
    pool.join();
}

TEST(TemplateReadiness, ManyWaitersAndRacingSettlesAllWake) {
    boost::asio::thread_pool pool(4);
    for (int round = 0; round < 200; ++round) {
        TemplateReadiness readiness;
        std::vector<std::future<bool>> waits;
        for (int i = 0; i < 4; ++i) waits.push_back(boost::asio::co_spawn(pool, readiness.wait(1h), boost::asio::use_future));
        std::thread settler([&] { readiness.settle(std::nullopt); });
        settler.join();
        for (auto& w : waits) {
            ASSERT_EQ(w.wait_for(kGuard), std::future_status::ready) << "round " << round;
            EXPECT_TRUE(w.get());
        }
    }
    // A wait that starts after the settle answers at once; one that is never
    // settled ends with its limit and says so.
    TemplateReadiness settled;
    settled.settle(std::nullopt);
    EXPECT_TRUE(boost::asio::co_spawn(pool, settled.wait(1h), boost::asio::use_future).get());
    TemplateReadiness never;
    EXPECT_FALSE(boost::asio::co_spawn(pool, never.wait(10ms), boost::asio::use_future).get());
    pool.join();
}

// ---- Filling a project from the template ----------------------------------------------------

// Broken entries among the template's files, one of them named like a
// folder the walk skips, must neither end the walk early nor fail it: every
// good file arrives and each bad entry is named.
TEST(TemplateWalk, BrokenEntriesAreSkippedAndNamedWhileTheRestArrives) {
    TempDir root("corvane-walk");
    const fs::path tpl = root.path() / "template", project = root.path() / "project";
    write_text(tpl / "node_modules" / "vite" / "package.json", "{}");  // the template counts as installed
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) files.push_back("src/part" + std::to_string(i) + ".jsx");
    files.push_back("public/logo.svg");
    for (const auto& f : files) write_text(tpl / f, "content of " + f);
    fs::create_symlink(tpl / "nowhere", tpl / "dist");  // named like a skipped folder
    fs::create_symlink(tpl / "nowhere-either", tpl / "src" / "broken.jsx");
    fs::create_directories(project);

    auto counts = populate_project(tpl, project);
    ASSERT_TRUE(counts) << counts.error().message();
    for (const auto& f : files) EXPECT_EQ(read_text(project / f), "content of " + f) << f;
    EXPECT_EQ(counts->shared, files.size());
    EXPECT_EQ(counts->skipped, std::vector<std::string>{"src/broken.jsx (a link to nothing)"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(project / "dist")));
    EXPECT_FALSE(fs::exists(project / "node_modules"));
    EXPECT_NE(counts->summary().find("1 skipped"), std::string::npos) << counts->summary();
}

// With npm or yarn the template's installed packages come along as hard
// links (their .bin links as links), so the project's install has nothing
// left to do; with pnpm they stay behind, since pnpm's store shares them.
TEST(TemplateWalk, InstalledPackagesComeAlongUnlessPnpmInstalledThem) {
    struct Case {
        const char* name;
        const char* lock_file;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"npm", "package-lock.json", true},
        {"yarn", "yarn.lock", true},
        {"pnpm", "pnpm-lock.yaml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root("corvane-walk");
        const fs::path tpl = root.path() / "template", project = root.path() / "project";
        write_text(tpl / "package.json", "{}");
        write_text(tpl / c.lock_file, "lock");
        write_text(tpl / "node_modules" / "vite" / "package.json", "{}");
        write_text(tpl / "node_modules" / "vite" / "bin" / "vite.js", "#!/usr/bin/env node\n");
        fs::permissions(tpl / "node_modules" / "vite" / "bin" / "vite.js", fs::perms::owner_all);
        fs::create_directories(tpl / "node_modules" / ".bin");
        fs::create_symlink("../vite/bin/vite.js", tpl / "node_modules" / ".bin" / "vite");
        write_text(tpl / "node_modules" / ".vite" / "deps" / "cache.js", "cache");  // a build cache stays behind
        fs::create_directories(project);

        auto counts = populate_project(tpl, project);
        ASSERT_TRUE(counts) << counts.error().message();
        EXPECT_EQ(counts->package_manager, c.name);
        EXPECT_EQ(counts->modules_shared, c.shared);
        EXPECT_TRUE(counts->skipped.empty());
        const fs::path script = project / "node_modules" / "vite" / "bin" / "vite.js";
        if (!c.shared) {
            EXPECT_FALSE(fs::exists(project / "node_modules"));
            EXPECT_TRUE(fs::exists(project / c.lock_file));  // pnpm's lock file was always shared
            continue;
        }
        EXPECT_TRUE(fs::equivalent(script, tpl / "node_modules" / "vite" / "bin" / "vite.js"));
        EXPECT_TRUE(fs::equivalent(project / c.lock_file, tpl / c.lock_file));
        EXPECT_EQ(fs::read_symlink(project / "node_modules" / ".bin" / "vite"), "../vite/bin/vite.js");
        EXPECT_TRUE(fs::equivalent(project / "node_modules" / ".bin" / "vite", script));
        EXPECT_FALSE(fs::exists(project / "node_modules" / ".vite"));
    }
}

}  // namespace
