/*
 * Runs the chat history functions against a real SQLite file in a temporary directory and compares
 * results, stored rows and exact error texts. Most cases share a fixture that builds an
 * application state with project folders and a database; they append, read or clear through that
 * state, then often inspect the tables over a second connection, so that a mistake in reading
 * cannot hide one in writing. Decoding is checked from JSON text alone, and the last groups open
 * database files and drive the statement and transaction classes directly. The expected texts are
 * literal, so rewording an error in the core means changing it here too.
 */
#include "base/files.hpp"
#include "commands/registry.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test_support::StateBuilder;
using test_support::TempDir;

// A second, independent connection straight through the C API, so that the
// checks do not go through the code under test.
class RawDb {
public:
    // The flags leave out SQLITE_OPEN_CREATE, so the file has to exist already. In the tests below
    // the state or the open function has created it by the time a RawDb is made.
    explicit RawDb(const fs::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("raw open failed");
        // SQLite retries for up to 5000 ms while another connection holds a lock; without this, a
        // check could fail at once with a busy error.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }

    // Throws on failure rather than returning a status. GoogleTest reports an exception that
    // leaves a test body as a failure of that test, so callers need no check of their own.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The text is copied before the free, because the buffer belongs to SQLite and err
            // points to nothing usable afterwards.
            std::string text = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error("raw exec failed: " + text);
        }
    }
    // Every row of the result, each column as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("raw prepare failed: ") + sqlite3_errmsg(db_));
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The text is asked for before the byte count: this call converts the value to
                // UTF-8 if needed, and sqlite3_column_bytes then gives the length of that form. A
                // null pointer here stands for SQL NULL, while empty text gives a valid pointer.
                auto t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // The length comes from SQLite and not from a terminating zero, so bytes behind an
                // embedded NUL are kept.
                row.push_back(t ? std::string(t, sqlite3_column_bytes(stmt, i)) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() ? "<none>" : r[0][0];
    }

private:
    sqlite3* db_ = nullptr;
};

// The defaults make a message that the store accepts, so a test spells out just the member it is
// about. Leaving out files means no list at all, which the store keeps apart from an empty list.
ChatMessage msg(std::string id, std::string role = "user", std::string content = "hello",
                std::string created_at = "2024-05-01T10:00:00Z",
                std::optional<std::vector<std::string>> files = std::nullopt) {
    // Designated initialisers have to follow the order in which ChatMessage declares its members,
    // so reordering that struct means reordering this list.
    return {.id = std::move(id),
            .role = std::move(role),
            .content = std::move(content),
            .created_at = std::move(created_at),
            .files = std::move(files)};
}

// Gives n copies of unit, where n counts copies and not bytes: repeat(kWide, 200) is 200
// characters but 800 bytes, which lets a test tell a character limit from a byte limit.
std::string repeat(std::string_view unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// Keeps the order of the messages, so one comparison of the result checks which messages are there
// and how they are sorted.
std::vector<std::string> ids_of(const std::vector<ChatMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& m : messages) ids.push_back(m.id);
    return ids;
}

// U+1F600, four bytes in UTF-8, so byte counts and character counts differ.
constexpr std::string_view kWide = "\xF0\x9F\x98\x80";

// GoogleTest makes a new fixture object for each test, so every test here begins with its own
// directory and an empty history.
class ConversationStore : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.path() / "conversations.db";
        // Appends that are meant to succeed go to a project named here or to one made with
        // make_project. "never-used" is left out of the list, yet reading and clearing it are
        // expected to succeed.
        st = StateBuilder()
                 .workspace(dir.path() / "ws")
                 .projects({"p", "p0", "p1", "p2", "keep", "fresh"})
                 .database(file)
                 .build();
    }

    // Returns a value, so it cannot use ASSERT, which needs a void function. A failed read is
    // recorded with EXPECT and an empty list is returned, so the caller's own comparisons may then
    // fail as well.
    std::vector<ChatMessage> get(std::string_view project) {
        auto r = get_conversation(*st, project);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().diagnostic());
        return r.ok() ? r.value() : std::vector<ChatMessage>{};
    }
    void append(std::string_view project, const std::vector<ChatMessage>& messages) {
        auto r = append_conversation_messages(*st, project, messages);
        // A failing ASSERT leaves only this helper, and the calling test carries on. The error is
        // read only in that case, since GoogleTest evaluates the streamed operands only when the
        // check fails.
        ASSERT_TRUE(r.ok()) << r.error().diagnostic();
    }

    // Members are destroyed in reverse order, so this comes first to outlive st: the state lets go
    // of its database before the directory object is destroyed.
    TempDir dir;
    fs::path file;
    std::shared_ptr<AppState> st;
};

