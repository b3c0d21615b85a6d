// The process runner: output cleaning and line buffers, run_tool on real
// node children, and installs, builds and cancellation with the real pnpm and
// npm on the starter project.
#include "base/files.hpp"
#include "base/text.hpp"
#include "commands/registry.hpp"
#include "platform/child.hpp"
#include "process/runner.hpp"
#include "process/tools.hpp"
#include "projects/install_build.hpp"
#include "tests/support/process_helpers.hpp"
#include "tests/support/process_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

using namespace corvane;
using namespace corvane::test_support;

namespace {

// ---- Output cleaning --------------------------------------------------------------------

TEST(OutputCleaning, EscapeSequencesAreRemovedAndEverythingElseKept) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Some strings are split in two because a hex escape in C++ takes every hex digit that
    // follows: "\x1b7" would be read as one number, while "\x1b" "7" is the escape byte and the
    // digit 7. In the "escape escape" case the first escape takes the second one with it as its
    // single character, so "[31mb" is left over as plain text.
    const std::vector<Case> cases = {
        {"plain text", "plain → text ✓\n", "plain → text ✓\n"},
        {"colour", "\x1b[31mred\x1b[0m and \x1b[1;32mgreen\x1b[39;22m", "red and green"},
        {"cursor moves", "a\x1b[2K\x1b[1Gb\x1b[?25l", "ab"},
        {"title ended by BEL", "\x1b]0;window title\x07text", "text"},
        {"hyperlink ended by ESC backslash", "\x1b]8;;http://x.test\x1b\\link\x1b]8;;\x1b\\!", "link!"},
        // Only the one character after the escape goes: "(B" loses its "(".
        {"two-character escapes", "\x1b" "7saved\x1b" "8\x1b(Bx", "savedBx"},
        {"escape then a multi-byte character", "a\x1b\xC3\xA9 b", "a b"},
        {"escape at the very end", "abc\x1b", "abc"},
        {"unterminated control sequence", "abc\x1b[12;3", "abc"},
        {"unterminated command", "abc\x1b]0;title", "abc"},
        {"escape escape", "a\x1b\x1b[31mb", "a[31mb"},
        {"carriage returns and tabs stay", "1\r\n\t2", "1\r\n\t2"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_terminal_escapes(c.in), c.out) << c.name;
}

TEST(OutputCleaning, LineBufferDropsBlankLinesAndKeepsTheNewest400) {
    LineBuffer buffer;
    // A line is blank when it holds only whitespace, and the bytes C2 A0 show that a no-break
    // space counts as such. The "\r" of "Two\r" survives because a line that is kept is not
    // trimmed. "three" has no line feed yet but is still part of the joined text.
    buffer.append("one\n\n   \n\t\r\nTwo\r\n\xC2\xA0\n");
    buffer.append("three");
    EXPECT_EQ(buffer.joined(), "one\nTwo\r\nthree");

    // The limit holds after every append, across reads, oldest dropped first.
    LineBuffer full;
    for (int i = 1; i <= 1000; ++i) full.append("line " + std::to_string(i) + "\n");
    // With 1000 lines in and 400 kept, the oldest one left is 1000 - 400 + 1 = 601.
    ASSERT_EQ(full.lines().size(), LineBuffer::kMaxLines);
    EXPECT_EQ(full.lines().front(), "line 601");
    EXPECT_EQ(full.lines().back(), "line 1000");
    std::string many;
    for (int i = 1; i <= 450; ++i) many += "x" + std::to_string(i) + "\n";
    // A single append can exceed the limit by itself: 450 lines push out all the "line" entries
    // and the first 50 of their own, which leaves x51 at the front.
    full.append(many);
    EXPECT_EQ(full.lines().front(), "x51");
    EXPECT_EQ(LineBuffer().joined(), "");
}

// A read can end anywhere in a line; the kept lines are whole whatever the
// reads were, and the two outputs sharing a buffer never mix their halves.
TEST(OutputCleaning, LinesContinueAcrossReadsOfTheSameSource) {
    struct Case {
        const char* name;
        // Each read is a source number and its text. Source 0 is stdout and 1 is stderr, as the
        // case with unfinished lines of both shows.
        std::vector<std::pair<int, std::string>> reads;
        std::string want;
    };
    // Whether a line is blank can only be judged once its line feed arrives: "  " and "\t" wait as
    // one unfinished line and are then dropped together. In the last case the first line feed of
    // "\n\nnew" completes "half", the second ends an empty line that is dropped, and "new" stays
    // waiting.
    const std::vector<Case> cases = {
        {"one line in three reads", {{0, "npm"}, {0, " WARN"}, {0, " EBADENGINE\nnext\n"}}, "npm WARN EBADENGINE\nnext"},
        {"each source keeps its own half", {{0, "out "}, {1, "err "}, {0, "one\n"}, {1, "two\n"}}, "out one\nerr two"},
        {"an unfinished last line still shows", {{0, "a\nb"}}, "a\nb"},
        {"unfinished lines of both sources show, stdout first", {{1, "late"}, {0, "early"}}, "early\nlate"},
        {"a carriage return stays with its line", {{0, "x\r"}, {0, "\ny"}}, "x\r\ny"},
        {"halves that are blank together are dropped", {{0, "  "}, {0, "\t\nz\n"}}, "z"},
        {"a line feed at the start ends the waiting line", {{0, "half"}, {0, "\n\nnew"}}, "half\nnew"},
    };
    for (const auto& c : cases) {
        LineBuffer buffer;
        // The source picks which unfinished half the text is added to, while finished lines of
        // both sources go into one list in the order in which they were completed.
        for (const auto& [source, text] : c.reads) buffer.append(source, text);
        EXPECT_EQ(buffer.joined(), c.want) << c.name;
    }
    // A line that never ends is cut at the limit rather than kept growing.
    LineBuffer endless;
    // One byte over the limit and no line feed: the buffer has to close this line by itself. The
    // "b" sent next then forms a second line instead of being joined to the first.
    endless.append(std::string(LineBuffer::kMaxUnfinished + 1, 'a'));
    endless.append("b\n");
    // This has to stop the test when it fails, because back() on an empty list is undefined.
    ASSERT_EQ(endless.lines().size(), 2u);
    EXPECT_EQ(endless.lines().back(), "b");
}

TEST(OutputCleaning, LastLinesTable) {
    struct Case {
        std::string text;
        size_t count;
        std::string out;
    };
    // The text after a final line feed counts as a line, so the last line of "a\nb\n" is the empty
    // one. A count above the number of lines gives the whole text, and a count of 0 gives nothing.
    const std::vector<Case> cases = {
        {"", 3, ""},          {"a", 3, "a"},          {"a\nb\nc", 2, "b\nc"}, {"a\nb\nc", 3, "a\nb\nc"},
        {"a\nb\nc", 4, "a\nb\nc"}, {"a\nb\n", 1, ""}, {"a\nb", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(last_lines(c.text, c.count), c.out) << c.text << " / " << c.count;
}

TEST(OutputCleaning, ReaderSendsCleanedReadsKeepsLinesAndFeedsTheHook) {
    RecordingShell shell;
    auto out = std::make_shared<SharedLines>();
    auto err = std::make_shared<SharedLines>();
    std::vector<std::string> hooked;
    // The hook holds a reference to the hooked list, so the list has to outlive the reader.
    auto reader = output_reader(OutputTap{.project_id = "site",
                                          .shell = shell,
                                          .stdout_lines = out,
                                          .stderr_lines = err,
                                          .on_stdout_text = [&](std::string_view t) { hooked.emplace_back(t); }});
    // One read feeds three places in different forms: the event and the hook get the cleaned text
    // with its empty line, while the line buffer drops that line.
    reader(OutputStream::Stdout, "\x1b[32mready\x1b[0m\n\nnext\n");
    reader(OutputStream::Stderr, "bad \xFF byte\n");
    reader(OutputStream::Stdout, "\x1b[2K");  // nothing left after cleaning: no event
    // Half of "→": the cut sequence is one maximal invalid subpart, so it
    // becomes one replacement character, as in file names.
    reader(OutputStream::Stdout, "split \xE2\x86");

    const auto events = shell.events();
    // Four reads give three events, since the one that was only an escape sequence is not sent.
    // The indexing below depends on this count, so a mismatch ends the test here.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "process://output");
    // Comparing the dumped text also fixes the order of the keys, which a comparison key by key
    // would not notice.
    EXPECT_EQ(events[0].payload.dump(), R"({"projectId":"site","stream":"stdout","chunk":"ready\n\nnext\n"})");
    EXPECT_EQ(events[1].payload["stream"], "stderr");
    EXPECT_EQ(events[1].payload["chunk"], "bad \xEF\xBF\xBD byte\n");
    EXPECT_EQ(events[2].payload["chunk"], "split \xEF\xBF\xBD");
    EXPECT_EQ(out->joined(), "ready\nnext\nsplit \xEF\xBF\xBD");
    // The stray byte FF can never occur in UTF-8, so it becomes the replacement character U+FFFD,
    // whose bytes are EF BF BD.
    EXPECT_EQ(err->joined(), "bad \xEF\xBF\xBD byte");
    // The hook hears stdout only, and it is called even when cleaning leaves nothing, which is
    // where the empty string in the middle comes from.
    EXPECT_EQ(hooked, (std::vector<std::string>{"ready\n\nnext\n", "", "split \xEF\xBF\xBD"}));
}

// ---- run_tool with real children ----------------------------------------------------------

ToolRun node_run(const fs::path& folder, const std::string& script, const std::string& id = "p") {
    // The id is the key under which the run's process is listed in the shared state and the
    // project named in its output events. Tests that cancel or read streams must use the same id.
    return ToolRun{.project_id = id, .folder = folder, .tool = "node", .args = {"-e", script}};
}

TEST(RunTool, ALineWrittenInTwoPartsArrivesWhole) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    // The pauses of 200 ms make the parts arrive as separate reads. "npm " waits for "WARN
    // EBADENGINE\n", and "npm WARN" waits for " done\n". Backslashes are doubled so that node, not
    // C++, turns \n into a line feed.
    auto outcome = box.run(run_tool(
        box.state, box.shell,
        node_run(folder, "process.stderr.write('npm ');"
                         "setTimeout(() => process.stderr.write('WARN EBADENGINE\\nnpm WARN'), 200);"
                         "setTimeout(() => process.stderr.write(' done\\n'), 400);")));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->stderr_text, "npm WARN EBADENGINE\nnpm WARN done");
    // The events carry the text as it was written, final line feed included, whereas the outcome
    // above joins lines and so ends without one.
    EXPECT_EQ(box.shell.stream_text("p", "stderr"), "npm WARN EBADENGINE\nnpm WARN done\n");
}

TEST(RunTool, AThousandLinesKeepTheLast400WhileEveryReadIsSent) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    auto outcome = box.run(run_tool(box.state, box.shell,
                                    node_run(folder, "let s='';for(let i=1;i<=1000;i++)s+=`line ${i}\\n\\n`;"
                                                     "process.stdout.write(s);console.error('done');")));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->exit_code, 0);
    EXPECT_EQ(count_lines(outcome->stdout_text), 400u);
    EXPECT_EQ(outcome->stdout_text.substr(0, 9), "line 601\n");
    EXPECT_TRUE(outcome->stdout_text.ends_with("\nline 1000")) << outcome->stdout_text.substr(outcome->stdout_text.size() - 20);
    EXPECT_EQ(outcome->stderr_text, "done");

    // Every byte went out as events, blank lines included.
    std::string all;
    for (int i = 1; i <= 1000; ++i) all += "line " + std::to_string(i) + "\n\n";
    EXPECT_EQ(box.shell.stream_text("p", "stdout"), all);
    EXPECT_EQ(box.shell.stream_text("p", "stderr"), "done\n");
    // One event for each stream would make two. More than two means that output was passed on in
    // pieces as it was read; stdout alone is 9893 bytes here.
    EXPECT_GT(box.shell.events().size(), 2u);
}

