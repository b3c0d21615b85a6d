// The real binary: start-up failures, configuration from the environment and
// .env-free runs, and the JSON-lines headless mode serving the command table.
#include "base/error.hpp"
#include "tests/support/process_helpers.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

using namespace corvane;
using corvane::testing::run_process;

namespace fs = std::filesystem;

namespace {

// No line is skipped, so stray text on standard output would reach the JSON parser and not go
// unnoticed.
std::vector<Json> lines_of(const std::string& text) {
    std::vector<Json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
}

// Answers may come in any order, so tests look them up by id. Answers with a null or text id are
// left out, and a repeated id keeps just the last answer, so the map's size counts distinct
// numeric ids.
std::map<int, Json> answers_by_id(const std::string& text) {
    std::map<int, Json> out;
    for (auto& j : lines_of(text))
        if (j.contains("id") && j["id"].is_number()) out[j["id"].get<int>()] = j;
    return out;
}

// Each test gets its own temporary home. Several runs within one test share it, and with it the
// database.
class Binary : public ::testing::Test {
protected:
    // Entries with a leading dash name variables the run must go without, so settings of the
    // developer's own session cannot change the result.
    std::vector<std::string> env(std::vector<std::string> extra = {}) {
        // No tools on PATH: the template preparation then ends at once instead
        // of installing into the temporary home behind the test's back.
        std::vector<std::string> e = {"HOME=" + home_, "PATH=" + home_ + "/no-tools", "-XDG_DATA_HOME", "-CORVANE_WORKSPACE", "-CORVANE_LOG",
                                      "-DISPLAY", "-WAYLAND_DISPLAY", "-GOOGLE_MAPS_SCRAPER_URL", "-GEMINI_API_URL"};
        // The additions come last so that a test can set a variable that the base list removes,
        // such as CORVANE_WORKSPACE.
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
    // Must stay declared before `home_`: members are initialised in order of declaration, and
    // `home_` takes its text from this one.
    corvane::test_support::TempDir home_dir_{"corvane-startup"};
    std::string home_ = home_dir_.str();
};

// The workspace is placed below a regular file, so creating it fails even for root, which missing
// permissions would not ensure.
TEST_F(Binary, UnusableWorkspaceStopsStartUpBeforeAnyWindow) {
    std::ofstream(home_ + "/blocker") << "a file, not a folder";
    // Without a display a window could not open; the failure must come first.
    for (std::vector<std::string> mode : {std::vector<std::string>{CORVANE_BINARY},
                                          std::vector<std::string>{CORVANE_BINARY, "--headless"}}) {
        // The same checks run with and without `--headless`, so both modes must fail in the same
        // way.
        auto run = run_process(mode, env({"CORVANE_WORKSPACE=" + home_ + "/blocker/ws"}), "");
        EXPECT_EQ(run.status, 1) << run.err;
        // Comparing rfind at position 0 with 0 means "starts with": nothing may be printed before
        // this error.
        EXPECT_EQ(run.err.rfind("the application state could not be created: Filesystem(\"", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("blocker/ws/projects/ could not be created: "), std::string::npos) << run.err;
        // Standard output is for answers, so a failed start must leave it empty.
        EXPECT_EQ(run.out, "");
    }
}

// A database that cannot be opened at all ends the start with status 1. A damaged file is another
// case: there the start goes on with a new history.
TEST_F(Binary, UnopenableDatabaseStopsStartUpWithItsOwnText) {
    fs::create_directories(home_ + "/.local/share/Corvane/conversations.db");  // a folder where the file goes
    auto run = run_process({CORVANE_BINARY, "--headless"}, env(), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the application state could not be created: Filesystem(\"The conversation history could "
                           "not be opened at ~/.local/share/Corvane/conversations.db/: "),
              std::string::npos)
        << run.err;
}

TEST_F(Binary, ConfigurationIsLoggedAndFoldersAreCreated) {
    // The missing parent `new` shows that the whole chain of folders is created. The closing space
    // must survive, since the workspace path is not trimmed.
    const std::string ws = home_ + "/new/work space ";
    // The info level is needed for the configuration line to be logged. The input is empty, so the
    // loop ends at once and the process exits with 0.
    auto run = run_process({CORVANE_BINARY, "--headless"},
                           env({"CORVANE_WORKSPACE=" + ws, "CORVANE_LOG=corvane_lib=info",
                                "GOOGLE_MAPS_SCRAPER_URL=  http://127.0.0.1:9/  ", "GEMINI_API_URL= "}),
                           "");
    ASSERT_EQ(run.status, 0) << run.err;
    // C2 B7 is the middle dot in UTF-8. The maps address has lost its blanks, and the blank
    // GEMINI_API_URL has given way to the default, of which just the scheme is checked.
    EXPECT_NE(run.err.find("workspace: " + ws + " \xC2\xB7 maps: http://127.0.0.1:9/ \xC2\xB7 gemini: https://"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_directory(ws + "/projects"));
    EXPECT_TRUE(fs::is_regular_file(home_ + "/.local/share/Corvane/conversations.db"));

    // Errors only when the filter is unset: a clean start prints nothing.
    auto quiet = run_process({CORVANE_BINARY, "--headless"}, env(), "");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(Binary, HeadlessServesTheTableConcurrentlyAndAnswersEveryLine) {
    std::string input;
    // The projects must exist before the run. With `i % 5` below, each of them receives ten of the
    // 50 messages.
    for (int p = 0; p < 5; ++p) test_support::make_project(fs::path(home_) / "Corvane", "p" + std::to_string(p));
    // Many calls at once, interleaved with failures of every shape; each must
    // get exactly one answer and the process must wait for all of them.
    for (int i = 0; i < 50; ++i) {
        Json msg = {{"id", "m" + std::to_string(i)}, {"role", "user"}, {"content", "c"}, {"createdAt", "t"}};
        input += Json({{"id", 1000 + i},
                       {"cmd", "append_conversation_messages"},
                       {"args", {{"projectId", "p" + std::to_string(i % 5)}, {"messages", Json::array({msg})}}}})
                     .dump() +
                 "\n";
    }
    // Command names are case-sensitive, so GET_CONVERSATION is as unknown as `not_a_command`.
    input += R"({"id":1,"cmd":"not_a_command","args":{}})" "\n";
    input += R"({"id":2,"cmd":"GET_CONVERSATION","args":{"projectId":"p0"}})" "\n";
    input += R"({"id":3,"cmd":"get_conversation","args":{}})" "\n";
    input += R"({"id":4,"cmd":"get_conversation","args":{"projectId":"a/b"}})" "\n";
    input += R"({"id":5,"cmd":"clear_conversation","args":{"projectId":"p4"}})" "\n";
    // No id can be read from this line, so its answer carries a null id.
    input += "not json\n";
    auto run = run_process({CORVANE_BINARY, "--headless"}, env(), input);
    ASSERT_EQ(run.status, 0) << run.err;
    auto answers = answers_by_id(run.out);
    // 50 appends and the five numbered calls make 55. The answer to the unreadable line has no
    // numeric id and is counted separately below.
    EXPECT_EQ(answers.size(), 55u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(answers[1000 + i]["ok"], true) << answers[1000 + i];
    EXPECT_EQ(answers[1]["error"], "command not_a_command not found");
    EXPECT_EQ(answers[2]["error"], "command GET_CONVERSATION not found");
    EXPECT_EQ(answers[3]["error"],
              "invalid args `projectId` for command `get_conversation`: command get_conversation missing required key "
              "projectId");
    // Errors come in two forms: an unknown command or bad arguments give plain text, while an
    // error from the command itself is an object with kind and message.
    EXPECT_EQ(answers[4]["error"].dump(),
              R"({"kind":"validation","message":"That project id contains characters that are not allowed."})");
    EXPECT_EQ(answers[5]["value"], nullptr);
    EXPECT_TRUE(answers[5].contains("value"));
    auto bad = lines_of(run.out);
    EXPECT_EQ(std::count_if(bad.begin(), bad.end(), [](const Json& j) { return j["id"].is_null(); }), 1);

    // A second start reuses the same database.
    auto again = run_process({CORVANE_BINARY, "--headless"}, env(),
                             R"({"id":9,"cmd":"get_conversation","args":{"projectId":"p1"}})" "\n");
    auto second = answers_by_id(again.out);
    ASSERT_EQ(second[9]["ok"], true) << again.out;
    // Project p1 received messages 1, 6, 11 and so on up to 46, which makes ten. p4 would give no
    // fixed number, since its clear ran alongside the appends.
    EXPECT_EQ(second[9]["value"].size(), 10u);
}

}  // namespace

namespace {

// The data folder and the conversation history are the user's alone: made
// private on a fresh home, and narrowed when an earlier version left them
// readable by others.
TEST_F(Binary, PrivateDataIsReadableByItsOwnerOnly) {
    const fs::path data = fs::path(home_) / ".local" / "share" / "Corvane";
    // The mask keeps the nine read, write and execute bits. symlink_status does not follow a link,
    // so a link would be judged by its own mode.
    auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::symlink_status(p).permissions()) & 0777u; };
    // Runs after both starts. The two side files may be gone after an orderly exit, so they are
    // checked just when present; the database itself must exist, or the loop could pass without
    // looking at anything.
    auto check = [&](const char* when) {
        EXPECT_EQ(mode(data), 0700u) << when;
        for (const char* name : {"conversations.db", "conversations.db-wal", "conversations.db-shm"})
            if (fs::exists(data / name)) EXPECT_EQ(mode(data / name), 0600u) << when << ": " << name;
        EXPECT_TRUE(fs::exists(data / "conversations.db")) << when;
    };
    test_support::make_project(fs::path(home_) / "Corvane", "p");
    // Storing a message makes the run write to the database, not just open it.
    const std::string input = R"({"id":1,"cmd":"append_conversation_messages","args":{"projectId":"p","messages":[)"
                              R"({"id":"m1","role":"user","content":"private","createdAt":"t"}]}})" "\n";
    auto first = run_process({CORVANE_BINARY, "--headless"}, env(), input);
    ASSERT_EQ(first.status, 0) << first.err;
    check("fresh home");

    // Replaces the modes with 0755 for the folder and, below, 0644 for the files. The next start
    // has to bring them back to 0700 and 0600.
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* name : {"conversations.db", "conversations.db-wal", "conversations.db-shm"})
        if (fs::exists(data / name))
            fs::permissions(data / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read);
    // The same message id is sent again. Just the exit status and the modes matter here, so the
    // answer is not examined.
    auto second = run_process({CORVANE_BINARY, "--headless"}, env(), input);
    ASSERT_EQ(second.status, 0) << second.err;
    check("looser modes found");
}

}  // namespace