TEST_F(ConversationStore, ReadsBackInStorageOrderWithEveryMember) {
    // Content that would break SQL if it were pasted into a statement.
    const std::string tricky = "it's \"quoted\"'); DROP TABLE messages; --\n" + std::string(kWide);
    append("p1", {msg("m1", "user", tricky, "any text, not a time", std::vector<std::string>{"src/App.tsx", "a b/c.css"}),
                  msg("m2", "assistant", "answer"), msg("m3", "system", "note")});
    // A second call for the same project, so the expected order m1 to m4 covers the order within
    // one call as well as across calls.
    append("p1", {msg("m4")});
    append("p2", {msg("other")});

    auto got = get("p1");
    ASSERT_EQ(ids_of(got), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    // Comparing the dumped text checks member names, values and member order at once. The time is
    // plain text to the store, which returns it unparsed.
    EXPECT_EQ(got[0].to_json().dump(),
              Json({{"id", "m1"},
                    {"role", "user"},
                    {"content", tricky},
                    {"createdAt", "any text, not a time"},
                    {"files", {"src/App.tsx", "a b/c.css"}}})
                  .dump());
    EXPECT_EQ(got[1].role, "assistant");
    EXPECT_EQ(got[2].role, "system");
    EXPECT_EQ(ids_of(get("p2")), std::vector<std::string>{"other"});
    // A project without any history reads as an empty success, not as an error.
    EXPECT_TRUE(get("never-used").empty());
}

TEST_F(ConversationStore, UpsertByIdKeepsPositionAndTimeWithinItsProject) {
    append("p1", {msg("a", "user", "first", "t-a", std::vector<std::string>{"x.ts"}), msg("b", "user", "second", "t-b")});

    // The same id again, from the same project, with every member changed.
    append("p1", {msg("a", "assistant", "rewritten", "t-new")});

    auto p1 = get("p1");
    // Role, content and files follow the second call, while "a" keeps its place and its time
    // "t-a". A store that removed the old row and added the new one at the end would give b, a
    // here.
    ASSERT_EQ(ids_of(p1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p1[0].role, "assistant");
    EXPECT_EQ(p1[0].content, "rewritten");
    EXPECT_EQ(p1[0].created_at, "t-a");
    EXPECT_FALSE(p1[0].files.has_value()) << "the files are replaced too, here by none";

    RawDb raw(file);
    // Takes the order from the seq column itself, apart from the order in which the read function
    // returns rows. The count of 2 below shows that the second call changed a row instead of
    // adding a third.
    EXPECT_EQ(raw.scalar("SELECT group_concat(id) FROM (SELECT id FROM messages ORDER BY seq)"), "a,b");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM messages"), "2");
}

// One project can never rewrite another's history: a message id that another
// project holds is refused, with nothing of the call stored.
TEST_F(ConversationStore, AnIdHeldByAnotherProjectIsRefusedAndBothHistoriesStay) {
    append("p1", {msg("a", "user", "first", "t-a", std::vector<std::string>{"x.ts"}), msg("b", "user", "second", "t-b")});
    append("p2", {msg("own", "user", "mine")});

    // "new" is acceptable and stands before the clashing "a", so a store that wrote message by
    // message without undoing would leave "new" behind in p2.
    auto r = append_conversation_messages(*st, "p2", {msg("new", "user", "kept?"), msg("a", "assistant", "rewritten")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_json().dump(),
              Json({{"kind", "validation"},
                    {"message", "The chat message id \u201Ca\u201D already belongs to another project's conversation."}})
                  .dump());

    auto p1 = get("p1");
    ASSERT_EQ(ids_of(p1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p1[0].role, "user");
    EXPECT_EQ(p1[0].content, "first");
    EXPECT_EQ(p1[0].files, std::vector<std::string>{"x.ts"});
    EXPECT_EQ(ids_of(get("p2")), std::vector<std::string>{"own"}) << "the call stored part of itself";
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT project_id FROM messages WHERE id = 'a'"), "p1");
}

TEST_F(ConversationStore, LimitsAndValidationMessages) {
    const std::string missing_id = "A chat message is missing its id.";
    const std::string too_long = "That message is too long to store.";
    const std::string too_many = "That message lists too many files to store.";
    // Makes the names f0 to f(n-1), so files(201) is one entry over the accepted 200. The result
    // is wrapped in an optional to fit the last parameter of msg.
    const auto files = [](size_t n) {
        std::vector<std::string> f;
        for (size_t i = 0; i < n; ++i) f.push_back("f" + std::to_string(i));
        return std::optional<std::vector<std::string>>(f);
    };
    struct Case {
        const char* name;
        ChatMessage message;
        std::optional<std::string> error;  // empty: accepted
    };
    // Lengths count characters: 200 wide ones are 800 bytes and pass as an id, 201 do not. The id
    // is measured before trimming, so a space, 199 letters and a space make 201 and are refused,
    // although 199 would remain. Whether an id is empty is judged after trimming, and a no-break
    // space counts as blank. An overlong id gets the same text as a missing one. Roles have to
    // match exactly, with no trimming or change of case.
    const Case cases[] = {
        {"id of 200 wide characters", msg(repeat(kWide, 200)), std::nullopt},
        {"id of 201 wide characters", msg(repeat(kWide, 201)), missing_id},
        {"id padded to 201 before trimming", msg(" " + repeat("i", 199) + " "), missing_id},
        {"id padded to 200 before trimming", msg(" " + repeat("j", 198) + " "), std::nullopt},
        {"empty id", msg(""), missing_id},
        {"id of spaces", msg("   "), missing_id},
        {"id of a no-break space", msg("\xC2\xA0"), missing_id},
        {"role with capital", msg("r1", "User"), "\"User\" is not a role this conversation understands."},
        {"role padded", msg("r2", " user"), "\" user\" is not a role this conversation understands."},
        {"role empty", msg("r3", ""), "\"\" is not a role this conversation understands."},
        {"content of 200000 wide characters", msg("c1", "user", repeat(kWide, 200000)), std::nullopt},
        {"content of 200001 wide characters", msg("c2", "user", repeat(kWide, 200001)), too_long},
        {"content of 200001 ASCII characters", msg("c3", "user", repeat("a", 200001)), too_long},
        {"empty content", msg("c4", "user", ""), std::nullopt},
        {"200 files", msg("f1", "user", "x", "t", files(200)), std::nullopt},
        {"201 files", msg("f2", "user", "x", "t", files(201)), too_many},
        // The checks run in the order id, role, content, files.
        {"bad id and bad role", msg("", "nobody"), missing_id},
        {"bad role and long content", msg("o1", "nobody", repeat("a", 200001)),
         "\"nobody\" is not a role this conversation understands."},
        {"long content and many files", msg("o2", "user", repeat("a", 200001), "t", files(201)), too_long},
    };
    int project = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a project of its own, limits0, limits1 and so on, so the check for an
        // empty history is not disturbed by messages accepted earlier. The accepted ids must
        // differ too: an id held by one project is refused in another.
        const std::string pid = "limits" + std::to_string(project++);
        // The fixture does not list these names, so the project is made here before anything is
        // appended to it.
        test_support::make_project(st->config.workspace_root, pid);
        auto r = append_conversation_messages(*st, pid, {c.message});
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), CoreError::validation(*c.error));
            EXPECT_TRUE(get(pid).empty());
        } else {
            ASSERT_TRUE(r.ok()) << r.error().diagnostic();
            auto got = get(pid);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].id, c.message.id) << "the id is stored as received, untrimmed";
            EXPECT_EQ(got[0].content, c.message.content);
            EXPECT_EQ(got[0].files, c.message.files);
        }
    }
}