TEST(RunTool, ColouredOutputArrivesWithoutEscapes) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    // The escapes are doubled so that node writes the real escape bytes. The stderr text wraps
    // "a.jsx" in a hyperlink whose two control sequences end in BEL; both go, and only the visible
    // link text remains. The check mark U+2713 arrives as the bytes E2 9C 93.
    auto outcome = box.run(run_tool(
        box.state, box.shell,
        node_run(folder, "process.stdout.write('\\x1b[32m\\u2713 built\\x1b[39m in \\x1b[1m2s\\x1b[22m\\n');"
                         "process.stderr.write('\\x1b[31merror\\x1b[0m: \\x1b]8;;file:///a\\x07a.jsx\\x1b]8;;\\x07\\n');")));
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->stdout_text, "\xE2\x9C\x93 built in 2s");
    EXPECT_EQ(outcome->stderr_text, "error: a.jsx");
    EXPECT_EQ(box.shell.stream_text("p", "stdout"), "\xE2\x9C\x93 built in 2s\n");
    EXPECT_EQ(box.shell.stream_text("p", "stderr"), "error: a.jsx\n");
}

TEST(RunTool, ExitStatusDecidesSuccessAndASignalIsAFailure) {
    struct Case {
        const char* name;
        std::string script;
        bool success;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"exit 0", "process.exit(0)", true, 0},
        {"exit 3", "process.exit(3)", false, 3},
        // Killed by a signal: no exit code says so, but it is no success.
        {"SIGKILL", "process.kill(process.pid, 'SIGKILL')", false, -1},
        {"SIGTERM", "process.kill(process.pid, 'SIGTERM')", false, -1},
    };
    // All cases share one sandbox and one project id, so an entry left by one case would still be
    // there for the next.
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    for (const auto& c : cases) {
        auto outcome = box.run(run_tool(box.state, box.shell, node_run(folder, c.script)));
        // A tool that fails or is killed still gives an outcome with success set to false. An
        // error is kept for runs that could not be started at all, as the next test shows.
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->success, c.success) << c.name;
        EXPECT_EQ(outcome->exit_code, c.exit_code) << c.name;
        // The entry is already gone when the outcome is handed back, so a caller that sees the
        // result can rely on the run no longer being listed.
        EXPECT_TRUE(box.state->processes.get().empty()) << c.name;
    }
}

