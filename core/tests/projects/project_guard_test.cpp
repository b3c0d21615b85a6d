// What keeps one project from being damaged, through itself or another: the
// metadata file behind the file commands, the per-project lock, deeply nested
// metadata, and the temporary files of interrupted writes.
#include "base/bounded_json.hpp"
#include "tests/support/file_test_support.hpp"
#include "platform/files.hpp"
#include "projects/picture_import.hpp"
#include "projects/project_files.hpp"
#include "projects/projects.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

// Builds the smallest record the tests use as valid metadata. The extra text is pasted just before
// the closing brace, so it has to bring its own leading comma, as in ,"style":"bold". The id is
// pasted unescaped. The same arguments give the same bytes, which lets the tests compare a stored
// file with a fresh call to prove it was left alone.
std::string record_text(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"N","businessName":"B","createdAt":"2024-01-01T00:00:00+00:00",)"
           R"("updatedAt":"2024-01-01T00:00:00+00:00","status":"ready","deployment":{"status":"not-deployed"})" +
           extra + "}";
}

// A workspace holding the projects "p" and "victim", each with its record.
struct Guarded : Workspace {
    // The records are written straight to disk, not through a command, so each file holds exactly
    // the text of record_text and later comparisons with it are byte for byte.
    Guarded() {
        write_text(project / "corvane.json", record_text("p"));
        write_text(workspace / "projects" / "victim" / "corvane.json", record_text("victim"));
    }
    // Runs a command that is expected to succeed. A failure is recorded without ending the test,
    // and the caller goes on with a null value.
    Json value(const std::string& command, Json args) {
        auto reply = call(command, std::move(args));
        // The text has to be taken here, because the reply is moved from two lines below and the
        // failure message still needs it.
        const std::string shown = reply_text(reply);
        bool ok = false;
        Json value = reply_to_json(std::move(reply), ok);
        EXPECT_TRUE(ok) << command << ": " << shown;
        return ok ? value : Json();
    }
    // The counterpart of value for commands that must fail. If the command succeeds, the failure
    // is recorded and a placeholder error is returned, so the caller's checks on kind and message
    // still have an object to work on.
    CoreError error(const std::string& command, Json args) {
        auto reply = call(command, std::move(args));
        auto* error = std::get_if<CoreError>(&reply);
        EXPECT_TRUE(error) << command << ": " << reply_text(reply);
        return error ? *error : CoreError::unknown("no error");
    }
    // Asks the list command instead of looking at the folders, so it shows which projects a user
    // would see. If the command fails, the loop runs over null, which has no elements, and the
    // result is an empty list.
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& record : value("list_projects", Json::object())) ids.push_back(record["id"]);
        // Records with the same time come in the folder listing's order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// ---- Deeply nested JSON -----------------------------------------------------------------

