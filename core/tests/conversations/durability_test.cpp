#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kMessagesPerCall = 5;
constexpr int kProjects = 3;

// The child: opens the database the way the application does and appends
// calls of five messages as fast as it can until it is killed. Ids encode the
// round, the call and the position, so the parent can tell whole calls from
// torn ones. It reports through `ready` once its first call is committed, so
// the parent's timer starts while writing is really under way. It never
// returns into the test runner: any failure ends it with a status other than
// the SIGKILL the parent expects.
[[noreturn]] void append_forever(const fs::path& file, int round, int ready) {
    auto db = open_conversation_database(file);
    if (!db) _exit(3);
    AppState state;
    state.db = std::move(db).value();
    state.config.workspace_root = file.parent_path() / "ws";
    for (int p = 0; p < kProjects; ++p) test_support::make_project(state.config.workspace_root, "project-" + std::to_string(p));
    // Long enough content that a call spends real time writing pages, which
    // widens the window in which the kill lands inside a transaction.
    const std::string content(3000, 'x');
    for (long call = 0;; ++call) {
        std::vector<ChatMessage> messages;
        for (int k = 0; k < kMessagesPerCall; ++k) {
            char id[64];
            std::snprintf(id, sizeof id, "r%d-c%ld-m%d", round, call, k);
            messages.push_back({.id = id, .role = k % 2 ? "assistant" : "user", .content = content,
                                .created_at = "t", .files = std::vector<std::string>{"src/App.tsx"}});
        }
        const std::string project = "project-" + std::to_string(call % kProjects);
        if (!append_conversation_messages(state, project, messages).ok()) _exit(4);
        if (call == 0) {
            char byte = 1;
            if (write(ready, &byte, 1) != 1) _exit(5);
            close(ready);
        }
    }
}

struct Row {
    std::string project;
    int round;
    long call;
    int position;
};

class RawConnection {
public:
    explicit RawConnection(const fs::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("open failed");
    }
    ~RawConnection() { sqlite3_close_v2(db_); }
    std::vector<std::vector<std::string>> rows(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db_));
        std::vector<std::vector<std::string>> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                auto t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.emplace_back(t ? t : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("step failed: ") + sqlite3_errmsg(db_));
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(DurabilityTest, KilledWriterLeavesOnlyWholeCalls) {
    const test_support::TempDir temp("corvane-durability");
    const fs::path& dir = temp.path();
    const fs::path file = dir / "conversations.db";

    // Several rounds: each kill is followed by a writer that must recover the
    // database left by the previous one and carry on.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            append_forever(file, round, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        // A bounded wait, so that a writer that hangs before its first commit
        // fails the test instead of blocking the whole run.
        pollfd waiting{.fd = pipe_fds[0], .events = POLLIN, .revents = 0};
        char byte = 0;
        ssize_t got = poll(&waiting, 1, 20000) == 1 ? read(pipe_fds[0], &byte, 1) : -1;
        close(pipe_fds[0]);
        if (got == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ASSERT_EQ(got, 1) << "the writer never committed its first call";
    }

    RawConnection raw(file);
    EXPECT_EQ(raw.rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
    EXPECT_TRUE(raw.rows("PRAGMA foreign_key_check").empty());

    std::vector<Row> rows;
    for (const auto& r : raw.rows("SELECT project_id, id FROM messages ORDER BY seq")) {
        Row row{r[0], 0, 0, 0};
        ASSERT_EQ(std::sscanf(r[1].c_str(), "r%d-c%ld-m%d", &row.round, &row.call, &row.position), 3) << r[1];
        rows.push_back(row);
    }
    ASSERT_FALSE(rows.empty());

    std::map<std::string, size_t> per_project;
    for (const auto& row : rows) ++per_project[row.project];
    for (const auto& [project, count] : per_project) {
        SCOPED_TRACE(project);
        EXPECT_EQ(count % kMessagesPerCall, 0u);
    }

    // In storage order the rows form whole calls: five consecutive rows of
    // one call, positions 0 to 4, and calls of a round numbered 0, 1, 2, ...
    // without a gap, because a call is only started after the previous one
    // committed.
    ASSERT_EQ(rows.size() % kMessagesPerCall, 0u);
    std::map<int, long> next_call;
    for (size_t i = 0; i < rows.size(); i += kMessagesPerCall) {
        const Row& first = rows[i];
        SCOPED_TRACE("round " + std::to_string(first.round) + " call " + std::to_string(first.call));
        EXPECT_EQ(first.call, next_call[first.round]);
        next_call[first.round] = first.call + 1;
        EXPECT_EQ(first.project, "project-" + std::to_string(first.call % kProjects));
        for (int k = 0; k < kMessagesPerCall; ++k) {
            const Row& row = rows[i + k];
            EXPECT_EQ(row.round, first.round);
            EXPECT_EQ(row.call, first.call);
            EXPECT_EQ(row.position, k);
            EXPECT_EQ(row.project, first.project);
        }
    }
    EXPECT_EQ(next_call.size(), size_t(kRounds));

    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace corvane