TEST(RunTool, FolderToolAndStartFailuresAreReported) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    const fs::path not_a_program = box.root.path() / "not-a-program";
    // The file is executable but has no "#!" line and is no binary, so the system refuses it with
    // "Exec format error". A start through execvp would pass such a file to the shell instead, so
    // the expected message also fixes that this does not happen.
    write_text(not_a_program, "no interpreter line, so the system cannot run it\n");
    ::chmod(not_a_program.c_str(), 0755);

    struct Case {
        const char* name;
        ToolRun run;
        CoreError expected;
    };
    const std::vector<Case> cases = {
        {"missing folder",
         ToolRun{.project_id = "p", .folder = box.project("gone"), .tool = "node", .args = {}},
         CoreError::not_found("The project folder is missing: " + display_path(box.project("gone")))},
        {"missing tool", ToolRun{.project_id = "p", .folder = folder, .tool = "no-such-tool-xyz", .args = {}},
         missing_tool("no-such-tool-xyz")},
        {"unstartable tool", ToolRun{.project_id = "p", .folder = folder, .tool = not_a_program.string(), .args = {}},
         CoreError::process("`" + not_a_program.string() +
                            "` could not be started: Exec format error. Is Node.js installed and on PATH?")},
    };
    for (const auto& c : cases) {
        auto outcome = box.run(run_tool(box.state, box.shell, c.run));
        ASSERT_FALSE(outcome) << c.name;
        // The JSON form is compared rather than the message alone, so the kind of error counts too
        // wherever it is part of that form.
        EXPECT_EQ(outcome.error().to_json().dump(), c.expected.to_json().dump()) << c.name;
        // A run that never started must leave no entry, or a later cancel would report success for
        // a process that does not exist.
        EXPECT_TRUE(box.state->processes.get().empty()) << c.name;
    }
}