TEST_F(ConversationStore, OneInvalidMessageStoresNoneOfTheCall) {
    append("p", {msg("before")});
    // The bad role sits in the middle, so neither the valid message before it nor the one after it
    // may be stored.
    auto r = append_conversation_messages(*st, "p", {msg("one"), msg("two", "User"), msg("three")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::validation("\"User\" is not a role this conversation understands."));
    EXPECT_EQ(ids_of(get("p")), std::vector<std::string>{"before"});

    // Same for a project that had nothing yet: not even its conversation row.
    r = append_conversation_messages(*st, "fresh", {msg("four"), msg("five", "User"), msg("six")});
    ASSERT_FALSE(r.ok());
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations WHERE project_id = 'fresh'"), "0");
    // The one message left is "before" from project p; neither refused call added to it.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM messages"), "1");
}

TEST_F(ConversationStore, DatabaseFailureMidCallRollsBackEverything) {
    // A trigger makes the second insert fail inside the transaction, after the
    // conversation row and the first message were already written.
    {
        RawDb raw(file);
        // The trigger fires only for the content 'boom', so "ok1" is inserted normally.
        // RAISE(ABORT) undoes just the statement that hit it and leaves the transaction open, so
        // the empty tables checked below can only come from a rollback by the append call itself.
        raw.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    auto r = append_conversation_messages(*st, "p", {msg("ok1"), msg("bad", "user", "boom"), msg("ok2")});
    ASSERT_FALSE(r.ok());
    // The part after the colon is the text given to RAISE, which shows that SQLite's own message
    // is passed on to the caller.
    EXPECT_EQ(r.error(), CoreError::filesystem("The conversation history could not be read or written: refused by test"));

    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM messages"), "0");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations"), "0");

    // The failed call left no transaction open behind it.
    append("p", {msg("ok1"), msg("ok2")});
    EXPECT_EQ(ids_of(get("p")), (std::vector<std::string>{"ok1", "ok2"}));
}

