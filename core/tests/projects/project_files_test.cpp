/*
 * Checks the path rules of a project and the operations that write, delete, read and list its
 * files, against real folders on disk. Tests that need a disk build their own Workspace, whose
 * project p lies at ws.project, so no files pass from one test to the next. Some call the library
 * functions directly with ws.workspace, some go through ws.call with a command name and JSON
 * arguments, and one drives the staging functions of the platform layer. Replies are mostly
 * compared as whole text, so the order of keys and list entries counts, and the disk is then read
 * back to confirm what the reply says.
 */
#include "base/files.hpp"
#include "platform/files.hpp"
#include "projects/project_files.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace corvane {
namespace {

using namespace test_support;

// These four sentences are expected both by the normalisation table and, in part, by the command
// tests further down, so a change of wording has to be made only here.
const std::string kRequired = "A file path is required.";
const std::string kNotRelative = "A file path must be relative to the project folder.";
const std::string kOutside = "A file path may not step outside the project folder.";
const std::string kIllegal = "A file path contains an illegal character.";

// Commands answer a failure with the JSON text of a CoreError. Building the expected text with the
// same to_json means the tests pin the kind and the message, while the JSON layout follows
// CoreError itself.
std::string validation(const std::string& message) {
    return CoreError::validation(message).to_json().dump();
}

// ---- Path normalisation ---------------------------------------------------------

// "d/d/.../file.js" with `levels` components in all.
std::string nested(size_t levels) {
    std::string path;
    // The count starts at 1 because the file name is a level of its own: nested(1) is "file.js"
    // and nested(3) is "d/d/file.js". nested(65) has only 64 * 2 + 7 = 135 bytes, far below the
    // length limit, so the depth rule alone decides about it.
    for (size_t i = 1; i < levels; ++i) path += "d/";
    return path + "file.js";
}

TEST(ProjectPathRules, NormalisationTable) {
    using namespace std::string_literals;
    const std::string kTooLong = "A file path is too long: a path inside a project may have at most 1024 bytes.";
    const std::string kTooDeep = "A file path is too deep: a path inside a project may have at most 64 levels.";
    // A row fills either normalised or error. The loop takes an empty error as "accepted", so a
    // new row with both left empty would demand that the path normalises to the empty text.
    struct Case {
        const char* name;
        std::string input;
        std::string normalised;  // empty when refused
        std::string error;       // empty when accepted
    };
    // Inputs with a NUL need the s suffix: as a plain literal "src/a\0.js" would end after "src/a"
    // and be accepted. Both limits are inclusive, so there are rows on either side of each. 500 +
    // 1 + 524 bytes make 1025 and are refused, while "x//" plus 1022 bytes is 1025 as sent but
    // 1024 once the doubled slash is gone, and passes.
    const Case cases[] = {
        // Every row of the failure table.
        {"empty", "", "", kRequired},
        {"blank", " \t\r\n ", "", kRequired},
        {"Unicode blanks only", "\u00A0\u3000\u2029", "", kRequired},
        {"only dots and separators", "././/.\\.", "", kRequired},
        {"single dot", ".", "", kRequired},
        {"leading slash", "/etc/passwd", "", kNotRelative},
        {"leading slash after blanks", "  /etc/passwd", "", kNotRelative},
        {"only a slash", "/", "", kNotRelative},
        {"leading backslash", "\\\\server\\share\\x", "", kNotRelative},
        {"drive letter alone", "C:", "", kNotRelative},
        {"lower-case drive letter and path", "c:\\Users\\x.txt", "", kNotRelative},
        {"drive-relative form", "D:file.txt", "", kNotRelative},
        {"parent step alone", "..", "", kOutside},
        {"parent step inside", "src/components/../App.jsx", "", kOutside},
        {"parent steps with backslashes", "a\\..\\..\\secret", "", kOutside},
        {"parent step after a dot", "./../x", "", kOutside},
        {"parent step wins over a NUL", "a\0b/.."s, "", kOutside},
        {"NUL inside a name", "src/a\0.js"s, "", kIllegal},
        {"NUL alone", "\0"s, "", kIllegal},
        // Blanks that a separator kept from the trim would be trimmed away the
        // next time, naming another file (found by the path-rules fuzzer).
        {"blank before a trailing separator", "src/a\r/", "", kIllegal},
        {"blank name first after a dot", "./ \u0085/x", "", kIllegal},
        {"drive letter after a dot", "./a:/n.txt", "", kNotRelative},
        // Length and depth are measured on the normalised form, so spare
        // separators and dots neither count nor hide a deep path.
        {"65 levels", nested(65), "", kTooDeep},
        {"1025 bytes", std::string(1025, 'a'), "", kTooLong},
        {"1025 bytes in two names", std::string(500, 'a') + "/" + std::string(524, 'b'), "", kTooLong},
        {"64 levels", nested(64), nested(64), ""},
        {"64 levels with spare dots", "./" + nested(64) + "/.", nested(64), ""},
        {"1024 bytes", std::string(1024, 'a'), std::string(1024, 'a'), ""},
        {"1024 bytes after doubled slashes", "x//" + std::string(1022, 'a'), "x/" + std::string(1022, 'a'), ""},
        // Accepted forms.
        {"dot, doubled slash", "./src//App.jsx", "src/App.jsx", ""},
        {"backslashes become slashes", "src\\components\\Nav.jsx", "src/components/Nav.jsx", ""},
        {"trimmed at both ends", " \u00A0src/App.jsx \n", "src/App.jsx", ""},
        {"trailing separator", "src/", "src", ""},
        {"colon later in the text", "src/a:b.txt", "src/a:b.txt", ""},
        {"digit and colon", "1:x", "1:x", ""},
        {"three dots is a name", ".../x", ".../x", ""},
        {"dots inside names", "..a/b..", "..a/b..", ""},
        {"tilde is a name", "~/x", "~/x", ""},
        {"inner blanks kept", "src/ a /b", "src/ a /b", ""},
        {"Unicode names", "public/é/ü.png", "public/é/ü.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = normalize_project_path(c.input);
        if (c.error.empty()) {
            // The ASSERT guards the dereference below, as a refused path has no value to compare.
            // It also leaves the test function, so the rows after a wrong one are not run.
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(*r, c.normalised);
        } else {
            ASSERT_FALSE(r.ok()) << *r;
            EXPECT_EQ(r.error(), CoreError::validation(c.error));
        }
    }
}

// The protected files: generated content may neither overwrite nor delete
// them, whatever spelling of the path it uses.
TEST(ProjectPathRules, ConfigurationFilesAreLeftAlone) {
    struct Case {
        const char* input;
        bool protected_file;
        // The normalised form of input. It serves as the place on disk and also as the entry
        // expected in skipped or written, because those two lists name the normalised path and not
        // the spelling that was sent.
        const char* lands_at;  // the file a write reaches
    };
    const Case cases[] = {
        {"package.json", true, "package.json"},
        {"./package.json", true, "package.json"},
        {"././package.json", true, "package.json"},
        {".\\vite.config.js", true, "vite.config.js"},
        {"postcss.config.js", true, "postcss.config.js"},
        {"tailwind.config.js", true, "tailwind.config.js"},
        // Other spellings of the same file are caught too (see the issue).
        {" package.json", true, "package.json"},
        {".//package.json", true, "package.json"},
        {"package.json/", true, "package.json"},
        // Different files.
        {"Package.json", false, "Package.json"},
        {"src/package.json", false, "src/package.json"},
        {"package.json.bak", false, "package.json.bak"},
        {"vite.config.ts", false, "vite.config.ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The predicate gets the raw spelling, not a normalised one, so it has to normalise for
        // itself: " package.json" and "package.json/" both count as the protected file. Case is
        // kept, which is why "Package.json" does not.
        EXPECT_EQ(is_configuration_file(c.input), c.protected_file);

        Workspace ws;
        const fs::path target = ws.project / c.lands_at;
        // The file exists before the write, so the outcome can be read from its content: a
        // protected file still says "original", the others say "generated". Without it a skipped
        // write and a write to some other place would look alike.
        write_text(target, "original");
        auto r = write_project_files(ws.workspace, "p", {{c.input, "generated"}}, {});
        ASSERT_TRUE(r.ok()) << r.error().message();
        const std::vector<std::string> landed{c.lands_at};
        EXPECT_EQ(r->skipped, c.protected_file ? landed : std::vector<std::string>{});
        EXPECT_EQ(r->written, c.protected_file ? std::vector<std::string>{} : landed);
        EXPECT_EQ(read_text(target), c.protected_file ? "original" : "generated");

        // This second call works on what the first one left. An unprotected file is there with its
        // generated content and must go; a protected one must survive, and the call still succeeds
        // with an empty deleted list, since a skip is not a failure.
        auto d = write_project_files(ws.workspace, "p", {}, {c.input});
        ASSERT_TRUE(d.ok()) << d.error().message();
        EXPECT_EQ(fs::exists(target), c.protected_file);
        EXPECT_EQ(d->deleted.empty(), c.protected_file);
    }
}

// ---- write_project_files ---------------------------------------------------------

TEST(WriteProjectFiles, SummaryListsWritesDeletionsAndSkipsInTheirOrder) {
    Workspace ws;
    write_text(ws.project / "package.json", "{\"name\":\"original\"}");
    write_text(ws.project / "tailwind.config.js", "module.exports = {}");
    write_text(ws.project / "src" / "old.js", "old");
    // The old text is longer than the 17 bytes that replace it, so a write that did not drop the
    // rest of the old content would leave a visible tail.
    write_text(ws.project / "src" / "App.jsx", "previous content that is longer than the new one");

    // The blanks around the project id are trimmed before the folder is looked up. The deletions
    // mix one that works with four that must not stop the command: a missing file, a path with a
    // parent step, a protected file and an empty path.
    auto reply = ws.call("write_project_files", Json::parse(R"({
        "projectId": " p ",
        "files": [
            {"path": "./src//App.jsx", "content": "export default 1;"},
            {"path": "package.json", "content": "{}"},
            {"path": "src\\components\\Nav.jsx", "content": "nav ü"}
        ],
        "deletions": [".\\src\\old.js", "src/never-there.js", "src/components/../App.jsx", "tailwind.config.js", ""]
    })"));
    // The written and skipped lists hold normalised paths, but deleted repeats the path as it was
    // sent, backslashes included. In skipped the entry from the files comes before the one from
    // the deletions. The missing file, the parent step and the empty path show up in no list: a
    // bad path among the deletions is passed over, whereas among the files it ends the command.
    EXPECT_EQ(reply_text(reply),
              R"({"written":["src/App.jsx","src/components/Nav.jsx"],"deleted":[".\\src\\old.js"],)"
              R"("skipped":["package.json","tailwind.config.js"]})");

    // The new content replaced the old one entirely; nothing else changed.
    EXPECT_EQ(read_text(ws.project / "src" / "App.jsx"), "export default 1;");
    EXPECT_EQ(read_text(ws.project / "src" / "components" / "Nav.jsx"), "nav ü");
    EXPECT_EQ(read_text(ws.project / "package.json"), "{\"name\":\"original\"}");
    EXPECT_EQ(read_text(ws.project / "tailwind.config.js"), "module.exports = {}");
    EXPECT_FALSE(fs::exists(ws.project / "src" / "old.js"));
}

TEST(WriteProjectFiles, FirstFailureStopsTheCommandAndKeepsEarlierWrites) {
    struct Case {
        const char* name;
        Json files;
        std::string error;
    };
    // The second row pairs a protected name with a leading slash. The path is judged before the
    // protection, so the batch fails with the path error and does not merely list package.json as
    // skipped.
    const Case cases[] = {
        {"parent step in a file to write",
         Json::parse(R"([{"path":"a.js","content":"A"},{"path":"src/components/../App.jsx","content":"x"},)"
                     R"({"path":"c.js","content":"C"}])"),
         validation(kOutside)},
        {"a configuration file with an invalid path",
         Json::parse(R"([{"path":"a.js","content":"A"},{"path":"/package.json","content":"x"},)"
                     R"({"path":"c.js","content":"C"}])"),
         validation(kNotRelative)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        // The file a.js is both written and marked for deletion. As the files are handled first
        // and a failure ends the command, it must still be there afterwards; had the deletions
        // run, it would be gone.
        Json args = {{"projectId", "p"}, {"files", c.files}, {"deletions", {"a.js"}}};
        EXPECT_EQ(reply_text(ws.call("write_project_files", args)), c.error);
        EXPECT_EQ(read_text(ws.project / "a.js"), "A");  // written before the failure, not deleted after
        EXPECT_FALSE(fs::exists(ws.project / "c.js"));
    }
}

TEST(WriteProjectFiles, ABatchThatFailsHalfwayPutsTheEarlierFilesInPlaceAndLeavesNoTemporaryFile) {
    // The batch writes every file to a temporary one first and renames them
    // after a common flush: a failure in the middle must still leave the
    // earlier files whole under their names and nothing else behind.
    Workspace ws;
    write_text(ws.project / "src" / "App.jsx", "old");
    write_text(ws.project / "blocked", "a file where a folder is wanted");
    Json files = Json::array();
    for (int i = 0; i < 30; ++i)
        files.push_back({{"path", "src/components/C" + std::to_string(i) + ".jsx"}, {"content", "c" + std::to_string(i)}});
    files.push_back({{"path", "src/App.jsx"}, {"content", "new"}});
    files.push_back({{"path", "blocked/x.js"}, {"content", "x"}});
    files.push_back({{"path", "after.js"}, {"content", "late"}});
    auto reply = reply_text(ws.call("write_project_files", {{"projectId", "p"}, {"files", files}}));
    // Only the fixed middle of the message is compared, because the text before it names a path
    // that depends on where the workspace lies. The full wording is pinned by the FileMessages
    // table.
    EXPECT_NE(reply.find("could not be created"), std::string::npos) << reply;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(read_text(ws.project / "src" / "components" / ("C" + std::to_string(i) + ".jsx")), "c" + std::to_string(i));
    EXPECT_EQ(read_text(ws.project / "src" / "App.jsx"), "new");
    EXPECT_FALSE(fs::exists(ws.project / "after.js"));
    // The walk covers the whole project and not just the target folders, so a leftover is found
    // wherever the staging puts its temporary files.
    for (const auto& entry : fs::recursive_directory_iterator(ws.project))
        EXPECT_FALSE(platform::is_temporary_file_name(entry.path().filename().string())) << entry.path();
}

TEST(WriteProjectFiles, ABatchWhoseFlushFailsRenamesNothingAndKeepsEveryOldContent) {
    // The staged files are made durable together before any takes its name:
    // when that fails for one of them, the flush is refused for the whole
    // batch and every name keeps its old content. A file flushed through
    // its kept descriptor fails here as a failed write-back would make it
    // (the descriptor is one that cannot be flushed); a file past the bound
    // of kept descriptors, flushed through its name, fails because its
    // temporary file is gone.
    struct Case {
        const char* name;
        int files;
        // Damages one staged file between staging and flush. The ASSERTs inside these functions
        // leave only the function itself, not the test, so a failed one is recorded while the loop
        // below carries on.
        std::function<void(platform::StagedReplacement&)> spoil;
    };
    // The file count selects how the spoiled file gets flushed: with 3 files it still holds its
    // descriptor, with 300 the last one has a negative fd and must be reopened by name. Each row
    // asserts this first, so a change of the bound shows up as a failed assumption instead of a
    // test of the wrong case.
    const Case cases[] = {
        {"a kept descriptor that cannot be flushed", 3,
         [](platform::StagedReplacement& s) {
             int pipe_ends[2];
             ASSERT_EQ(::pipe(pipe_ends), 0);
             ASSERT_GE(s.fd, 0);
             // dup2 puts the read end of the pipe under the number that s.fd already has, closing
             // the temporary file there. A pipe cannot be synced to disk, so the flush gets a real
             // error, yet the number stays a valid open descriptor that can be closed in the usual
             // way. Both original pipe ends can then be closed.
             ASSERT_GE(::dup2(pipe_ends[0], s.fd), 0);
             ::close(pipe_ends[0]);
             ::close(pipe_ends[1]);
         }},
        {"a file reopened by its name that is gone", 300,
         [](platform::StagedReplacement& s) {
             ASSERT_LT(s.fd, 0);
             fs::remove(s.temporary);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        auto target = [&](int i) { return ws.project / ("f" + std::to_string(i) + ".js"); };
        std::vector<platform::StagedReplacement> staged(c.files);
        for (int i = 0; i < c.files; ++i) {
            write_text(target(i), "old");
            // The staging functions return something that tests true on an error, so ASSERT_FALSE
            // means success here and in the flush and commit below. After staging, the target
            // still holds its old text; the new one waits in the temporary file.
            ASSERT_FALSE(platform::stage_replacement(target(i), "new", staged[i]));
        }
        // Of three files the middle one is spoiled, so there is a good file before it and one
        // after it, and both must keep their old names and content too. Of 300 it has to be the
        // last, which is past the bound of kept descriptors.
        c.spoil(c.files == 3 ? staged[1] : staged.back());
        EXPECT_TRUE(platform::flush_staged(staged));
        // After a refused flush the caller has to discard all staged files, the spoiled one among
        // them, whose temporary file may already be gone. Without this step the directory check
        // below would find the temporary files of the others.
        for (const auto& s : staged) platform::discard_staged(s);
        for (int i = 0; i < c.files; ++i) ASSERT_EQ(read_text(target(i)), "old");
        for (const auto& entry : fs::directory_iterator(ws.project))
            EXPECT_FALSE(platform::is_temporary_file_name(entry.path().filename().string())) << entry.path();

        // A batch whose files all stay in place flushes and commits.
        for (int i = 0; i < c.files; ++i) ASSERT_FALSE(platform::stage_replacement(target(i), "new", staged[i]));
        // The same staged slots are used again after being discarded. The order matters: stage
        // all, flush once for the whole batch, and only then commit one by one, so no target takes
        // its new name before all the contents are durable.
        ASSERT_FALSE(platform::flush_staged(staged));
        for (const auto& s : staged) ASSERT_FALSE(platform::commit_staged(s));
        for (int i = 0; i < c.files; ++i) ASSERT_EQ(read_text(target(i)), "new");
    }
}

TEST(WriteProjectFiles, ABatchOfMoreFilesThanStayOpenWritesThemAllAndClosesEveryDescriptor) {
    // A staged file keeps its descriptor for its flush only up to a bound;
    // the files beyond it are flushed through their names. Both kinds must
    // land whole, and the batch must leave no descriptor behind.
    auto open_descriptors = [] {
        // Counts the entries of /proc/self/fd, which Linux keeps for the open descriptors of the
        // process. Reading that folder opens a descriptor of its own, but it is counted in both
        // calls and so cancels out in the comparison.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    Workspace ws;
    // Taken after the Workspace is built, so any descriptor that it might hold is part of both
    // counts and only those of the batch can make a difference.
    const auto before = open_descriptors();
    std::vector<FilePayload> files;
    // 300 files are enough to pass the bound: the test above asserts that the last of 300 staged
    // files has no descriptor kept.
    for (int i = 0; i < 300; ++i) files.push_back({"src/many/f" + std::to_string(i) + ".js", "content " + std::to_string(i)});
    auto r = write_project_files(ws.workspace, "p", files, {});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->written.size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(read_text(ws.project / "src" / "many" / ("f" + std::to_string(i) + ".js")), "content " + std::to_string(i));
    EXPECT_EQ(open_descriptors(), before);
}

TEST(WriteProjectFiles, CreatesMissingParentFolders) {
    Workspace ws;
    // A new Workspace project holds nothing but its record, so src, deep and er are all missing
    // and have to be created by this one write.
    auto r = write_project_files(ws.workspace, "p", {{"src/deep/er/x.js", "x"}}, {});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(read_text(ws.project / "src" / "deep" / "er" / "x.js"), "x");
}

// A reply that names a folder among its deletions still gets its summary:
// the folder is left whole and reported as skipped, and the deletions after
// it still run.
TEST(WriteProjectFiles, AFolderAmongTheDeletionsIsSkippedAndTheRestRuns) {
    Workspace ws;
    write_text(ws.project / "src" / "components" / "Old.jsx", "old");
    write_text(ws.project / "src" / "stale.js", "stale");
    auto reply = ws.call("write_project_files", Json::parse(R"({"projectId":"p",
        "files":[{"path":"src/App.jsx","content":"app"}],
        "deletions":["./src/components/","src/stale.js","package.json"]})"));
    // The folder appears as "src/components", without the leading dot and the trailing slash it
    // was sent with, since skipped holds normalised paths. It shares that list with the protected
    // package.json, in the order of the deletions.
    EXPECT_EQ(reply_text(reply),
              R"({"written":["src/App.jsx"],"deleted":["src/stale.js"],"skipped":["src/components","package.json"]})");
    EXPECT_EQ(read_text(ws.project / "src" / "components" / "Old.jsx"), "old");
    EXPECT_FALSE(fs::exists(ws.project / "src" / "stale.js"));
}

// ---- write_project_file and delete_project_file ---------------------------------------

TEST(WriteProjectFile, SavesAnyFileIncludingConfigurationFiles) {
    Workspace ws;
    write_text(ws.project / "package.json", "original");
    // A save of a single file answers null and has no list of skipped files. The protection of
    // configuration files belongs to the batch command, so here the same name is overwritten.
    EXPECT_EQ(reply_text(ws.call("write_project_file",
                                 {{"projectId", "p"}, {"path", "package.json"}, {"content", "edited"}})),
              "null");
    EXPECT_EQ(read_text(ws.project / "package.json"), "edited");

    // Parents that do not exist yet are created; a project that does not
    // exist is not.
    EXPECT_EQ(reply_text(ws.call("write_project_file", {{"projectId", "p"}, {"path", "src\\a\\b.css"}, {"content", ""}})),
              "null");
    EXPECT_EQ(read_text(ws.project / "src" / "a" / "b.css"), "");
    EXPECT_EQ(reply_text(ws.call("write_project_file",
                                 {{"projectId", "newer"}, {"path", "src\\a\\b.css"}, {"content", ""}})),
              CoreError::not_found("The project \u201Cnewer\u201D does not exist.").to_json().dump());
    // Creating parents must stop below the project folder. If it reached further up, a save with a
    // mistyped id would bring a new project folder into being.
    EXPECT_FALSE(fs::exists(ws.workspace / "projects" / "newer"));
}

TEST(DeleteProjectFile, RemovesExistingFilesAndIgnoresMissingOnes) {
    Workspace ws;
    write_text(ws.project / "src" / "a.js", "a");
    EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", "p"}, {"path", "./src/a.js"}})), "null");
    EXPECT_FALSE(fs::exists(ws.project / "src" / "a.js"));
    // Deleting the only file of a folder leaves the emptied folder in place.
    EXPECT_TRUE(fs::is_directory(ws.project / "src"));
    // Missing files, missing folders and a missing project are no error.
    for (const char* id : {"p", "nobody"}) {
        // With the id "nobody" there is no project at all, and the answer is still null, unlike
        // for a write, which reports that the project does not exist. What was to be deleted is
        // absent either way.
        EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", id}, {"path", "src/a.js"}})), "null");
        EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", id}, {"path", "no/such/dir/x"}})), "null");
    }
    // This path leads back to the existing src folder of the same project, so it does not really
    // step outside. It is refused all the same, because the rule looks at the ".." step in the
    // text and not at where the path ends up.
    EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", "p"}, {"path", "../p/src"}})),
              validation(kOutside));
}

// ---- Links ----------------------------------------------------------------------------

// A project whose `public` folder is a link to a folder outside the project,
// with a link to a file inside it and a dangling link.
struct LinkedProject : Workspace {
    // Lies beside the workspace folder under the same root, so anything that slips through the
    // link can be seen here by the tests. The root belongs to the base struct and is therefore
    // ready when this member is initialised.
    fs::path outside = root.path() / "outside";
    LinkedProject() {
        write_text(outside / "photo.png", "outside photo");
        fs::create_directory_symlink(outside, project / "public");
        write_text(project / "src" / "App.jsx", "app");
        // A relative link target is resolved from the folder that holds the link, so "App.jsx"
        // means src/App.jsx and not a file at the top of the project.
        fs::create_symlink("App.jsx", project / "src" / "alias.jsx");
        fs::create_symlink(root.path() / "nowhere", project / "dangling");
    }
};

TEST(ProjectLinks, WritesAndReadsRefuseLinksAndLinkedFolders) {
    LinkedProject ws;
    const std::string linked_folder = " is inside a linked folder, which is not allowed.";
    const std::string is_link = " is a link, which is not allowed inside a project.";
    struct Case {
        std::string path;
        std::string message;  // the path as sent, then the sentence
    };
    // Two sentences are told apart: a link above the last name gives "is inside a linked folder",
    // a link as the last name gives "is a link". The row with new/deeper.png names a folder that
    // does not exist behind the link, so the refusal has to come before any parents are created.
    const Case cases[] = {
        {"public/photo.png", "public/photo.png" + linked_folder},
        {"./public//new/deeper.png", "./public//new/deeper.png" + linked_folder},
        {"public", "public" + is_link},
        {"src\\alias.jsx", "src\\alias.jsx" + is_link},
        {"dangling", "dangling" + is_link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string expected = validation(c.message);
        EXPECT_EQ(reply_text(ws.call("write_project_file", {{"projectId", "p"}, {"path", c.path}, {"content", "x"}})),
                  expected);
        // The extra pair of braces makes files a list holding one object. With one pair fewer the
        // JSON library would build a plain object from the two pairs, and the call would fail on
        // its argument type before it got to the link.
        EXPECT_EQ(reply_text(ws.call("write_project_files",
                                     {{"projectId", "p"}, {"files", {{{"path", c.path}, {"content", "x"}}}}})),
                  expected);
        EXPECT_EQ(reply_text(ws.call("read_project_file", {{"projectId", "p"}, {"path", c.path}})), expected);
    }
    EXPECT_EQ(read_text(ws.outside / "photo.png"), "outside photo");
    EXPECT_FALSE(fs::exists(ws.outside / "new"));
    EXPECT_EQ(read_text(ws.project / "src" / "App.jsx"), "app");
    // Opening a dangling link for writing would normally create the file it points to. Its
    // absence, like the unchanged App.jsx behind alias.jsx, shows that no write went through a
    // link.
    EXPECT_FALSE(fs::exists(ws.root.path() / "nowhere"));
}

TEST(ProjectLinks, DeletionRemovesALinkItselfButNothingBehindALinkedFolder) {
    LinkedProject ws;
    // Below a linked folder a deletion would reach a file outside the project.
    const std::string refused = validation("public/photo.png is inside a linked folder, which is not allowed.");
    EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", "p"}, {"path", "public/photo.png"}})), refused);
    EXPECT_EQ(reply_text(ws.call("write_project_files",
                                 {{"projectId", "p"}, {"files", Json::array()}, {"deletions", {"public/photo.png"}}})),
              refused);
    EXPECT_EQ(read_text(ws.outside / "photo.png"), "outside photo");

    // A link that is itself the target is removed, and only the link.
    EXPECT_EQ(reply_text(ws.call("delete_project_file", {{"projectId", "p"}, {"path", "src/alias.jsx"}})), "null");
    // The link public points to a folder but is removed like a file and listed as deleted, whereas
    // a real folder among the deletions is skipped. The kind of the entry must therefore be read
    // from the link itself, not from its target.
    EXPECT_EQ(
        reply_text(ws.call("write_project_files",
                           {{"projectId", "p"}, {"files", Json::array()}, {"deletions", {"public", "dangling"}}})),
        R"({"written":[],"deleted":["public","dangling"],"skipped":[]})");
    // symlink_status looks at the link and not at its target. A plain exists follows the link, so
    // it would also say false for a link that was left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws.project / "src" / "alias.jsx")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws.project / "public")));
    EXPECT_EQ(read_text(ws.project / "src" / "App.jsx"), "app");
    EXPECT_EQ(read_text(ws.outside / "photo.png"), "outside photo");
}

// A project folder that is a link would let the file commands reach the
// folder it points to; list_projects does not count it as a project, and
// the file commands refuse it too.
TEST(ProjectLinks, TheProjectFolderItselfMayNotBeALink) {
    Workspace ws;
    const fs::path real = ws.root.path() / "real-project";
    fs::create_directories(real);
    fs::create_directory_symlink(real, ws.workspace / "projects" / "linked");
    auto written = write_project_file(ws.workspace, "linked", "src/a.js", "a");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "The project folder \u201Clinked\u201D is a link, which is not allowed.");
    EXPECT_FALSE(fs::exists(real / "src"));
    // A linked project folder is an error for the listing, in contrast to a missing project, for
    // which the listing answers with an empty list.
    EXPECT_FALSE(list_project_files(ws.workspace, "linked").ok());
}

// ---- Whole-file replacement ----------------------------------------------------------

TEST(WholeFileReplacement, WritingAHardLinkedFileLeavesTheOtherNameUnchanged) {
    // Projects are filled with hard links to the shared template: a write in
    // one project must end the sharing, never change the template.
    struct Case {
        const char* name;
        std::function<Result<void>(const fs::path&)> write;
    };
    const Case cases[] = {
        {"write_project_files",
         [](const fs::path& ws) -> Result<void> {
             // The batch returns a summary and the single save returns nothing, so the summary is
             // dropped here to let both fit the one signature of the table. An error is passed on
             // unchanged.
             auto r = write_project_files(ws, "p", {{"src/App.jsx", "changed"}}, {});
             if (!r) return r.error();
             return {};
         }},
        {"write_project_file",
         [](const fs::path& ws) { return write_project_file(ws, "p", "src/App.jsx", "changed"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        const fs::path shared = ws.workspace / "templates" / "starter" / "src" / "App.jsx";
        const fs::path other = ws.workspace / "projects" / "q" / "src" / "App.jsx";
        const fs::path mine = ws.project / "src" / "App.jsx";
        write_text(shared, "template");
        fs::create_directories(other.parent_path());
        fs::create_directories(mine.parent_path());
        // link needs the parent folder to exist and the new name to be free, hence the folders
        // made just above. A hard link also has to stay on one file system, which holds here as
        // the three names lie in the same workspace.
        ASSERT_EQ(::link(shared.c_str(), other.c_str()), 0);
        ASSERT_EQ(::link(shared.c_str(), mine.c_str()), 0);
        ASSERT_EQ(fs::hard_link_count(shared), 3u);

        auto r = c.write(ws.workspace);
        ASSERT_TRUE(r.ok()) << r.error().message();
        EXPECT_EQ(read_text(mine), "changed");
        EXPECT_EQ(read_text(shared), "template");
        EXPECT_EQ(read_text(other), "template");
        // The three names shared one file. Replacing it by rename gives mine a new file with a
        // count of 1 and leaves the template and project q on the old one with 2. Writing into the
        // existing file would have kept the count at 3 and changed all three texts.
        EXPECT_EQ(fs::hard_link_count(shared), 2u);
        EXPECT_EQ(fs::hard_link_count(mine), 1u);
    }
}

// ---- read_project_file ------------------------------------------------------------------

TEST(ReadProjectFile, ReturnsTheTextAsAJsonString) {
    Workspace ws;
    write_text(ws.project / "src" / "App.jsx", "const t = \"é ✓ 😀\";\n");
    // The expected text is made by dumping the same string as JSON, so quotes and the line break
    // are escaped as in the reply. The path is sent with a backslash, which shows that reading
    // normalises paths as writing does.
    EXPECT_EQ(reply_text(ws.call("read_project_file", {{"projectId", "p"}, {"path", "src\\App.jsx"}})),
              Json("const t = \"é ✓ 😀\";\n").dump());
    write_text(ws.project / "empty.txt", "");
    // An empty file gives an empty JSON string, two quote characters, and not null, so a caller
    // can tell it from a command that returns nothing.
    EXPECT_EQ(reply_text(ws.call("read_project_file", {{"projectId", "p"}, {"path", "empty.txt"}})), "\"\"");
}

// ---- The four file messages, in their display form -----------------------------------------

class FileMessages : public ::testing::Test {
protected:
    void SetUp() override { set_display_home(ws.root.path()); }
    // The display home is set through a free function and so does not end with the fixture.
    // Clearing it keeps later tests from seeing their paths shortened against a folder of this
    // one.
    void TearDown() override { set_display_home({}); }
    Workspace ws;
};

TEST_F(FileMessages, EachShapeShowsThePathFromTheHomeFolder) {
    write_text(ws.project / "notes", "a file where a folder is needed");
    fs::create_directories(ws.project / "folder" / "inside");
    // The length must be given because the text has NUL bytes from its ninth byte on; without it
    // the string would end after 8 bytes. 8 + 4 + 4 + 2 make the 18. The first byte, 0x89, cannot
    // start a UTF-8 character, so reading this as text has to fail.
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF\xFE", 18);
    write_text(ws.project / "public" / "logo.png", png);
    ASSERT_EQ(::mkfifo((ws.project / "pipe").c_str(), 0600), 0);

    // The fixture makes the root the home folder, so the workspace is shown as ~/ws. In these
    // messages the path is followed by a slash for files as well as for folders.
    const std::string p = "~/ws/projects/p/";
    struct Case {
        const char* name;
        const char* command;
        Json args;
        std::string message;
    };
    // The numbers are Linux error codes with the texts of the C library, so the table holds for
    // that platform. In the first row the message names notes/ and not notes/a.js, because the
    // step that fails is making the parent folder.
    const Case cases[] = {
        {"created", "write_project_file", {{"projectId", "p"}, {"path", "notes/a.js"}, {"content", "x"}},
         p + "notes/ could not be created: Not a directory (os error 20)"},
        {"read, missing", "read_project_file", {{"projectId", "p"}, {"path", "src/missing.js"}},
         p + "src/missing.js/ could not be read: No such file or directory (os error 2)"},
        {"read, a picture is not text", "read_project_file", {{"projectId", "p"}, {"path", "public/logo.png"}},
         p + "public/logo.png/ could not be read: Invalid or incomplete multibyte or wide character (os error 84)"},
        {"read, a folder", "read_project_file", {{"projectId", "p"}, {"path", "folder"}},
         p + "folder/ could not be read: Is a directory (os error 21)"},
        // Opening a named pipe for reading would wait for a writer forever.
        {"read, a named pipe", "read_project_file", {{"projectId", "p"}, {"path", "pipe"}},
         p + "pipe/ could not be read: it is not a regular file"},
        {"written", "write_project_file", {{"projectId", "p"}, {"path", "folder"}, {"content", "x"}},
         p + "folder/ could not be written: Is a directory (os error 21)"},
        {"deleted", "delete_project_file", {{"projectId", "p"}, {"path", "folder"}},
         p + "folder/ could not be deleted: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_text(ws.call(c.command, c.args)), CoreError::filesystem(c.message).to_json().dump());
    }
    EXPECT_TRUE(fs::is_directory(ws.project / "folder" / "inside"));  // the failed delete removed nothing

    // A file where the project folder would be is no project; nothing is
    // written in its place.
    write_text(ws.workspace / "projects" / "blocked", "a file");
    // The list of files is empty, so nothing would have been written anyway; the project is looked
    // up even for a batch without work.
    EXPECT_EQ(reply_text(ws.call("write_project_files", {{"projectId", "blocked"}, {"files", Json::array()}})),
              CoreError::not_found("The project \u201Cblocked\u201D does not exist.").to_json().dump());
    EXPECT_EQ(read_text(ws.workspace / "projects" / "blocked"), "a file");
}

// ---- list_project_files ------------------------------------------------------------------

TEST(ListProjectFiles, SkipsGeneratedFoldersAndLocksAndSortsFoldersFirst) {
    Workspace ws;
    const fs::path& p = ws.project;
    // The listing does not need the record; the tree below is of files alone.
    fs::remove(p / "corvane.json");
    // The ignored names count at any depth, not only at the top: src holds a node_modules, a dist
    // and a .DS_Store of its own, and none of them may show among its children.
    for (const char* skipped : {"node_modules/react/index.js", "dist/index.html", ".git/HEAD", "build/x", ".next/x",
                                ".vercel/project.json", ".output/x", "target/x", ".cache/x", "pnpm-lock.yaml",
                                "package-lock.json", "yarn.lock", ".DS_Store", "src/node_modules/x.js",
                                "src/.DS_Store", "src/dist/keep-out.js"})
        write_text(p / skipped, "skip");
    write_text(p / "index.html", "12345");
    write_text(p / "Zeta.jsx", "z");
    write_text(p / "alpha.jsx", "aa");
    write_text(p / "_under.js", "");
    write_text(p / "src" / "App.jsx", "app");
    write_text(p / "Assets" / "logo.svg", "<svg/>");
    fs::create_directories(p / "src" / "empty");
    // The byte 0xFF is not valid UTF-8, which JSON text cannot carry. The listing is expected to
    // show U+FFFD in its place, in the name and in the path alike, instead of failing as a whole.
    write_text(p / ("bad\xFF" "name.txt"), "b");
    // A link to a folder outside is listed as a file of the link's own size
    // and is never followed.
    write_text(ws.root.path() / "outside" / "secret.txt", "secret");
    // The target is relative to the project folder and climbs three levels to the root. Its text
    // has 3 * 3 + 7 = 16 characters, and that is the size expected below, as the size of a link is
    // the length of its target.
    fs::create_directory_symlink("../../../outside", p / "ext");

    auto reply = ws.call("list_project_files", {{"projectId", "p"}});
    // Folders come first, then names are ordered without regard to case, so Zeta.jsx is last and
    // not ahead of alpha.jsx. The place of _under.js fixes the folding to lower case: the
    // underscore is 0x5F, before "a" at 0x61 but after "A" at 0x41. The empty folder keeps an
    // empty children list, while files carry a size instead.
    const Json expected = Json::parse(R"([
        {"name":"Assets","path":"Assets","type":"directory","children":[
            {"name":"logo.svg","path":"Assets/logo.svg","type":"file","size":6}]},
        {"name":"src","path":"src","type":"directory","children":[
            {"name":"empty","path":"src/empty","type":"directory","children":[]},
            {"name":"App.jsx","path":"src/App.jsx","type":"file","size":3}]},
        {"name":"_under.js","path":"_under.js","type":"file","size":0},
        {"name":"alpha.jsx","path":"alpha.jsx","type":"file","size":2},
        {"name":"bad\uFFFDname.txt","path":"bad\uFFFDname.txt","type":"file","size":1},
        {"name":"ext","path":"ext","type":"file","size":16},
        {"name":"index.html","path":"index.html","type":"file","size":5},
        {"name":"Zeta.jsx","path":"Zeta.jsx","type":"file","size":1}
    ])");
    EXPECT_EQ(reply_text(reply), expected.dump());

    EXPECT_EQ(reply_text(ws.call("list_project_files", {{"projectId", "not-there"}})), "[]");
}

// A tree deeper than any path may be (made by hand or by a tool) is listed
// down to the deepest level a path may have, and no further.
TEST(ListProjectFiles, StopsAtTheDeepestLevelAPathMayHave) {
    Workspace ws;
    fs::path deep = ws.project;
    for (int i = 0; i < 80; ++i) deep /= "d";
    write_text(deep / "bottom.js", "x");
    auto listed = list_project_files(ws.workspace, "p");
    ASSERT_TRUE(listed);
    const FileEntry* entry = nullptr;
    // The project also holds its record file, so the first entry of the listing need not be the
    // folder; it is looked up by name. The pointer refers into listed, which has to stay alive for
    // the walk below.
    for (const auto& e : *listed)
        if (e.name == "d") entry = &e;
    size_t levels = 0;
    // Goes down through the first child and counts one level per entry, the first d included. The
    // deepest listed folder has no children although more lie below it on disk, which ends the
    // walk: 64 of the 80 folders are seen.
    for (; entry != nullptr; ++levels) entry = entry->children.empty() ? nullptr : &entry->children[0];
    EXPECT_EQ(levels, 64u);
}

// ---- The command layer ----------------------------------------------------------------------

TEST(FileCommands, ArgumentFailuresArePlainText) {
    Workspace ws;
    struct Case {
        const char* command;
        const char* args;
        std::string text;
    };
    const std::string wpf = "invalid args `files` for command `write_project_files`: ";
    const std::string del = "invalid args `deletions` for command `write_project_files`: ";
    // A problem inside an element is still reported against the top-level key files; only the end
    // of the sentence names the field. A missing top-level key reads "missing required key", a
    // missing field of an element "missing field", and the two must not be mixed up.
    const Case cases[] = {
        {"write_project_files", R"({"projectId":"p"})", wpf + "command write_project_files missing required key files"},
        {"write_project_files", R"({"projectId":"p","files":{}})", wpf + "invalid type: map, expected a sequence"},
        {"write_project_files", R"({"projectId":"p","files":["a.js"]})",
         wpf + "invalid type: string \"a.js\", expected struct FilePayload"},
        {"write_project_files", R"({"projectId":"p","files":[{"content":"x"}]})", wpf + "missing field `path`"},
        {"write_project_files", R"({"projectId":"p","files":[{"path":"a"}]})", wpf + "missing field `content`"},
        {"write_project_files", R"({"projectId":"p","files":[{"path":"a","content":5}]})",
         wpf + "invalid type: integer `5`, expected a string"},
        {"write_project_files", R"({"projectId":"p","files":[],"deletions":"a.js"})",
         del + "invalid type: string \"a.js\", expected a sequence"},
        {"write_project_files", R"({"projectId":"p","files":[],"deletions":[null]})",
         del + "invalid type: null, expected a string"},
        {"read_project_file", R"({"projectId":"p"})",
         "invalid args `path` for command `read_project_file`: command read_project_file missing required key path"},
        {"write_project_file", R"({"projectId":"p","path":"a"})",
         "invalid args `content` for command `write_project_file`: command write_project_file missing required key "
         "content"},
        {"import_project_asset", R"({"projectId":"p","path":"public/a.png"})",
         "invalid args `dataBase64` for command `import_project_asset`: command import_project_asset missing "
         "required key dataBase64"},
        {"list_project_files", R"({"projectId":7})",
         "invalid args `projectId` for command `list_project_files`: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // Argument failures come back as bare text, marked "plain: " in the reply text, and not as
        // the JSON object that validation errors of a running command produce.
        EXPECT_EQ(reply_text(ws.call(c.command, Json::parse(c.args))), "plain: " + c.text);
    }
    // No command ran: the project holds its record alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(ws.project), fs::directory_iterator()), 1);

    // Deletions left out or null mean no deletions.
    for (const char* args : {R"({"projectId":"p","files":[]})", R"({"projectId":"p","files":[],"deletions":null})"})
        EXPECT_EQ(reply_text(ws.call("write_project_files", Json::parse(args))),
                  R"({"written":[],"deleted":[],"skipped":[]})");
}

TEST(FileCommands, EveryCommandAppliesTheProjectIdRules) {
    Workspace ws;
    write_text(ws.workspace / "secret.txt", "outside the projects folder");
    // Holds the arguments of all six commands together, so none of them can fail for a missing key
    // before its id is checked. With the id ".." the project folder would be the workspace itself,
    // and "secret.txt" would name the file written just above.
    const Json base = {{"path", "secret.txt"}, {"content", "x"}, {"files", Json::array()}, {"dataBase64", "iVBORw=="}};
    for (const char* command : {"list_project_files", "read_project_file", "write_project_files", "write_project_file",
                                "delete_project_file", "import_project_asset"}) {
        for (const char* id : {"..", "   "}) {
            SCOPED_TRACE(std::string(command) + " with id \"" + id + "\"");
            Json args = base;
            args["projectId"] = id;
            // The id of three blanks gets the message for a missing id and not the one for bad
            // characters, since it is trimmed to nothing before the characters are judged.
            const std::string message = std::string(id) == ".."
                                            ? "That project id contains characters that are not allowed."
                                            : "A project id is required.";
            EXPECT_EQ(reply_text(ws.call(command, args)), validation(message));
        }
    }
    EXPECT_EQ(read_text(ws.workspace / "secret.txt"), "outside the projects folder");
}

}  // namespace
}  // namespace corvane