std::string nested(size_t depth, const std::string& open = "[", const std::string& close = "]") {
    // The text is built in loops, so even 100,000 levels need no recursion here. With the default
    // brackets the innermost pair is a valid empty array. With {"a": and } the innermost object
    // has no value: depth 2 gives {"a":{"a":}}. That form therefore only suits depths past the
    // limit, where parsing must stop before it gets there.
    std::string text;
    // The final length is known up front: 100,000 levels of {"a": and } take 100,000 * (5 + 1) =
    // 600,000 bytes, reserved once instead of regrown step by step.
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

struct DepthCase {
    const char* name;
    std::string text;
    // False means refused with the depth message itself, not merely refused for some reason.
    bool accepted;
};

TEST(BoundedJson, RefusesTextNestedPastTheLimitByName) {
    // The two array cases on either side of the limit pin it exactly: 256 levels pass and 257 do
    // not. The mixed case is one object around 256 arrays, 257 in all, so objects and arrays must
    // share one count. The unclosed case is also a syntax error, but the depth message is
    // expected, so the check has to act while reading and not after the end of the text.
    const std::vector<DepthCase> cases = {
        {"flat_object", R"({"a":1,"b":[1,2,{"c":null}]})", true},
        {"arrays_at_the_limit", nested(kMaxJsonDepth), true},
        {"arrays_one_past_the_limit", nested(kMaxJsonDepth + 1), false},
        {"objects_one_past_the_limit", nested(kMaxJsonDepth + 1, R"({"a":)", "}"), false},
        {"mixed_one_past_the_limit", "{\"x\":" + nested(kMaxJsonDepth, "[", "]") + "}", false},
        {"sixty_thousand_arrays", nested(60000), false},
        {"unclosed_after_the_limit", std::string(100000, '['), false},
        {"brackets_inside_a_string_do_not_count", "\"" + std::string(100000, '[') + "\"", true},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bounded_json(c.text);
        EXPECT_EQ(std::holds_alternative<Json>(parsed), c.accepted) << c.name;
        if (!c.accepted)
            EXPECT_EQ(std::get<std::string>(parsed), "the JSON nests deeper than 256 levels") << c.name;
    }
    // Text that is broken but shallow must keep the parser's own message. Otherwise every failure
    // could be blamed on depth and the cases above would still pass.
    EXPECT_NE(std::get<std::string>(parse_bounded_json("{\"a\":")).find("syntax error"), std::string::npos);
}

// A record whose business value nests 100,000 deep is damaged metadata: the
// project is left out of the listing and reported, and nothing crashes.
TEST(ProjectGuard, DeeplyNestedMetadataIsReportedAsDamaged) {
    Guarded w;
    // Replaces the good record of "p" while "victim" keeps its own, so the listing below has one
    // readable project and one damaged one.
    write_text(w.project / "corvane.json",
               record_text("p", ",\"business\":" + nested(100000, R"({"a":)", "}")));
    // One unreadable record must not make the whole listing fail; the other project still comes
    // back.
    EXPECT_EQ(w.listed_ids(), std::vector<std::string>{"victim"});
    CoreError e = w.error("get_project", {{"projectId", "p"}});
    EXPECT_EQ(e.kind(), ErrorKind::Filesystem);
    EXPECT_EQ(e.message(), "The metadata for \u201Cp\u201D is damaged: the JSON nests deeper than 256 levels");
    // An update has to read the stored record before it can apply the patch, so it stops with the
    // same error as the plain read.
    e = w.error("update_project", {{"projectId", "p"}, {"patch", {{"status", "failed"}}}});
    EXPECT_EQ(e.message(), "The metadata for \u201Cp\u201D is damaged: the JSON nests deeper than 256 levels");
}

// ---- The metadata file behind the file commands ----------------------------------------

TEST(ProjectGuard, BatchWritesAndDeletionsNeverTouchTheMetadataFile) {
    const std::string refused =
        "corvane.json holds the project's own record and cannot be written or deleted with the project's files.";
    struct Case {
        const char* name;
        Json files;
        Json deletions;
    };
    // The odd spellings all lead to the record in the project's root, so comparing the raw path
    // with the file name would miss them; the path has to be normalised first. The first and last
    // cases pair the refused entry with a harmless src/App.jsx, to show whether a batch is refused
    // as a whole or written up to the bad entry.
    const std::vector<Case> cases = {
        {"forged_record", Json::array({{{"path", "src/App.jsx"}, {"content", "x"}},
                                       {{"path", "corvane.json"}, {"content", record_text("victim")}}}),
         Json::array()},
        {"other_spelling", Json::array({{{"path", " ./corvane.json/"}, {"content", "{}"}}}), Json::array()},
        {"backslash_spelling", Json::array({{{"path", ".\\corvane.json"}, {"content", "{}"}}}), Json::array()},
        {"deletion", Json::array({{{"path", "src/App.jsx"}, {"content", "x"}}}), Json::array({"corvane.json"})},
    };
    for (const auto& c : cases) {
        // Each case gets its own workspace, so damage done by one cannot hide or cause a failure
        // in the next.
        Guarded w;
        CoreError e = w.error("write_project_files", {{"projectId", "p"}, {"files", c.files}, {"deletions", c.deletions}});
        // Comparing the serialised errors checks the kind as well as the message in one step.
        EXPECT_EQ(e.to_json().dump(), CoreError::validation(refused).to_json().dump()) << c.name;
        EXPECT_EQ(read_text(w.project / "corvane.json"), record_text("p")) << c.name;
        // "<missing>" is what read_text gives for a file that does not exist. The whole batch has
        // to be checked before its first write for this to hold.
        EXPECT_EQ(read_text(w.project / "src" / "App.jsx"), "<missing>") << c.name << ": part of the batch was written";
        EXPECT_EQ(w.listed_ids(), (std::vector<std::string>{"p", "victim"})) << c.name;
    }

    Guarded w;
    // Deleting a single file is a separate command from the batch, and it has to give the same
    // refusal.
    CoreError e = w.error("delete_project_file", {{"projectId", "p"}, {"path", "corvane.json"}});
    EXPECT_EQ(e.message(), refused);
    EXPECT_EQ(read_text(w.project / "corvane.json"), record_text("p"));
    // Files of that name elsewhere are ordinary files.
    w.value("write_project_files",
            {{"projectId", "p"}, {"files", Json::array({{{"path", "src/corvane.json"}, {"content", "{}"}}})}});
    EXPECT_EQ(read_text(w.project / "src" / "corvane.json"), "{}");
}

TEST(ProjectGuard, TheEditorSavesTheMetadataFileOnlyAsThisProjectsRecord) {
    struct Case {
        const char* name;
        std::string content;
        // Matched as the beginning of the message, so a case can leave out details that come from
        // the JSON parser.
        std::string error;  // empty: accepted
    };
    // Each refused case breaks one rule. In "not_a_record" the id is right but the other members
    // are missing. In "too_deep" the 300 arrays are valid JSON and sit inside the record's own
    // object, which makes 301 levels, so only the depth limit of 256 can refuse it.
    const std::vector<Case> cases = {
        {"same_id", record_text("p", R"(,"style":"bold")"), ""},
        {"other_id", record_text("victim"), "corvane.json must keep this project's id \u201Cp\u201D."},
        {"not_json", "{\"id\":", "corvane.json must hold valid project metadata: parse error"},
        {"not_a_record", R"({"id":"p"})", "corvane.json must hold valid project metadata: missing field `name`"},
        {"too_deep", record_text("p", ",\"business\":" + nested(300)),
         "corvane.json must hold valid project metadata: the JSON nests deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        Guarded w;
        auto reply = w.call("write_project_file", {{"projectId", "p"}, {"path", "corvane.json"}, {"content", c.content}});
        if (c.error.empty()) {
            EXPECT_EQ(reply_text(reply), "null") << c.name;
            // An accepted record is stored exactly as the editor sent it, not parsed and written
            // out again in another layout.
            EXPECT_EQ(read_text(w.project / "corvane.json"), c.content) << c.name;
        } else {
            auto* e = std::get_if<CoreError>(&reply);
            // A fatal check, since the pointer is dereferenced right after it.
            ASSERT_TRUE(e) << c.name << ": " << reply_text(reply);
            EXPECT_EQ(e->kind(), ErrorKind::Validation) << c.name;
            // rfind with position 0 only looks at the start of the message, so this is a test for
            // a prefix.
            EXPECT_EQ(e->message().rfind(c.error, 0), 0u) << c.name << ": " << e->message();
            EXPECT_EQ(read_text(w.project / "corvane.json"), record_text("p")) << c.name;
        }
        EXPECT_EQ(w.listed_ids().size(), 2u) << c.name;
        EXPECT_EQ(w.value("get_project", {{"projectId", "victim"}})["id"], "victim") << c.name;
    }

    // A project that is gone cannot be brought back by saving its record.
    Guarded w;
    // Only the record goes; the project folder stays. A save that merely checked for the folder
    // would succeed here and make the project reappear.
    fs::remove(w.project / "corvane.json");
    CoreError e = w.error("write_project_file", {{"projectId", "p"}, {"path", "corvane.json"}, {"content", record_text("p")}});
    EXPECT_EQ(e.kind(), ErrorKind::NotFound);
    EXPECT_EQ(w.listed_ids(), std::vector<std::string>{"victim"});
}

TEST(ProjectGuard, AnUpdateMayNameOnlyTheProjectsOwnId) {
    Guarded w;
    // The patch also holds a status that would be fine alone. The unchanged file below shows that
    // the patch is refused as a whole, not applied without its id.
    CoreError e = w.error("update_project", {{"projectId", "p"}, {"patch", {{"id", "victim"}, {"status", "failed"}}}});
    EXPECT_EQ(e.to_json().dump(),
              CoreError::validation("The project id cannot be changed: this project's id is \u201Cp\u201D.").to_json().dump());
    EXPECT_EQ(read_text(w.project / "corvane.json"), record_text("p"));
    EXPECT_EQ(w.listed_ids(), (std::vector<std::string>{"p", "victim"}));

    // Repeating the project's own id is allowed, and the spaces around the projectId are ignored
    // when the project is looked up.
    Json same = w.value("update_project", {{"projectId", " p "}, {"patch", {{"id", "p"}, {"status", "failed"}}}});
    EXPECT_EQ(same["id"], "p");
    EXPECT_EQ(same["status"], "failed");
}

// ---- One change at a time per project ---------------------------------------------------------

TEST(ProjectGuard, ParallelUpdatesKeepEveryMember) {
    // Every update sets a different member, so no two of them compete for a value. Each one reads
    // the record, changes it and writes it back: if two read the same old record, the later write
    // would drop the member the earlier one had set. All seven values surviving means the updates
    // ran one after another.
    const std::vector<std::pair<std::string, Json>> members = {
        {"name", "n"}, {"status", "s"}, {"style", "st"}, {"lastInstruction", "li"},
        {"errorMessage", "em"}, {"businessCategory", "bc"}, {"fixAttempts", 3u}};
    for (int round = 0; round < 8; ++round) {
        Guarded w;
        Dispatcher dispatcher(w.state, w.shell, build_command_table(), 8);
        // Atomic because the replies may arrive on other threads than this one.
        std::atomic<int> failures{0};
        for (const auto& [name, value] : members)
            dispatcher.dispatch("update_project", {{"projectId", "p"}, {"patch", {{name, value}}}},
                                [&](CommandReply r) { failures += std::holds_alternative<Json>(r) ? 0 : 1; });
        // The checks below count on all replies being in by the time this returns; the callbacks
        // also refer to locals of this round.
        dispatcher.drain();
        EXPECT_EQ(failures.load(), 0);
        Json stored = Json::parse(read_text(w.project / "corvane.json"));
        for (const auto& [name, value] : members) EXPECT_EQ(stored[name], value) << "round " << round << ": " << name;
    }
}

// A deletion racing updates and file writes removes the project for good: an
// update after it finds no project, and no write brings a listed project back.
TEST(ProjectGuard, ADeletionRacingChangesIsNeverUndone) {
    // The outcome depends on timing, so the race is run several times with a new workspace each
    // round.
    for (int round = 0; round < 10; ++round) {
        Guarded w;
        // Thirty files give the deletion more to remove, which leaves the other commands more time
        // to come in between.
        for (int i = 0; i < 30; ++i) write_text(w.project / "src" / ("f" + std::to_string(i) + ".js"), "x");
        Dispatcher dispatcher(w.state, w.shell, build_command_table(), 8);
        // Stays empty until the reply arrives, so a deletion that was never answered can be told
        // from one that failed.
        std::optional<CommandReply> deleted;
        std::mutex mutex;
        for (int i = 0; i < 12; ++i) {
            // Three changes, one of each kind, are queued before the deletion and nine after it,
            // so there are changes on both sides of it.
            if (i == 3)
                dispatcher.dispatch("delete_project", {{"projectId", "p"}}, [&](CommandReply r) {
                    // The callback may run on another thread, so the shared reply is only set
                    // under the mutex.
                    std::lock_guard lock(mutex);
                    deleted = std::move(r);
                });
            // The kinds take turns: file writes at 0, 3, 6 and 9, pictures at 1, 4, 7 and 10,
            // updates at the rest. Their replies are ignored, because each may succeed or find no
            // project depending on when it runs.
            if (i % 3 == 0)
                dispatcher.dispatch(
                    "write_project_files",
                    {{"projectId", "p"}, {"files", Json::array({{{"path", "src/n" + std::to_string(i) + ".js"}, {"content", "y"}}})}},
                    [](CommandReply) {});
            // A picture is checked and prepared without the project's lock
            // and takes it only to be written and named: a deletion that
            // comes in between must still win.
            else if (i % 3 == 1)
                dispatcher.dispatch("import_project_asset",
                                    {{"projectId", "p"}, {"path", "public/uploads/hero-" + std::to_string(i) + ".svg"},
                                     {"dataBase64", "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4="}},
                                    [](CommandReply) {});
            else
                dispatcher.dispatch("update_project", {{"projectId", "p"}, {"patch", {{"status", std::to_string(i)}}}},
                                    [](CommandReply) {});
        }
        dispatcher.drain();
        ASSERT_TRUE(deleted);
        EXPECT_EQ(reply_text(*deleted), "null") << "round " << round;
        EXPECT_FALSE(fs::exists(w.project / "corvane.json")) << "round " << round << ": the project came back";
        EXPECT_FALSE(fs::exists(w.project / "public")) << "round " << round << ": a picture brought its folder back";
        EXPECT_EQ(w.listed_ids(), std::vector<std::string>{"victim"}) << "round " << round;
        // Sent after the race is over, so its outcome does not depend on timing: the project has
        // to be reported as missing and its record must not be created again.
        CoreError late = w.error("update_project", {{"projectId", "p"}, {"patch", {{"status", "late"}}}});
        EXPECT_EQ(late.message(), "The project \u201Cp\u201D does not exist.");
        EXPECT_FALSE(fs::exists(w.project / "corvane.json"));
    }
}

// ---- Interrupted writes ------------------------------------------------------------------------

TEST(ProjectGuard, TemporaryFilesAreShortHiddenAndClearedOnTheNextWrite) {
    Guarded w;
    // Left by a core that was killed while writing (a process that is gone),
    // one of this process's own writes in progress, one of another core
    // saving into the same workspace right now (a live process), and one of
    // a live process that has not changed for two days.
    const pid_t gone = ::fork();
    // The child leaves through _exit, which runs no destructors or exit handlers, so it cannot
    // remove the parent's workspace or write test output. Waiting for it next matters too: until
    // it is reaped, its process id still exists and the file would seem to belong to a living
    // process.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // This child does nothing but wait for a signal. It has to stay alive until the checks on its
    // files are done and is killed after them.
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    // Builds a name as an interrupted write would leave it: the prefix, the process id, a dash and
    // twelve hex digits. For process 4321 the part after the prefix is 4321-0123456789ab. The
    // process id in the name is what links a file to a living or a finished writer.
    auto temporary = [](pid_t pid) {
        return std::string(platform::kTemporaryFilePrefix) + std::to_string(pid) + "-0123456789ab";
    };
    const std::string stale = temporary(gone), own = temporary(::getpid()), other_core = temporary(live);
    // Has the same live process id as other_core but other digits, so the two are separate files
    // that differ only in name and age.
    const std::string abandoned = std::string(platform::kTemporaryFilePrefix) + std::to_string(live) + "-ba9876543210";
    write_text(w.project / stale, "partial");
    write_text(w.project / "src" / stale, "partial");
    write_text(w.project / "src" / own, "in flight");
    write_text(w.project / other_core, "another core's save in flight");
    write_text(w.project / abandoned, "old");
    // Moves the file's time back by 48 hours. Its process is alive, so only its age can mark it as
    // abandoned.
    fs::last_write_time(w.project / abandoned, fs::file_time_type::clock::now() - std::chrono::hours(48));
    write_text(w.project / "node_modules" / stale, "not walked");

    // Listed before the write that clears leftovers, so the temporary files have to be hidden here
    // and not just gone.
    Json listed = w.value("list_project_files", {{"projectId", "p"}});
    EXPECT_EQ(listed.dump().find(std::string(platform::kTemporaryFilePrefix)), std::string::npos) << listed.dump();

    // A name of 250 bytes is written although a temporary name built from it
    // would pass the system's 255-byte limit.
    const std::string long_name = std::string(247, 'a') + ".js";
    // The name has 247 + 3 = 250 bytes. A dash, twelve digits and at least one digit of process id
    // would add 14 or more, giving at least 264, so a temporary name cannot contain the target's
    // name. This write is also the one that must clear the leftovers checked below.
    Json written = w.value("write_project_files",
                           {{"projectId", "p"}, {"files", Json::array({{{"path", "src/" + long_name}, {"content", "ok"}}})}});
    EXPECT_EQ(written["written"], Json::array({"src/" + long_name}));
    EXPECT_EQ(read_text(w.project / "src" / long_name), "ok");
    // The file was written into src, yet the leftover in the project's root has to go as well:
    // clearing covers the project, not just the folder written to.
    EXPECT_FALSE(fs::exists(w.project / stale));
    EXPECT_FALSE(fs::exists(w.project / "src" / stale));
    EXPECT_TRUE(fs::exists(w.project / "src" / own)) << "a write in progress was removed";
    EXPECT_TRUE(fs::exists(w.project / other_core)) << "another core's write in progress was removed";
    EXPECT_FALSE(fs::exists(w.project / abandoned));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    EXPECT_TRUE(fs::exists(w.project / "node_modules" / stale));

    // Nothing of the writes themselves is left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(w.project / "src")) names.insert(entry.path().filename());
    // The file of this process is still expected, since it stands for a write in progress. Any
    // further name would be a temporary file that the write above failed to rename or remove.
    EXPECT_EQ(names, (std::set<std::string>{long_name, own}));
}

// ---- Linked folders ------------------------------------------------------------------------

// A project folder that is a link is refused by every command that works in
// a project (files, pictures, metadata, messages, install, build, preview,
// deployment), as the listing of projects already skips it; nothing outside
// is read, changed or run.
TEST(ProjectGuard, AProjectFolderThatIsALinkIsRefusedEverywhere) {
    Workspace w;
    const fs::path outside = w.root.path() / "outside";
    write_text(outside / "secret.txt", "outside");
    // What the link leads to looks like a project in every way.
    write_text(outside / "corvane.json", record_text("linked"));
    fs::create_directories(outside / "node_modules" / "vite");
    fs::create_symlink(outside, w.workspace / "projects" / "linked");
    // Reading or deleting a single file names that file in the refusal; the other commands name
    // the project folder.
    const std::string in_link = " is inside a linked folder, which is not allowed.";
    const std::string is_link = "The project folder \u201Clinked\u201D is a link, which is not allowed.";
    const Json message = {{"id", "m"}, {"role", "user"}, {"content", "c"}, {"createdAt", "t"}};
    struct Case {
        const char* command;
        Json args;
        std::string message;
    };
    // The arguments are meant to be acceptable apart from the link, so that the link is the reason
    // for each refusal. The batch command appears twice, once with only a file to write and once
    // with only a deletion, because either part alone must be refused.
    const std::vector<Case> cases = {
        {"read_project_file", {{"projectId", "linked"}, {"path", "secret.txt"}}, "secret.txt" + in_link},
        {"write_project_file", {{"projectId", "linked"}, {"path", "new.txt"}, {"content", "x"}}, is_link},
        {"write_project_files",
         {{"projectId", "linked"}, {"files", Json::array({{{"path", "src/new.txt"}, {"content", "x"}}})}}, is_link},
        {"write_project_files",
         {{"projectId", "linked"}, {"files", Json::array()}, {"deletions", Json::array({"secret.txt"})}}, is_link},
        {"delete_project_file", {{"projectId", "linked"}, {"path", "secret.txt"}}, "secret.txt" + in_link},
        {"list_project_files", {{"projectId", "linked"}}, is_link},
        {"import_project_asset",
         {{"projectId", "linked"}, {"path", "public/uploads/new.svg"}, {"dataBase64", "PHN2Zy8+"}}, is_link},
        {"get_project", {{"projectId", "linked"}}, is_link},
        {"update_project", {{"projectId", "linked"}, {"patch", {{"status", "failed"}}}}, is_link},
        {"append_conversation_messages", {{"projectId", "linked"}, {"messages", Json::array({message})}}, is_link},
        {"install_dependencies", {{"projectId", "linked"}}, is_link},
        {"build_project", {{"projectId", "linked"}}, is_link},
        {"start_dev_server", {{"projectId", "linked"}}, is_link},
        {"vercel_deploy", {{"projectId", "linked"}, {"projectName", "linked"}}, is_link},
    };
    // All cases share one workspace, and the outside folder is checked after every command, so the
    // first failing check names the command that changed it.
    for (const auto& c : cases) {
        auto reply = w.call(c.command, c.args);
        auto* e = std::get_if<CoreError>(&reply);
        ASSERT_TRUE(e) << c.command << ": " << reply_text(reply);
        EXPECT_EQ(e->to_json().dump(), CoreError::validation(c.message).to_json().dump()) << c.command;
        EXPECT_EQ(read_text(outside / "secret.txt"), "outside") << c.command;
        EXPECT_FALSE(fs::exists(outside / "new.txt")) << c.command;
        // Catches a command that refuses the file but has already created the parent folder
        // through the link.
        EXPECT_FALSE(fs::exists(outside / "src")) << c.command;
        EXPECT_FALSE(fs::exists(outside / "public")) << c.command;
        EXPECT_EQ(read_text(outside / "corvane.json"), record_text("linked")) << c.command;
    }
}

// A folder inside the project swapped for a link (and back) while it is
// read: the walk from the open project folder never follows the link, so
// the outside file is never read, whatever the timing.
TEST(ProjectGuard, AFolderSwappedForALinkDuringReadsIsNeverFollowed) {
    Workspace w;
    const fs::path outside = w.root.path() / "outside";
    write_text(outside / "secret.txt", "outside");
    // The file has the same relative path on both sides but different text, so the text that comes
    // back tells which folder was read.
    write_text(w.project / "src" / "secret.txt", "inside");
    fs::create_symlink(outside, w.project / "swap");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Exchanges the folder and the link in one step, again and again.
        while (!stop)
            renameat2(AT_FDCWD, (w.project / "src").c_str(), AT_FDCWD, (w.project / "swap").c_str(), RENAME_EXCHANGE);
    });
    int outside_reads = 0, inside_reads = 0;
    for (int i = 0; i < 3000; ++i) {
        auto text = read_project_file(w.workspace, "p", "src/secret.txt");
        // A read that meets the link should give no text and is counted in neither total, so the
        // two counts need not add up to 3000.
        if (text && *text == "outside") ++outside_reads;
        if (text && *text == "inside") ++inside_reads;
    }
    // The thread has to be stopped and joined before the test returns: destroying a running
    // std::thread ends the program, and the lambda uses locals of this function.
    stop = true;
    swapper.join();
    EXPECT_EQ(outside_reads, 0) << "a swapped-in link was followed";
    // Without this the test would also pass if every read had failed, which would say nothing
    // about links.
    EXPECT_GT(inside_reads, 0) << "the test never read the real folder";
}

}  // namespace