TEST_F(ConversationStore, FilesAbsentEmptyAndDamaged) {
    append("p", {msg("absent"), msg("empty", "user", "x", "t", std::vector<std::string>{}),
                 msg("two", "user", "x", "t", std::vector<std::string>{"a.ts", "dir/\"q\".css"})});

    RawDb raw(file);
    // No list is stored as SQL NULL and an empty list as the text [], so the two can still be told
    // apart when read back. In the third row the quotes within a file name are escaped by the JSON
    // encoding.
    EXPECT_EQ(raw.rows("SELECT id, files FROM messages ORDER BY seq"),
              (std::vector<std::vector<std::string>>{
                  {"absent", "NULL"}, {"empty", "[]"}, {"two", R"(["a.ts","dir/\"q\".css"])"}}));

    auto got = get("p");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(got[0].to_json().contains("files"));
    EXPECT_EQ(got[1].to_json().dump(), R"({"id":"empty","role":"user","content":"x","createdAt":"t","files":[]})");
    EXPECT_EQ(got[2].files, (std::vector<std::string>{"a.ts", "dir/\"q\".css"}));

    // A stored value that is not an array of strings reads as no list at all.
    const char* damaged[] = {"not json", "[1, 2]", "{\"a\": 1}", "\"a.ts\"", "[\"a\", null]", ""};
    // One wrong element is enough to lose the whole list: ["a", null] does not come back as just
    // "a". Valid JSON of another shape, such as a bare string or an object, is treated the same
    // way.
    for (const char* value : damaged) {
        SCOPED_TRACE(value);
        // None of the values contains a single quote, so they can be placed in the SQL literal as
        // they are.
        auto update = "UPDATE messages SET files = '" + std::string(value) + "' WHERE id = 'two'";
        raw.exec(update);
        auto again = get("p");
        // All three messages are still returned, so a damaged list costs that message its files
        // and nothing else.
        ASSERT_EQ(again.size(), 3u);
        EXPECT_FALSE(again[2].files.has_value());
        EXPECT_FALSE(again[2].to_json().contains("files"));
    }
}

TEST_F(ConversationStore, EmptyListTouchesNothing) {
    append("p", {});
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations"), "0");

    // Not even the connection: with no database at all it still succeeds.
    st->db.reset();
    // With a message in the list the same call would fail, as
    // WithoutConnectionEveryOperationSaysNotAvailable shows.
    EXPECT_TRUE(append_conversation_messages(*st, "p", {}).ok());
}

TEST_F(ConversationStore, ClearRemovesOneProjectAndRestartsItsTimes) {
    append("p", {msg("a"), msg("b")});
    append("keep", {msg("k")});
    RawDb raw(file);
    const std::string first_created = raw.scalar("SELECT created_at FROM conversations WHERE project_id = 'p'");

    // The stored times must differ for the EXPECT_GT below to hold. The 5 ms pause is enough as
    // long as they are written with millisecond precision or finer; coarser times would make this
    // test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    append("p", {msg("c")});
    // Appending to an existing conversation moves updated_at but leaves created_at alone. Both are
    // compared as strings, which works because the text of a later time also sorts later.
    EXPECT_EQ(raw.scalar("SELECT created_at FROM conversations WHERE project_id = 'p'"), first_created);
    EXPECT_GT(raw.scalar("SELECT updated_at FROM conversations WHERE project_id = 'p'"), first_created);

    ASSERT_TRUE(clear_conversation(*st, "p").ok());
    EXPECT_TRUE(get("p").empty());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations WHERE project_id = 'p'"), "0");
    EXPECT_EQ(ids_of(get("keep")), std::vector<std::string>{"k"});
    // Clearing what is already empty is not an error.
    EXPECT_TRUE(clear_conversation(*st, "p").ok());
    EXPECT_TRUE(clear_conversation(*st, "never-used").ok());

    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    append("p", {msg("a")});  // an id used before the clear is new again
    auto row = raw.rows("SELECT created_at, updated_at FROM conversations WHERE project_id = 'p'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_GT(row[0][0], first_created);
    // Equal times mark a row created by this one append. Had the clear left the old row in place,
    // created_at would still be the first time.
    EXPECT_EQ(row[0][0], row[0][1]);
    EXPECT_EQ(ids_of(get("p")), std::vector<std::string>{"a"});
}

TEST_F(ConversationStore, ClearRunsItsTwoDeletesWithoutTransaction) {
    append("p", {msg("a")});
    RawDb raw(file);
    // Lets the delete on messages pass and stops the one on conversations. If both ran in one
    // transaction that was rolled back, the message would still be there; if the conversation row
    // were deleted first, the abort would come before any message had gone. The counts below
    // therefore fix the order of the statements as well as their independence.
    raw.exec("CREATE TRIGGER keep_row BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'kept'); END;");

    auto r = clear_conversation(*st, "p");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::filesystem("The conversation history could not be read or written: kept"));
    // The messages went with the first statement; only the row stayed.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM messages"), "0");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations"), "1");
}

TEST_F(ConversationStore, ErrorAndUnknownMembersAreNotStored) {
    // Starts from JSON because msg has no parameter for error or durationMs. Decoding accepts the
    // object in spite of both members, and the message then takes the normal path through append
    // and get.
    auto decoded = decode_chat_messages(Json::parse(R"([{
        "id": "m1", "role": "assistant", "content": "failed", "createdAt": "t",
        "error": "The AI service did not answer.", "durationMs": 1234, "files": ["a.ts"]
    }])"));
    ASSERT_TRUE(std::holds_alternative<std::vector<ChatMessage>>(decoded));
    append("p", std::get<std::vector<ChatMessage>>(decoded));

    auto got = get("p");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].to_json().dump(),
              R"({"id":"m1","role":"assistant","content":"failed","createdAt":"t","files":["a.ts"]})");
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM pragma_table_info('messages') WHERE name IN ('error', 'durationMs')"),
              "0");
}