TEST(RunTool, AnOlderRunNeverRemovesANewerRunsEntry) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    // The timer keeps node's event loop busy, so the process ends only when something kills it.
    const std::string wait_forever = "setInterval(() => {}, 1000)";
    auto first = box.spawn(run_tool(box.state, box.shell, node_run(folder, wait_forever)));
    int first_pid = 0;
    ASSERT_TRUE(eventually([&] {
        auto runs = box.state->processes.get();
        // The count comes first because operator[] would add an empty list for a project that has
        // no run yet, and back() on an empty list is undefined.
        first_pid = runs.count("p") ? runs["p"].back() : 0;
        return first_pid != 0;
    }));
    auto second = box.spawn(run_tool(box.state, box.shell, node_run(folder, wait_forever)));
    int second_pid = 0;
    ASSERT_TRUE(eventually([&] {
        // The first run is still alive, so the list has at least one entry. New runs are added at
        // the end, which means back() gives the first pid until the second run is registered.
        second_pid = box.state->processes.get()["p"].back();
        return second_pid != first_pid;
    }));

    // The first run ends; the entry still names the second.
    kill_process_tree(first_pid);
    // Waiting for the outcome makes sure that the first run has finished its own clean-up before
    // the entries are compared.
    auto first_outcome = first.get();
    ASSERT_TRUE(first_outcome);
    EXPECT_FALSE(first_outcome->success);
    // The whole map is compared, so a leftover first pid, a lost second pid or an extra project
    // would each fail.
    EXPECT_EQ(box.state->processes.get(), (std::map<std::string, std::vector<int>>{{"p", {second_pid}}}));

    // Cancelling reaches the second, which then unregisters itself.
    EXPECT_TRUE(cancel_project_process(*box.state, "p"));
    auto second_outcome = second.get();
    ASSERT_TRUE(second_outcome);
    EXPECT_FALSE(second_outcome->success);
    EXPECT_TRUE(box.state->processes.get().empty());
    // With nothing left to stop, cancelling gives false instead of an error.
    EXPECT_FALSE(cancel_project_process(*box.state, "p"));
}

// Two runs of one project are both listed, and one cancel ends both trees:
// a second install must not leave the first running out of reach.
TEST(RunTool, OneCancelEndsEveryRunOfTheProject) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    const std::string wait_forever = "setInterval(() => {}, 1000)";
    auto first = box.spawn(run_tool(box.state, box.shell, node_run(folder, wait_forever)));
    auto second = box.spawn(run_tool(box.state, box.shell, node_run(folder, wait_forever)));
    std::vector<int> pids;
    // The cancel must not come before both runs are registered: a run that is added afterwards
    // would not be reached by it and would go on.
    ASSERT_TRUE(eventually([&] {
        auto runs = box.state->processes.get();
        pids = runs.count("p") ? runs["p"] : std::vector<int>{};
        return pids.size() == 2;
    }));

    EXPECT_TRUE(cancel_project_process(*box.state, "p"));
    // Futures cannot be copied, so the loop goes over their addresses.
    for (auto* run : {&first, &second}) {
        // get() waits without a limit, and these scripts never end by themselves. The bounded wait
        // comes first so that a run the cancel missed is reported by name of the problem.
        ASSERT_EQ(run->wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a run kept running";
        auto outcome = run->get();
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->success);
    }
    // The futures only tell that the runs have returned. The pids collected before the cancel are
    // checked as well, to see that the processes themselves are gone.
    EXPECT_TRUE(gone_within(pids));
    EXPECT_TRUE(box.state->processes.get().empty());
}