namespace {

// The `public` folder swapped for a link to a folder outside (and back) while
// pictures are imported: the write goes through the open project folder, so
// no picture ever lands outside, whatever the timing.
TEST(ProjectGuard, APublicFolderSwappedForALinkDuringImportsIsNeverFollowed) {
    Workspace w;
    const fs::path outside = w.root.path() / "victim";
    // Both sides have an uploads folder. If the outside one were missing, a write through the link
    // could fail for that reason alone and the test would prove nothing.
    fs::create_directories(outside / "uploads");
    fs::create_directories(w.project / "public" / "uploads");
    fs::create_symlink(outside, w.project / "swap");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            renameat2(AT_FDCWD, (w.project / "public").c_str(), AT_FDCWD, (w.project / "swap").c_str(),
                      RENAME_EXCHANGE);
    });
    int imported = 0;
    for (int i = 0; i < 400; ++i) {
        // Every picture gets a name of its own, so each one that lands outside adds to the count
        // instead of replacing another.
        const std::string path = "public/uploads/p" + std::to_string(i) + ".svg";
        if (import_project_asset(w.workspace, "p", path, "PHN2Zy8+")) ++imported;
    }
    stop = true;
    swapper.join();
    std::vector<std::string> leaked;
    // Looks at the outside folder only after the swapping has ended. The uploads folder made above
    // is expected there, so only regular files count.
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        if (entry.is_regular_file()) leaked.push_back(entry.path().filename());
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " pictures were written outside the project, first "
                                << (leaked.empty() ? "" : leaked[0]);
    // As with the reads, some imports must have worked, or an empty outside folder would prove
    // nothing.
    EXPECT_GT(imported, 0) << "the test never imported into the real folder";
}

}  // namespace