TEST_F(ConversationStore, ProjectIdRulesComeFirst) {
    struct Case {
        const char* id;
        const char* error;
    };
    // Surrounding blanks are trimmed before the check and inner ones are not: " a b" becomes "a b"
    // and is refused for its inner space, while " \t " becomes empty and counts as missing.
    const Case cases[] = {
        {" a b", "That project id contains characters that are not allowed."},
        {"", "A project id is required."},
        {" \t ", "A project id is required."},
        {"../x", "That project id contains characters that are not allowed."},
        {"a/b", "That project id contains characters that are not allowed."},
        {"p'1", "That project id contains characters that are not allowed."},
    };
    // Even an invalid message or a missing database comes second.
    st->db.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("id \"") + c.id + "\"");
        const CoreError expected = CoreError::validation(c.error);
        auto g = get_conversation(*st, c.id);
        ASSERT_FALSE(g.ok());
        EXPECT_EQ(g.error(), expected);
        auto a = append_conversation_messages(*st, c.id, {msg("", "nobody")});
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), expected);
        auto cl = clear_conversation(*st, c.id);
        ASSERT_FALSE(cl.ok());
        EXPECT_EQ(cl.error(), expected);
    }
}

TEST_F(ConversationStore, ProjectIdIsTrimmedLikeTheProjectFolder) {
    // " p1 " names the same project as "p1", so both reach one conversation.
    append(" p1 ", {msg("m")});
    RawDb raw(file);
    // The key is stored in its trimmed form. The query needs no WHERE clause because this is the
    // only conversation in the database.
    EXPECT_EQ(raw.scalar("SELECT project_id FROM conversations"), "p1");
    EXPECT_EQ(ids_of(get(" p1 ")), std::vector<std::string>{"m"});
    EXPECT_EQ(ids_of(get("p1")), std::vector<std::string>{"m"});
    // A tab is trimmed like a space. The count of 0 shows that the row was really removed, since
    // clearing an unknown project would succeed as well.
    ASSERT_TRUE(clear_conversation(*st, "\tp1").ok());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM conversations"), "0");
}

TEST_F(ConversationStore, WithoutConnectionEveryOperationSaysNotAvailable) {
    st->db.reset();
    // "p" passes the project id check and the message is valid, so the missing connection is what
    // decides the result in all three calls.
    const CoreError expected = CoreError::filesystem("The conversation history is not available.");
    auto g = get_conversation(*st, "p");
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), expected);
    auto a = append_conversation_messages(*st, "p", {msg("m")});
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), expected);
    auto c = clear_conversation(*st, "p");
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error(), expected);
}