// Deleting a project ends its runs first: the folder is gone and so is every
// process that was working in it.
TEST(RunTool, DeletingAProjectEndsItsRunsBeforeTheFolderGoes) {
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    write_text(folder / "corvane.json",
               R"({"id":"p","name":"P","businessName":"P","createdAt":"t","updatedAt":"t","status":"ready",)"
               R"("deployment":{"status":"not-deployed"}})");
    // The tool keeps writing into the project, as an install does, and
    // makes its folder again should it vanish.
    const std::string script = "const fs=require('fs');const d=" + Json((folder / "node_modules").string()).dump() +
                               ";setInterval(()=>{try{fs.mkdirSync(d,{recursive:true});"
                               "fs.writeFileSync(d+'/busy-'+Date.now(),'x')}catch(e){}},5)";
    // The path goes into the script through Json's dump, which turns it into a quoted and escaped
    // JavaScript string. The script swallows its errors, so it goes on writing every 5 ms even
    // while the folder is being removed under it.
    auto run = box.spawn(run_tool(box.state, box.shell, node_run(folder, script)));
    int leader = 0;
    ASSERT_TRUE(eventually([&] {
        auto runs = box.state->processes.get();
        leader = runs.count("p") ? runs["p"].back() : 0;
        return leader != 0;
    }));
    // The tree is recorded while the run is alive. Once the leader is gone, its descendants can no
    // longer be found by starting from its pid.
    const auto tree = process_tree(leader);

    // The dispatcher is given the same state as the run above, which is how the delete command
    // finds the process it has to end.
    Dispatcher dispatcher(box.state, box.shell, build_command_table(), 2);
    EXPECT_EQ(reply_text(call_command(dispatcher, "delete_project", Json{{"projectId", "p"}})), "null");
    ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the run outlived its project";
    EXPECT_TRUE(gone_within(pids_of(tree)));
    // The script creates the folder again within milliseconds, so it can only stay away if the
    // processes ended before the folder was removed.
    EXPECT_FALSE(fs::exists(folder)) << "the folder survived its deletion";
}

// The tool exits at once but leaves a detached process behind that keeps
// its standard output open: the result comes without waiting for it, and the
// leftover is ended with the run rather than when the application exits.
TEST(RunTool, AProcessLeftBehindEndsWithTheRun) {
    // As the application does at start: orphans of its runs come back to it,
    // which is how a detached leftover is found once its parent is gone.
    take_charge_of_children();
    ProcessSandbox box;
    const fs::path folder = box.starter_project("p");
    // unref() lets node exit without waiting for its child, detached puts the child in a process
    // group of its own, and the inherited stdio keeps the run's output pipe open. The odd duration
    // makes the command line easy to recognise in the process table below.
    auto pending = box.spawn(run_tool(
        box.state, box.shell,
        node_run(folder, "require('child_process').spawn('sleep', ['47.5'], {detached: true, stdio: 'inherit'}).unref();"
                         "console.log('started');")));
    const bool answered = pending.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    std::vector<int> leftovers;
    // State Z marks a process that has ended and only waits to be collected by its parent, so it
    // does not count as still running.
    for (const auto& p : process_table())
        if (p.cmdline == "sleep 47.5" && p.state != 'Z') leftovers.push_back(p.pid);
    // The results are stored first and asserted only after the kill loop, because a failing ASSERT
    // leaves the test at once and would skip that loop.
    const bool ended = gone_within(leftovers);
    for (int pid : leftovers) kill(pid, SIGKILL);  // nothing is left for the next test either way
    ASSERT_TRUE(answered);
    EXPECT_TRUE(ended) << "the leftover of a finished run is still running";
    auto outcome = pending.get();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->stdout_text, "started");
    EXPECT_TRUE(box.state->processes.get().empty());
}

// ---- Installs and builds with the real toolchain --------------------------------------------

std::string keys_of(const Json& object) {
    // Keys are joined in the order in which the object yields them. The expected lists are not
    // alphabetical, so the tests depend on Json keeping insertion order.
    std::string keys;
    for (const auto& [key, value] : object.items()) keys += (keys.empty() ? "" : ",") + key;
    return keys;
}

