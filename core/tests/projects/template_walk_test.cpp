// The template's readiness, without the toolchain: settles timed against
// the waiters.
#include "app/app_state.hpp"
#include "tests/support/temp_dir.hpp"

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

}  // namespace