TEST_F(ConversationStore, ConcurrentCallsAreSerialised) {
    // The connection has no SQLite mutex of its own, so only db_mutex stands
    // between these threads and a corrupted connection.
    constexpr int kThreads = 4, kCalls = 40;
    std::vector<std::thread> threads;
    // Atomic because all threads may add to it. They count failures here, and the main thread
    // judges the total once it has joined them.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share p0 while 1 and 3 share p1, so calls compete within one project
            // as well as between two.
            const std::string project = "p" + std::to_string(t % 2);
            for (int i = 0; i < kCalls; ++i) {
                // Thread and call number make each id unique, for example "t2-7a" and "t2-7b". A
                // repeated id would update a row or be refused, and the total below would fall
                // short.
                std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (!append_conversation_messages(*st, project, {msg(id + "a"), msg(id + "b")}).ok()) ++failures;
                if (!get_conversation(*st, project).ok()) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads times 40 calls times 2 messages make 320, which is 160 for each project. A lost
    // write shows up here even if its call reported success.
    EXPECT_EQ(get("p0").size() + get("p1").size(), size_t(kThreads * kCalls * 2));
}

// ---- Decoding the `messages` argument ---------------------------------------

TEST(ConversationDecode, ReasonsFollowTheDerivedDeserializerWording) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string> reason;  // empty: decodes
    };
    const std::string ok_fields = R"("id":"a","role":"user","content":"c","createdAt":"t")";
    // A wrong type is reported as soon as it is met, in the order the JSON gives the members:
    // {"role":7,"id":8} names 7. Missing members are looked for afterwards, in the order id, role,
    // content, createdAt, so {"content":1.5} complains about 1.5 and not about the id. Null counts
    // as absent for files but as a wrong type for a required string. Unknown members are skipped,
    // which is why created_at ends as a missing createdAt.
    const Case cases[] = {
        {"object instead of a list", R"({"id":"a"})", "invalid type: map, expected a sequence"},
        {"string instead of a list", R"("x")", "invalid type: string \"x\", expected a sequence"},
        {"null instead of a list", "null", "invalid type: null, expected a sequence"},
        {"number as a message", "[5]", "invalid type: integer `5`, expected struct ChatMessage"},
        {"list as a message", "[[]]", "invalid type: sequence, expected struct ChatMessage"},
        {"missing id", R"([{"role":"user","content":"c","createdAt":"t"}])", "missing field `id`"},
        {"missing role", R"([{"id":"a","content":"c","createdAt":"t"}])", "missing field `role`"},
        {"missing content", R"([{"id":"a","role":"user","createdAt":"t"}])", "missing field `content`"},
        {"missing createdAt", R"([{"id":"a","role":"user","content":"c"}])", "missing field `createdAt`"},
        {"snake_case time is not the member", R"([{"id":"a","role":"user","content":"c","created_at":"t"}])",
         "missing field `createdAt`"},
        {"missing fields in declaration order", R"([{"createdAt":"t","content":"c"}])", "missing field `id`"},
        {"integer id", R"([{"id":5,"role":"user","content":"c","createdAt":"t"}])",
         "invalid type: integer `5`, expected a string"},
        {"null role", R"([{"id":"a","role":null,"content":"c","createdAt":"t"}])",
         "invalid type: null, expected a string"},
        {"boolean content", R"([{"id":"a","role":"user","content":true,"createdAt":"t"}])",
         "invalid type: boolean `true`, expected a string"},
        {"wrong type reported before a missing member", R"([{"content":1.5}])",
         "invalid type: floating point `1.5`, expected a string"},
        {"first wrong member in the order given", R"([{"role":7,"id":8}])",
         "invalid type: integer `7`, expected a string"},
        {"files not a list", R"([{"id":"a","role":"user","content":"c","createdAt":"t","files":"a.ts"}])",
         "invalid type: string \"a.ts\", expected a sequence"},
        {"file not a string", R"([{"id":"a","role":"user","content":"c","createdAt":"t","files":["a",1]}])",
         "invalid type: integer `1`, expected a string"},
        {"second message broken", R"([{"id":"a","role":"user","content":"c","createdAt":"t"},{"id":"b"}])",
         "missing field `role`"},
        {"empty list", "[]", std::nullopt},
        {"null files", R"([{"id":"a","role":"user","content":"c","createdAt":"t","files":null}])", std::nullopt},
        {"error of any type is ignored", R"([{"id":"a","role":"user","content":"c","createdAt":"t","error":5}])",
         std::nullopt},
        {"values are not checked while decoding", R"([{"id":"","role":"User","content":"c","createdAt":""}])",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decode_chat_messages(Json::parse(c.json));
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r));
            EXPECT_EQ(std::get<std::string>(r), *c.reason);
        } else {
            // The std::get on the right is evaluated only if the check fails. On a successful
            // decode the variant holds no string, and the call would throw.
            EXPECT_TRUE(std::holds_alternative<std::vector<ChatMessage>>(r)) << std::get<std::string>(r);
        }
    }

    // The second object lists its members in reverse order, yet its dump below has the usual one,
    // so the output order does not depend on the input.
    auto both = decode_chat_messages(Json::parse(
        R"([{"id":"a","role":"user","content":"c","createdAt":"t","files":null},
            {"files":["x"],"createdAt":"t2","content":"d","role":"system","id":"b"}])"));
    auto& list = std::get<std::vector<ChatMessage>>(both);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].files.has_value());
    EXPECT_EQ(list[1].to_json().dump(),
              R"({"id":"b","role":"system","content":"d","createdAt":"t2","files":["x"]})");
}