TEST(Toolchain, PnpmInstallsAndBuildsTheStarterAndABrokenPageFailsTheBuild) {
    ProcessSandbox box;
    fs::create_directories(box.project("site"));  // empty: the install writes the starter first

    // The spaces around the id are deliberate: it is trimmed before use, and the events further
    // down carry the plain "site".
    auto installed = box.run(install_dependencies(box.state, box.shell, " site "));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(keys_of(*installed), "packageManager,durationMs,log");
    EXPECT_EQ((*installed)["packageManager"], "pnpm");
    EXPECT_GT((*installed)["durationMs"].get<uint64_t>(), 0u);
    const std::string log = (*installed)["log"];
    // rfind with position 0 can only match at the very start, so this is a test for a prefix; the
    // tool's own output may follow it.
    EXPECT_EQ(log.rfind("Wrote the 9 template file(s) this project was missing, so there is something to install "
                        "from.\n",
                        0),
              0u)
        << log;
    EXPECT_TRUE(dependencies_installed(box.project("site")));
    EXPECT_FALSE(box.shell.events().empty());
    EXPECT_EQ(box.shell.events().front().payload["projectId"], "site");

    auto built = box.run(build_project(box.state, box.shell, "site"));
    ASSERT_TRUE(built) << built.error().message();
    // errorSummary is absent from a successful result rather than empty. The broken build below
    // has it as a fifth key.
    EXPECT_EQ(keys_of(*built), "success,durationMs,stdout,stderr") << built->dump();
    EXPECT_EQ((*built)["success"], true) << built->dump();
    EXPECT_NE((*built)["stdout"].get<std::string>().find("built in"), std::string::npos);
    EXPECT_TRUE(fs::exists(box.project("site") / "dist" / "index.html"));

    // A second install finds node_modules and runs nothing.
    auto again = box.run(install_dependencies(box.state, box.shell, "site"));
    ASSERT_TRUE(again);
    // No template file was missing this time, so the log holds only the one sentence, and a
    // duration of 0 stands for an install that started no tool.
    EXPECT_EQ(again->dump(), R"({"packageManager":"pnpm","durationMs":0,"log":"Dependencies are already installed."})");

    // The div is never closed, so the page cannot be parsed and the bundler stops.
    write_text(box.project("site") / "src" / "App.jsx", "export default function App() {\n  return <div>;\n}\n");
    auto broken = box.run(build_project(box.state, box.shell, "site"));
    // A build that fails is still a value, with success set to false and the output in it. A
    // failed install is returned as an error instead, as a later test shows.
    ASSERT_TRUE(broken) << broken.error().message();
    EXPECT_EQ(keys_of(*broken), "success,durationMs,stdout,stderr,errorSummary");
    EXPECT_EQ((*broken)["success"], false);
    const std::string summary = (*broken)["errorSummary"];
    EXPECT_NE(summary.find("src/App.jsx"), std::string::npos) << summary;
    // For a build that fails by itself the summary is the trimmed stderr. A cancelled build gets a
    // fixed sentence in its place.
    EXPECT_EQ(summary, trim((*broken)["stderr"].get<std::string>()));
    EXPECT_EQ(summary.find('\x1b'), std::string::npos);
    EXPECT_TRUE(box.state->processes.get().empty());
}

TEST(Toolchain, NpmInstallsAndBuildsTheStarter) {
    ProcessSandbox box;
    const fs::path site = box.starter_project("site");
    // A lock file of npm's makes npm the project's package manager.
    write_text(site / "package-lock.json", R"({"name":"landing-page","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{}})");

    auto installed = box.run(install_dependencies(box.state, box.shell, "site"));
    ASSERT_TRUE(installed) << installed.error().message();
    // The same starter without this lock file was installed with pnpm in the test before, so the
    // lock file alone makes the difference.
    EXPECT_EQ((*installed)["packageManager"], "npm");
    EXPECT_TRUE(dependencies_installed(site));

    auto built = box.run(build_project(box.state, box.shell, "site"));
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ((*built)["success"], true) << built->dump();
    EXPECT_TRUE(fs::exists(site / "dist" / "index.html"));
}

TEST(Toolchain, InstalledProjectGetsMissingFilesButNoRun) {
    ProcessSandbox box;
    const fs::path site = box.starter_project("site");
    fs::remove(site / "package.json");
    // An empty node_modules folder is enough for the install to take the dependencies as present.
    // The missing file is restored all the same, so that step does not depend on the folder check.
    fs::create_directories(site / "node_modules");

    auto installed = box.run(install_dependencies(box.state, box.shell, "site"));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ((*installed)["durationMs"], 0);
    EXPECT_EQ((*installed)["log"],
              "Wrote the 1 template file(s) this project was missing, so there is something to install from.\n"
              "Dependencies are already installed.");
    EXPECT_TRUE(fs::exists(site / "package.json"));
    // A tool that had run would have sent its output as events, so an empty list confirms that
    // none was started.
    EXPECT_TRUE(box.shell.events().empty());
}

