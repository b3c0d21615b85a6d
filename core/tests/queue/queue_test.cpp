/*
 * Stores, changes and reads back the generation queue through `replace_queue`, `update_queue_item`
 * and `read_queue`, always inside temporary folders. Small builders produce valid queue JSON, and
 * the tests then alter it one member at a time. The checks run from an ordinary life cycle through
 * refused queues and damaged files to a writer process killed in the middle of its work. Results
 * are judged by the returned value or error and again by reading the folder, so a call that
 * answers well but stores something else still fails.
 */
#include "queue/queue.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The unused members are written as explicit nulls, so a stored queue compares equal to the built
// one only if nulls survive the round trip.
Json item(const std::string& id, const std::string& state = "waiting") {
    return Json{{"id", id}, {"state", state}, {"business", {{"name", "Shop " + id}}}, {"style", nullptr},
                {"projectId", nullptr}, {"cause", nullptr}};
}

// `items` starts as an empty array, so a queue built from no items still has a list there and not
// null.
Json queue_of(std::vector<Json> items, const std::string& batch = "batch-1") {
    Json q{{"batchId", batch}, {"createdAt", "2026-12-15T04:00:00+00:00"}, {"paused", false}, {"pauseReason", nullptr},
           {"options", {{"instructions", nullptr}}}, {"items", Json::array()}};
    for (auto& i : items) q["items"].push_back(std::move(i));
    return q;
}

// Matches on the prefix alone, whatever follows it in the name. Directory order is unspecified, so
// callers should rely only on the count or on a single entry.
std::vector<fs::path> damaged_copies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("generation-queue.damaged-")) out.push_back(entry.path());
    return out;
}

TEST(QueueStoreTest, KeepsReplacesUpdatesAndRemovesTheQueue) {
    TempDir temp("corvane-queue");
    const fs::path data = temp.path() / "data";  // not created yet: the first write makes it

    // A folder that does not exist reads as a null queue, not as an error. That keeps "no queue"
    // apart from "a queue that cannot be read".
    auto none = queue::read_queue(data);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_null());

    Json q = queue_of({item("a"), item("b"), item("c")});
    q["items"][0]["extra"] = "kept";  // members the core does not know travel unchanged
    ASSERT_TRUE(queue::replace_queue(data, q).ok());
    EXPECT_EQ(*queue::read_queue(data), q);

    // The item is found by its id, here at index 1, and the change names only the members to set.
    // Its neighbours must come back exactly as they were stored.
    auto updated = queue::update_queue_item(data, "b", Json{{"state", "ready"}, {"projectId", "shop-b"}});
    ASSERT_TRUE(updated.ok()) << updated.error().message();
    auto stored = *queue::read_queue(data);
    EXPECT_EQ(stored, *updated);
    EXPECT_EQ(stored["items"][1]["state"], "ready");
    EXPECT_EQ(stored["items"][1]["projectId"], "shop-b");
    EXPECT_EQ(stored["items"][0], q["items"][0]);
    EXPECT_EQ(stored["items"][2], q["items"][2]);

    // Storing null is how the queue is removed: the file itself must go, not stay behind holding
    // the text `null`.
    ASSERT_TRUE(queue::replace_queue(data, Json(nullptr)).ok());
    EXPECT_FALSE(fs::exists(data / queue::kQueueFileName));
    EXPECT_TRUE(queue::read_queue(data)->is_null());
    // Removing what is not there is not a failure.
    EXPECT_TRUE(queue::replace_queue(data, Json(nullptr)).ok());
}

TEST(QueueStoreTest, RefusesQueuesThatAreNotQueuesAndKeepsTheStoredOne) {
    struct Case {
        const char* name;
        Json queue;
        const char* reason;
    };
    // Starts from a valid one-item queue each time, so the replaced member is the only thing wrong
    // and the expected reason can be pinned to it.
    auto with = [](const char* member, Json value) {
        Json q = queue_of({item("a")});
        q[member] = std::move(value);
        return q;
    };
    // The same for the first item. Messages count items from 1, so index 0 is reported as "item
    // 1".
    auto with_item = [](const char* member, Json value) {
        Json q = queue_of({item("a")});
        q["items"][0][member] = std::move(value);
        return q;
    };
    const std::vector<Case> cases = {
        {"not an object", Json::array(), "the queue is not an object"},
        {"empty batch id", with("batchId", ""), "no `batchId`"},
        {"paused as text", with("paused", "no"), "boolean `paused`"},
        {"options as a list", with("options", Json::array()), "`options` must be an object"},
        {"items missing", [] { Json q = queue_of({}); q.erase("items"); return q; }(), "no `items` list"},
        {"unknown state", with_item("state", "done"), "item 1 has no known `state`"},
        {"state missing", [] { Json q = queue_of({item("a")}); q["items"][0].erase("state"); return q; }(), "item 1 has no known `state`"},
        {"business as text", with_item("business", "Shop"), "item 1 has no `business` object"},
        {"cause as a number", with_item("cause", 5), "`cause` must be text or null"},
        {"repeated id", queue_of({item("a"), item("a")}), "item 2 repeats the id “a”"},
        {"empty id", queue_of({item("")}), "item 1 has no `id`"},
    };
    TempDir temp("corvane-queue");
    const Json kept = queue_of({item("kept")});
    // A valid queue is stored first, so that each refusal below can be shown to leave it
    // untouched.
    ASSERT_TRUE(queue::replace_queue(temp.path(), kept).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = queue::replace_queue(temp.path(), c.queue);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::Validation);
        EXPECT_NE(r.error().message().find(c.reason), std::string::npos) << r.error().message();
        EXPECT_EQ(*queue::read_queue(temp.path()), kept);
    }

    // An item change is checked as a whole queue is, and never renames the item.
    EXPECT_EQ(queue::update_queue_item(temp.path(), "kept", Json{{"state", "finished"}}).error().kind(), ErrorKind::Validation);
    // Changing the id of a known item is a validation error, while naming an id that is not in the
    // queue is a not-found error.
    EXPECT_EQ(queue::update_queue_item(temp.path(), "kept", Json{{"id", "other"}}).error().kind(), ErrorKind::Validation);
    EXPECT_EQ(queue::update_queue_item(temp.path(), "missing", Json{{"state", "ready"}}).error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(*queue::read_queue(temp.path()), kept);
}