TEST(ConversationDecode, ReasonBecomesTheArgumentFailureText) {
    Args args("append_conversation_messages",
              Json::parse(R"({"projectId":"p","messages":[{"id":"a","content":"c","createdAt":"t"}]})"));
    // The decoder returns either the messages or a reason. Args puts the argument name and the
    // command name in front of that reason, so the decoder needs to know neither.
    auto decoded = args.decode<std::vector<ChatMessage>>("messages", decode_chat_messages);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.failure().text,
              "invalid args `messages` for command `append_conversation_messages`: missing field `role`");
}

// ---- Opening the database -----------------------------------------------------

// Two cores starting at the same moment on a fresh data folder both open the
// new history: switching it to the write-ahead log takes a lock that the
// busy time-out alone does not wait for.
TEST(ConversationOpen, SimultaneousFirstOpensBothSucceed) {
    TempDir dir;
    int failures = 0;
    std::string first_failure;
    // Whether the threads really collide depends on timing, so one round proves little. Each of
    // the 60 rounds starts from a file that does not exist yet, because only the first open has to
    // switch the journal mode.
    for (int round = 0; round < 60; ++round) {
        // The folder of the round is new as well, so the three threads also compete in creating
        // it.
        const fs::path file = dir.path() / ("round-" + std::to_string(round)) / "conversations.db";
        std::atomic<int> ready{0};
        // One slot for each thread: no two threads write the same element, so no lock is needed,
        // and the joins make the results visible before they are read.
        std::vector<std::optional<CoreError>> errors(3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                // A simple barrier: each thread reports in and spins until all three have, so the
                // opens start nearly together. Without it the first thread could be done before
                // the last one starts.
                ++ready;
                while (ready.load() < 3) std::this_thread::yield();
                auto db = open_conversation_database(file);
                if (!db) errors[t] = db.error();
            });
        for (auto& t : threads) t.join();
        for (auto& e : errors)
            if (e) {
                ++failures;
                // Keeps the first error text for the final report, as the count alone would not
                // say what went wrong.
                if (first_failure.empty()) first_failure = e->message();
            }
    }
    EXPECT_EQ(failures, 0) << first_failure;
}