TEST(Toolchain, ProjectAndDependencyErrors) {
    ProcessSandbox box;
    box.starter_project("bare");  // starter files, no node_modules
    const fs::path blocked = box.project("blocked");
    fs::create_directories(blocked);
    // The starter has files below src, and with a plain file of that name in the way the folder
    // cannot be made. The system's reason, "Not a directory", ends up in the error.
    write_text(blocked / "src", "a file where the src folder belongs");

    struct Case {
        const char* name;
        bool build;
        std::string id;
        CoreError expected;
    };
    // Ids are trimmed before they are judged: " nope " is reported as nope, and two spaces count
    // as an empty id. "../x" is refused for its characters and not as an unknown project, so that
    // check comes before the lookup.
    const std::vector<Case> cases = {
        {"install, unknown project", false, "nope", CoreError::not_found("The project \u201Cnope\u201D does not exist.")},
        {"build, unknown project", true, " nope ", CoreError::not_found("The project \u201Cnope\u201D does not exist.")},
        {"install, bad id", false, "../x", CoreError::validation("That project id contains characters that are not allowed.")},
        {"build, empty id", true, "  ", CoreError::validation("A project id is required.")},
        {"build, no dependencies", true, "bare",
         CoreError::process("Dependencies are not installed yet. Run \u201CInstall dependencies\u201D first.")},
        {"install, starter file cannot be written", false, "blocked",
         CoreError::filesystem(display_path(blocked / "src") + " could not be created: Not a directory")},
    };
    for (const auto& c : cases) {
        auto result = box.run(c.build ? build_project(box.state, box.shell, c.id)
                                      : install_dependencies(box.state, box.shell, c.id));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), c.expected.kind()) << c.name;
        // Only the start of the message is compared, up to the length of the expected one, so
        // further detail after it is allowed.
        EXPECT_EQ(result.error().message().substr(0, c.expected.message().size()), c.expected.message())
            << c.name << ": " << result.error().message();
    }
}