TEST(QueueStoreTest, ADamagedFileIsReportedAndKeptAsideBeforeANewQueue) {
    // Sixty characters end before the outer brace closes, so the first text cannot parse. The
    // garbage needs its explicit length of 11, because it begins with a NUL byte and would
    // otherwise become an empty string.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"cut short", queue_of({item("a"), item("b")}).dump(1).substr(0, 60)},
        {"garbage bytes", std::string("\x00\xff\xfe garbage", 11)},
        {"JSON but not a queue", R"({"items": 3})"},
        {"empty", ""},
    };
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        TempDir temp("corvane-queue");
        const fs::path file = temp.path() / queue::kQueueFileName;
        test_support::write_text(file, text);

        auto read = queue::read_queue(temp.path());
        ASSERT_FALSE(read.ok());
        // Bad content on disk counts as a filesystem error even when it is well-formed JSON; the
        // validation kind is for queues handed in by a caller.
        EXPECT_EQ(read.error().kind(), ErrorKind::Filesystem);
        EXPECT_TRUE(read.error().message().starts_with("The generation queue could not be read: ")) << read.error().message();
        // A failed item change leaves the file as it was.
        EXPECT_FALSE(queue::update_queue_item(temp.path(), "a", Json{{"state", "ready"}}).ok());
        EXPECT_EQ(test_support::read_text(file), text);

        const Json fresh = queue_of({item("new")});
        // Damage does not block a new queue: the replace succeeds and moves the old bytes aside,
        // even when there are none, as in the empty case.
        ASSERT_TRUE(queue::replace_queue(temp.path(), fresh).ok());
        EXPECT_EQ(*queue::read_queue(temp.path()), fresh);
        auto copies = damaged_copies(temp.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test_support::read_text(copies[0]), text);
    }
}

// The child: replaces the queue with version after version as fast as it
// can until it is killed, each version moving one more item to ready, and
// reports through `ready` once the first is stored.
[[noreturn]] void replace_forever(const fs::path& data, int ready) {
    for (long round = 0;; ++round) {
        std::vector<Json> items;
        // The remainder runs from 0 to 40, which covers every count of ready items among 40. Round
        // 0 has none ready, round 40 has all, and round 45 has 45 % 41 = 4.
        for (int i = 0; i < 40; ++i) items.push_back(item("item-" + std::to_string(i), i < round % 41 ? "ready" : "waiting"));
        Json q = queue_of(std::move(items), "batch-" + std::to_string(round));
        // `_exit` skips the exit handlers and buffered output the child inherited from the test
        // process. A normal exit like this one also fails the parent's check for death by SIGKILL.
        if (!queue::replace_queue(data, q).ok()) _exit(4);
        if (round == 0) {
            char byte = 1;
            if (write(ready, &byte, 1) != 1) _exit(5);
            close(ready);
        }
    }
}

TEST(QueueStoreTest, AWriterKilledAtAnyMomentLeavesAWholeQueue) {
    TempDir temp("corvane-queue-kill");
    // Kills land at different moments of the write: early, after a few
    // rounds, and later, each on the file the last writer left.
    for (int delay_ms : {0, 1, 3, 7, 15, 40}) {
        SCOPED_TRACE("kill after " + std::to_string(delay_ms) + " ms");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            replace_forever(temp.path(), fds[1]);
        }
        // The parent must drop its copy of the write end. Otherwise a child that exits early would
        // never show as end of file, and the poll would wait its full 20 seconds.
        close(fds[1]);
        pollfd waiting{.fd = fds[0], .events = POLLIN, .revents = 0};
        char byte = 0;
        const bool started = poll(&waiting, 1, 20000) == 1 && read(fds[0], &byte, 1) == 1;
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        // The child is killed and reaped before any assertion, so a failed start cannot leave a
        // process that writes for ever.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        auto stored = queue::read_queue(temp.path());
        ASSERT_TRUE(stored.ok()) << stored.error().message();
        ASSERT_FALSE(stored->is_null());
        // A whole version: its batch round says how many items are ready.
        const long round = std::stol((*stored)["batchId"].get<std::string>().substr(6));
        // A queue named "batch-45" gives round 45 once the six characters of "batch-" are skipped,
        // and so needs four ready items. Items mixed from two rounds would not add up.
        long ready_items = 0;
        for (const auto& i : (*stored)["items"]) ready_items += i["state"] == "ready";
        EXPECT_EQ(ready_items, round % 41);
        // A damaged copy here would mean that a later writer had found a torn file left by an
        // earlier one, since all delays share this folder.
        EXPECT_TRUE(damaged_copies(temp.path()).empty());
    }
}

}  // namespace
}  // namespace corvane