TEST(ConversationOpen, SecondOpenKeepsDataAndAppliesTheSettings) {
    TempDir dir;
    const fs::path file = dir.path() / "nested" / "deeper" / "conversations.db";  // parents created
    {
        // This state lives only inside the block, so the database is opened again after its first
        // user has gone and the messages have to come from the file.
        auto st = StateBuilder().workspace(dir.path() / "ws").projects({"p"}).database(file).build();
        ASSERT_TRUE(append_conversation_messages(*st, "p", {msg("m1"), msg("m2")}).ok());
    }
    // A plain state with no workspace or projects set up is enough here: reading "p" succeeds once
    // the reopened connection is put in place.
    auto st = std::make_shared<AppState>();
    auto reopened = open_conversation_database(file);
    ASSERT_TRUE(reopened.ok()) << reopened.error().diagnostic();
    st->db = std::move(reopened).value();
    auto got = get_conversation(*st, "p");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(ids_of(*got), (std::vector<std::string>{"m1", "m2"}));

    // The connection's settings, read back through the connection itself.
    auto pragma = [&](const char* sql) {
        // Has to run on the connection under test. foreign_keys and busy_timeout belong to a
        // single connection, so RawDb would report its own values; journal_mode wal, in contrast,
        // is recorded in the file.
        auto stmt = st->db->prepare(sql);
        EXPECT_TRUE(stmt.ok());
        EXPECT_TRUE(stmt->step().value());
        return stmt->column_text(0);
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
    // Lists everything in the schema except SQLite's internal objects, sorted by name. A new
    // table, index, view or trigger changes this text and must be added to it.
    EXPECT_EQ(pragma("SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' "
                     "ORDER BY name)"),
              "conversations,messages,messages_by_project");

    // Foreign keys are on: deleting the conversation row takes its messages.
    RawDb raw(file);
    // Goes through the state's connection and not through raw, since RawDb does not switch foreign
    // keys on and SQLite normally leaves them off, in which case the messages would stay.
    ASSERT_TRUE(st->db->execute("DELETE FROM conversations WHERE project_id = 'p'").ok());
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM messages"), "0");
}

TEST(ConversationOpen, FailuresNameTheFileOrTheCause) {
    TempDir dir;
    const fs::path regular = dir.path() / "plain-file";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before any case uses it.
    std::ofstream(regular) << "not a folder";
    const fs::path folder = dir.path() / "a-folder";
    fs::create_directories(folder);
    const fs::path garbage = dir.path() / "garbage.db";
    // The file must have content, because SQLite takes an empty one for a new database. It reads
    // the header only when first needed, so opening the handle succeeds and the failure appears
    // with a later statement. That is why this case expects the text for reading and writing
    // instead of the one with the path.
    std::ofstream(garbage) << std::string(4096, 'x');

    const auto opened_at = [](const fs::path& p) {
        return "The conversation history could not be opened at " + display_path(p) + ": ";
    };
    // If whole is set, the message must equal it. Otherwise only the start is compared, because
    // the reason behind the path can differ between systems.
    struct Case {
        const char* name;
        fs::path file;
        std::string prefix;
        std::optional<std::string> whole;
    };
    // The path in the message is the database file that was asked for, even where the obstacle is
    // a regular file further up.
    const Case cases[] = {
        {"parent is a regular file", regular / "conversations.db", opened_at(regular / "conversations.db"), {}},
        {"deeper under a regular file", regular / "x" / "conversations.db",
         opened_at(regular / "x" / "conversations.db"), {}},
        {"the file is a folder", folder, opened_at(folder), {}},
        {"the file is not a database", garbage, "",
         "The conversation history could not be read or written: file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = open_conversation_database(c.file);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::Filesystem);
        if (c.whole) {
            EXPECT_EQ(r.error().message(), *c.whole);
        } else {
            EXPECT_TRUE(r.error().message().starts_with(c.prefix)) << r.error().message();
            EXPECT_GT(r.error().message().size(), c.prefix.size()) << "a reason follows the path";
        }
    }
}

// ---- The database layer itself -------------------------------------------------

TEST(ConversationDatabase, TransactionRollsBackUnlessCommitted) {
    TempDir dir;
    auto db = std::move(Database::open(dir.path() / "t.db")).value();
    ASSERT_TRUE(db->execute("CREATE TABLE t (v TEXT)").ok());
    const auto count = [&] {
        // Prepares a new statement for each count, so every call reads the current state of the
        // table.
        auto s = db->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(s->step().value());
        return s->column_int(0);
    };
    {
        // This block ends without a commit, so the destructor of tx has to roll back: the row
        // "dropped" is inserted and then gone.
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db->prepare("INSERT INTO t VALUES (?1)")->bind(1, "dropped").run().ok());
        // SQLite turns autocommit off while a transaction is open. This shows that the insert ran
        // inside one, and the check after the block shows that it was ended and not merely
        // abandoned.
        EXPECT_FALSE(db->autocommit());
    }
    EXPECT_TRUE(db->autocommit());
    EXPECT_EQ(count(), 0);
    {
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(db->prepare("INSERT INTO t VALUES (?1)")->bind(1, "kept").run().ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    // The destructor also runs after the commit and must not undo it, so "kept" is the one row
    // found.
    EXPECT_EQ(count(), 1);
}

TEST(ConversationDatabase, BindingsKeepBytesAndReportFailuresAtStep) {
    TempDir dir;
    auto db = std::move(Database::open(dir.path() / "t.db")).value();
    ASSERT_TRUE(db->execute("CREATE TABLE t (a TEXT, b INTEGER, c TEXT)").ok());
    // The explicit length of 4 covers a, NUL, b and the quote. Built from the literal alone, the
    // string would end after the a.
    const std::string with_nul("a\0b'", 4);
    // 1 << 40 does not fit into 32 bits, so a bind or a column read that narrowed it to int would
    // lose the value. The empty optional is stored as NULL and read back as nullopt.
    ASSERT_TRUE(db->prepare("INSERT INTO t VALUES (?1, ?2, ?3)")
                    ->bind(1, with_nul)
                    .bind(2, int64_t{1} << 40)
                    .bind(3, std::optional<std::string>{})
                    .run()
                    .ok());
    auto s = db->prepare("SELECT a, b, c FROM t");
    ASSERT_TRUE(s->step().value());
    EXPECT_EQ(s->column_text(0), with_nul);
    EXPECT_EQ(s->column_int(1), int64_t{1} << 40);
    EXPECT_EQ(s->column_optional_text(2), std::nullopt);
    // False means that there is no further row; a failure would be an error in the result instead.
    EXPECT_FALSE(s->step().value());

    auto bad = db->prepare("INSERT INTO t VALUES (?1, ?2, ?3)");
    // The statement has three parameters, so index 4 is out of range. bind returns something to
    // chain on and not a result, so the failure is kept and comes out of run.
    auto r = bad->bind(4, "no such parameter").run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "column index out of range");

    // A syntax error shows up earlier than a bad binding: prepare itself fails, and there is no
    // statement to run.
    auto syntax = db->prepare("SELEC 1");
    ASSERT_FALSE(syntax.ok());
    EXPECT_EQ(syntax.error().message(), "near \"SELEC\": syntax error");
}

}  // namespace
}  // namespace corvane