TEST(Toolchain, AFailedInstallIsAnErrorWithTheToolsOutput) {
    ProcessSandbox box;
    const fs::path site = box.starter_project("site");
    // The file exists, so the step that restores missing starter files leaves it alone, and the
    // package manager meets the invalid JSON itself.
    write_text(site / "package.json", "{ this is not json");

    auto installed = box.run(install_dependencies(box.state, box.shell, "site"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind(), ErrorKind::Process);
    const std::string& message = installed.error().message();
    EXPECT_EQ(message.rfind("Dependencies could not be installed.\n\n", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Dependencies could not be installed.\n\n").size());
    // The tool's own last words are part of the message.
    std::string last;
    // The line feed between the two streams keeps an unfinished last line of stdout from running
    // into stderr. Since stderr comes second, the last line is taken from it whenever it holds one
    // that is not blank.
    std::istringstream printed(box.shell.stream_text("site", "stdout") + "\n" + box.shell.stream_text("site", "stderr"));
    for (std::string line; std::getline(printed, line);)
        if (!trim(line).empty()) last = line;
    // An empty string is found in every text, so without this check the search below could succeed
    // without showing anything.
    ASSERT_FALSE(last.empty());
    EXPECT_NE(message.find(last), std::string::npos) << message;
}

TEST(Toolchain, CancellingABuildEndsItsWholeTreeAndTheBuildFails) {
    ProcessSandbox box;
    box.starter_project("site");
    // The build refuses to start without installed dependencies, as the error table above shows,
    // so a real install has to come first.
    ASSERT_TRUE(box.run(install_dependencies(box.state, box.shell, "site")));

    auto build = box.spawn(build_project(box.state, box.shell, "site"));
    // Wait until vite itself runs: pnpm starts the script in a process group
    // of its own, which the cancel must reach too.
    std::vector<ProcInfo> tree;
    ASSERT_TRUE(eventually([&] {
        auto runs = box.state->processes.get();
        if (!runs.count("site")) return false;
        // The tree is taken afresh on each try, so the last one kept is the one that contains
        // vite, along with the processes above it.
        tree = process_tree(runs["site"].back());
        return std::any_of(tree.begin(), tree.end(),
                           [](const ProcInfo& p) { return p.cmdline.find("vite") != std::string::npos; });
    }));
    const int leader = box.state->processes.get()["site"].back();

    EXPECT_TRUE(cancel_project_process(*box.state, "site"));
    auto result = build.get();
    // A cancelled build comes back as a value with success false, just like one that failed by
    // itself, and only the summary tells the two apart.
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ((*result)["success"], false);
    EXPECT_EQ((*result)["errorSummary"], "The build was stopped before it finished.");
    // The recorded pids are checked one by one because a process that lost its parent would no
    // longer show up under the leader, and the check of the leader's tree below would miss it.
    EXPECT_TRUE(gone_within(pids_of(tree))) << "processes of the build survived";
    EXPECT_TRUE(process_tree(leader).empty());
    EXPECT_TRUE(box.state->processes.get().empty());
    EXPECT_FALSE(cancel_project_process(*box.state, "site"));
}

TEST(Toolchain, CancellingAnInstallEndsItAndTheInstallFails) {
    ProcessSandbox box;
    const fs::path site = box.starter_project("site");
    // npm resolves the whole tree afresh, which takes long enough to cancel.
    write_text(site / "package-lock.json", R"({"name":"landing-page","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{}})");

    auto install = box.spawn(install_dependencies(box.state, box.shell, "site"));
    int leader = 0;
    ASSERT_TRUE(eventually([&] {
        auto runs = box.state->processes.get();
        leader = runs.count("site") ? runs["site"].back() : 0;
        return leader != 0;
    }));
    // Give npm a moment to get going, so the cancel meets a working install.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // This has to be recorded before the cancel, for afterwards the leader's children can no
    // longer be traced.
    const auto tree = process_tree(leader);

    EXPECT_TRUE(cancel_project_process(*box.state, "site"));
    auto result = install.get();
    // Unlike a cancelled build, a cancelled install is an error, and its first sentence differs
    // from the one used when the tool itself fails.
    ASSERT_FALSE(result) << result->dump();
    EXPECT_EQ(result.error().kind(), ErrorKind::Process);
    EXPECT_EQ(result.error().message().rfind("The dependency install was stopped before it finished.\n\n", 0), 0u)
        << result.error().message();
    EXPECT_TRUE(gone_within(pids_of(tree)));
    EXPECT_TRUE(process_tree(leader).empty());
    EXPECT_TRUE(box.state->processes.get().empty());
}

// ---- The commands through the real binary ---------------------------------------------------

TEST(ProcessCommands, HeadlessInstallStreamsEventsAndAnswers) {
    TempDir home("corvane-proc-home");
    const fs::path ws = home.path() / "ws";
    fs::create_directories(ws / "projects" / "site");
    // With all starter files in place the install has nothing to restore and goes straight to the
    // package manager.
    ASSERT_TRUE(restore_missing_starter_files(ws / "projects" / "site"));
    // A template that counts as installed keeps the start-up's template
    // preparation from running an install of its own in the background.
    fs::create_directories(ws / "templates" / "starter" / "node_modules" / "vite");
    // Each request is one JSON object on a line of its own. The line feeds stand in ordinary
    // strings between the raw ones, since a raw string would pass on a backslash and an n.
    const std::string input =
        R"({"id":1,"cmd":"install_dependencies","args":{"projectId":"site"}})" "\n"
        R"({"id":2,"cmd":"cancel_project_process","args":{"projectId":"other"}})" "\n"
        R"({"id":3,"cmd":"cancel_project_process","args":{}})" "\n";
    auto run = corvane::testing::run_process({CORVANE_BINARY, "--headless"},
                                             {"HOME=" + home.path().string(), "CORVANE_WORKSPACE=" + ws.string(),
                                              "-XDG_DATA_HOME", "-CORVANE_LOG"},
                                             input, 300);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<int, Json> answers;
    size_t events = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Events and answers share the output, told apart by the "event" key. A line that is not
        // JSON makes parse throw and fails the test, so nothing else may be printed there.
        Json j = Json::parse(line);
        if (j.contains("event")) {
            EXPECT_EQ(j["event"], "process://output");
            if (j["payload"]["projectId"] == "site") ++events;
        } else {
            // Answers are stored by id, so the checks do not depend on the order in which they
            // arrive; the quick cancel requests may be answered while the install is still
            // running.
            answers[j["id"].get<int>()] = j;
        }
    }
    ASSERT_EQ(answers.size(), 3u) << run.out;
    EXPECT_EQ(answers[1]["ok"], true) << answers[1].dump();
    EXPECT_EQ(answers[1]["value"]["packageManager"], "pnpm");
    EXPECT_GT(events, 0u);
    // No run exists for the project "other", so the cancel succeeds as a command and gives false
    // as its value, even if the install of "site" is under way.
    EXPECT_EQ(answers[2].dump(), R"({"id":2,"ok":true,"value":false})");
    // The request without a projectId still gets an answer with its own id, and the error in it is
    // a plain string.
    EXPECT_EQ(answers[3]["error"],
              "invalid args `projectId` for command `cancel_project_process`: command cancel_project_process "
              "missing required key projectId");
}

}  // namespace
