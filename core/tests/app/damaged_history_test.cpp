// The real binary with a conversation history it cannot use: the start goes
// on with a new history, the old file is kept aside (never deleted) and both
// the log and the workspace information say where it went. And the other
// way round: an orderly exit leaves the history whole in its one file.
#include "base/error.hpp"
#include "tests/support/process_helpers.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

using namespace corvane;
using corvane::testing::run_process;
using corvane::test_support::read_text;
using corvane::test_support::write_text;
namespace fs = std::filesystem;

namespace {

std::map<int, Json> answers_by_id(const std::string& text) {
    std::map<int, Json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Json j = Json::parse(line);
        if (j.contains("id") && j["id"].is_number()) out[j["id"].get<int>()] = j;
    }
    return out;
}

std::string append_line(int id, const std::string& message_id, const std::string& content) {
    Json msg = {{"id", message_id}, {"role", "user"}, {"content", content}, {"createdAt", "t"}};
    return Json({{"id", id},
                 {"cmd", "append_conversation_messages"},
                 {"args", {{"projectId", "shop"}, {"messages", Json::array({msg})}}}})
               .dump() +
           "\n";
}

const std::string kGet = R"({"id":2,"cmd":"get_conversation","args":{"projectId":"shop"}})" "\n";
const std::string kList = R"({"id":3,"cmd":"list_projects","args":{}})" "\n";
const std::string kInfo = R"({"id":4,"cmd":"get_workspace_info","args":{}})" "\n";

class History : public ::testing::Test {
public:  // the damage table reaches in through a reference
    void SetUp() override { test_support::make_project(fs::path(home_) / "Corvane", "shop"); }
    corvane::testing::Run start(const std::string& input) {
        return run_process({CORVANE_BINARY, "--headless"},
                           {"HOME=" + home_, "PATH=" + home_ + "/no-tools", "-XDG_DATA_HOME", "-CORVANE_WORKSPACE",
                            "-CORVANE_LOG", "-DISPLAY", "-WAYLAND_DISPLAY"},
                           input);
    }
    // Fills the history through the binary: messages large enough that the
    // file spans many pages, so cutting it short damages its tables.
    void store_messages(int count) {
        std::string input;
        for (int i = 0; i < count; ++i) input += append_line(100 + i, "m" + std::to_string(i), std::string(20000, 'x'));
        auto run = start(input);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    fs::path data() const { return fs::path(home_) / ".local/share/Corvane"; }
    fs::path db() const { return data() / "conversations.db"; }
    std::vector<fs::path> set_aside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(data()))
            if (const std::string name = e.path().filename().string();
                name.starts_with("conversations.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
                out.push_back(e.path());
        return out;
    }

    corvane::test_support::TempDir home_dir_{"corvane-history"};
    std::string home_ = home_dir_.str();
};

struct Damage {
    std::string name;
    std::function<void(History&)> apply;
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

class DamagedHistory : public History, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedHistory, StartGoesOnWithANewHistoryAndKeepsTheOldFileAside) {
    GetParam().apply(*this);
    const std::string damaged_bytes = read_text(db());

    // The calls of one run are answered in parallel, so what the append
    // stored is read back by the next start.
    auto run = start(append_line(1, "new", "after the damage") + kList + kInfo);
    ASSERT_EQ(run.status, 0) << run.err;
    auto answers = answers_by_id(run.out);
    EXPECT_EQ(answers[1]["ok"], true) << answers[1];
    EXPECT_EQ(answers[3]["ok"], true) << answers[3];

    // The old file is kept, byte for byte, under a name that says what it is.
    auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), damaged_bytes);
    const std::string shown = "~/.local/share/Corvane/" + aside[0].filename().string() + "/";

    const Json& notice = answers[4]["value"]["historyNotice"];
    EXPECT_EQ(notice["available"], true) << answers[4];
    EXPECT_EQ(notice["movedTo"], shown);
    EXPECT_FALSE(notice["reason"].get<std::string>().empty());
    // The log says it even with the default filter (errors only).
    EXPECT_NE(run.err.find("it was moved to " + shown + " and a new, empty history was started."),
              std::string::npos)
        << run.err;

    // The new history is an ordinary one: the next start finds its message
    // and has nothing to report.
    auto again = start(kGet + kInfo);
    auto second = answers_by_id(again.out);
    ASSERT_EQ(second[2]["value"].size(), 1u) << again.out;
    EXPECT_EQ(second[2]["value"][0]["id"], "new");
    EXPECT_FALSE(second[4]["value"].contains("historyNotice")) << second[4];
    EXPECT_EQ(set_aside().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedHistory,
    ::testing::Values(
        Damage{"NotADatabase",
               [](History& h) { write_text(h.db(), std::string(3000, '#') + " this is no database"); }},
        Damage{"CutShort",
               [](History& h) {
                   h.store_messages(40);
                   ASSERT_GT(fs::file_size(h.db()), 400000u);
                   fs::resize_file(h.db(), fs::file_size(h.db()) * 2 / 5);
               }},
        Damage{"PagesOverwritten", [](History& h) {
                   h.store_messages(40);
                   // Garbage over the middle of the file, the header left intact.
                   std::string bytes = read_text(h.db());
                   for (size_t i = 8192; i < bytes.size() / 2; ++i) bytes[i] = static_cast<char>(i * 31);
                   write_text(h.db(), bytes);
               }}),
    [](const auto& info) { return info.param.name; });

// Every conversation is in the database file itself once the core has ended
// in order: a copy of that one file is a whole backup, and no log is left
// for a later start to apply.
TEST_F(History, OrderlyExitLeavesTheWholeHistoryInTheFile) {
    auto run = start(append_line(1, "a", "first") + append_line(2, "b", "second"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(data() / "conversations.db-wal"));

    const fs::path copy = fs::path(home_) / "backup.db";
    fs::copy_file(db(), copy);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT count(*) FROM messages", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
}

}  // namespace
