// The history of a project on real repositories in temporary folders: what
// a version holds and says, restores through the whole-file replace, old
// projects, damaged repositories, and that plain git reads the same history.
#include "history/history.hpp"
#include "projects/site_files.hpp"
#include "base/files.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace corvane {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

// What a command line printed, for reading the repository with plain git.
std::string run_text(const std::string& command) {
    // The exit status is not looked at: a command that fails shows itself through its error text,
    // which is merged into the result and breaks the comparison. In a chain such as "a && b" the
    // appended redirection belongs to the last command, so the error output of the first one is
    // not part of the returned text.
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Returns a set, so a comparison does not depend on the order in which a version lists its files.
std::set<std::string> paths_of(const history::Version& v) {
    std::set<std::string> out;
    for (const auto& f : v.files) out.insert(f.path);
    return out;
}

// Gives each test its own project in a temporary folder, with a history started but no version in
// it yet. The first version a test records therefore also takes in the files written by SetUp, as
// far as they are not left out.
class ProjectHistory : public ::testing::Test {
protected:
    void SetUp() override {
        set_display_home(root_.path());
        write_text(project_ / ".gitignore", "node_modules\ndist\n.vercel\n");
        write_text(project_ / "corvane.json", "{}");
        write_text(project_ / "src/App.jsx", "line 1\nline 2\nline 3\n");
        // Starting the history records nothing by itself: the first test below counts exactly as
        // many versions as it recorded. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(history::start_history(project_));
    }

    // Records the present state and insists that a new version came of it, so a caller has to
    // change a recorded file first. Tests that expect a refusal, or no new version, call
    // record_version directly instead.
    history::Version record(const std::string& message, const std::string& kind = "chat") {
        auto r = history::record_version(project_, {.message = message, .kind = kind});
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        EXPECT_TRUE(r->recorded) << message;
        return *r->version;
    }
    // The list comes newest first, so index 0 is the last version recorded. A failed read is
    // reported and gives an empty list, on which the caller's size check then fails too. The
    // default limit of 100 is well above what the tests here record.
    std::vector<history::Version> versions(size_t limit = 100) {
        auto r = history::list_versions(project_, limit, std::nullopt);
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : std::vector<history::Version>{};
    }

    // Has to stay declared before project_, which is built from its path: members are initialised
    // in the order of their declaration.
    TempDir root_{"corvane-history"};
    fs::path project_ = root_.path() / "p";
};

TEST_F(ProjectHistory, EveryKindOfChangeRecordsOneVersionWithItsMessage) {
    struct Case {
        const char* kind;
        const char* message;
        std::function<void(const fs::path&)> change;
    };
    // The cases run in this order on one project and build on each other: the repair overwrites
    // the Hero.jsx that the generation wrote, and the rebuild deletes it. Moving a case also moves
    // the list indexes checked below. The picture's text is given its length of 7 because it holds
    // a zero byte, at which a string built from the bare literal would end.
    const std::vector<Case> cases = {
        {"generation", "Generated for Boulangerie Zitouna \u2014 Modern",
         [](const fs::path& p) { write_text(p / "src/Hero.jsx", "hero\n"); }},
        {"chat", "make the title red", [](const fs::path& p) { write_text(p / "src/App.jsx", "line 1\nred\nline 3\n"); }},
        {"repair", "Repaired the build (attempt 2)", [](const fs::path& p) { write_text(p / "src/Hero.jsx", "hero 2\n"); }},
        {"save", "Saved src/App.jsx", [](const fs::path& p) { write_text(p / "src/App.jsx", "saved\n"); }},
        {"picture", "Added the picture public/uploads/logo.png",
         [](const fs::path& p) { write_text(p / "public/uploads/logo.png", std::string("\x89PNG\0\x01\x02", 7)); }},
        {"rebuild", "Rebuilt the page from scratch", [](const fs::path& p) { fs::remove(p / "src/Hero.jsx"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        c.change(project_);
        const auto v = record(c.message, c.kind);
        EXPECT_EQ(v.message, c.message);
        EXPECT_EQ(v.kind, c.kind);
        // Nothing changed since: no second version.
        auto again = history::record_version(project_, {.message = "again", .kind = c.kind});
        ASSERT_TRUE(again);
        // With unchanged files the call still succeeds. It says that nothing was recorded and
        // hands back the newest version, so its id is the one just made and not an empty one.
        EXPECT_FALSE(again->recorded);
        EXPECT_EQ(again->version->id, v.id);
    }
    const auto list = versions();
    ASSERT_EQ(list.size(), cases.size());
    // The list runs backwards against the cases: with six of them, case 0 is list[5] and case 5 is
    // list[0].
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(list[cases.size() - 1 - i].message, cases[i].message);
    // Each version names its files and counts its lines.
    EXPECT_EQ(list[4].files.size(), 1u);
    EXPECT_EQ(list[4].files[0].path, "src/App.jsx");
    EXPECT_EQ(list[4].added, 1u);
    EXPECT_EQ(list[4].removed, 1u);
    // list[1] is case 4, the picture, and list[0] is case 5, which removed Hero.jsx. A deleted
    // file is still listed among the files of its version.
    EXPECT_TRUE(list[1].files[0].binary);
    EXPECT_EQ(list[0].files[0].status, "deleted");
    // Plain git reads the same history, sentences first and trailers after.
    const std::string log = run_text("git -C '" + project_.string() + "' log --format=%s");
    // The format %s prints just the subject line of each commit, newest first, so a trailer that
    // slipped into the subject would show up here.
    EXPECT_EQ(log,
              "Rebuilt the page from scratch\nAdded the picture public/uploads/logo.png\nSaved src/App.jsx\n"
              "Repaired the build (attempt 2)\nmake the title red\nGenerated for Boulangerie Zitouna \u2014 Modern\n");
    // The format %B prints the whole commit message. The kind is kept in the commit itself as a
    // trailer, so it can be read without any record beside the repository.
    EXPECT_NE(run_text("git -C '" + project_.string() + "' log -1 --format=%B").find("Corvane-Kind: rebuild"),
              std::string::npos);
}

TEST_F(ProjectHistory, LeavesOutWhatInstallsBuildsAndTheRecordMake) {
    write_text(project_ / "node_modules/react/index.js", "x");
    write_text(project_ / "dist/index.html", "x");
    write_text(project_ / ".vercel/project.json", "{}");
    write_text(project_ / ".corvane-tmp-123-abc", "half");
    // A project whose own .gitignore is gone still keeps these out.
    fs::remove(project_ / ".gitignore");
    // The same folder name deeper in the tree, so a rule that holds just at the project's root is
    // not enough.
    write_text(project_ / "sub/node_modules/x.js", "x");
    const auto v = record("first", "generation");
    // The .gitignore was deleted before any version held it, so it does not appear as a deleted
    // file either.
    EXPECT_EQ(paths_of(v), (std::set<std::string>{"src/App.jsx"}));
    write_text(project_ / "corvane.json", R"({"status":"ready"})");
    auto r = history::record_version(project_, {.message = "status only", .kind = "other"});
    ASSERT_TRUE(r);
    // A change in corvane.json alone leaves the recorded files as they were, so there is nothing
    // to make a version of.
    EXPECT_FALSE(r->recorded);
}

TEST_F(ProjectHistory, RestoreReplacesWholeFilesAndLeavesAHardLinkedTemplateFileAlone) {
    // A project file shared with the template by a hard link, as a new
    // project's files are.
    const fs::path template_file = root_.path() / "template/src/main.jsx";
    write_text(template_file, "template text\n");
    // Both names now lead to one inode. Writing into the file in place through the project's name
    // would change the template's text as well, and this is what the test guards against.
    fs::create_hard_link(template_file, project_ / "src/main.jsx");
    const auto generated = record("Generated for Zitouna", "generation");

    write_text(project_ / "src/App.jsx", "changed\n");
    write_text(project_ / "src/New.jsx", "new\n");
    // Removes just the project's name. The inode lives on under the template's name, so the
    // restore has to write this file anew from the history.
    fs::remove(project_ / "src/main.jsx");
    record("a chat change", "chat");
    // Left unrecorded on purpose: the restore below deletes this file, and its text would be lost
    // if the restore did not record it first.
    write_text(project_ / "src/Later.jsx", "not yet recorded\n");

    // The two empty values are the message and the id of the version being undone. Without them
    // the restore writes its own message and gets the kind "restore".
    auto restored = history::restore_version(project_, generated.id, std::nullopt, std::nullopt);
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_EQ(restored->kind, "restore");
    EXPECT_TRUE(restored->message.starts_with("Restored the version of ")) << restored->message;
    EXPECT_EQ(read_text(project_ / "src/App.jsx"), "line 1\nline 2\nline 3\n");
    EXPECT_EQ(read_text(project_ / "src/main.jsx"), "template text\n");
    EXPECT_FALSE(fs::exists(project_ / "src/New.jsx"));
    EXPECT_FALSE(fs::exists(project_ / "src/Later.jsx"));
    EXPECT_EQ(read_text(template_file), "template text\n");

    // The unrecorded file was kept as a version before the restore.
    const auto list = versions();
    // The four are the generated version, the chat change, the version kept before the restore and
    // the restore itself. Newest first, the kept one is list[1].
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].message, "Kept the changes made before a restore");
    EXPECT_EQ(paths_of(list[1]), (std::set<std::string>{"src/Later.jsx"}));

    // A project file that is the template's inode (as every file of a new
    // project is) gets its old text back under a new inode: the template
    // keeps its text and loses the project's link.
    fs::remove(project_ / "src/App.jsx");
    fs::create_hard_link(template_file, project_ / "src/App.jsx");
    const auto linked = record("App shared with the template", "chat");
    // Two names share the inode at this point, the template's and src/App.jsx, because main.jsx
    // was removed above and written again as a file of its own. The link count is 2 here and has
    // to be 1 after the restore.
    struct stat before{};
    ASSERT_EQ(stat(template_file.c_str(), &before), 0);
    auto back = history::restore_version(project_, generated.id, std::string("Put back the page"), linked.id);
    ASSERT_TRUE(back) << back.error().message();
    // Naming the version that is undone is what turns the kind from "restore" into "undo". The id
    // is kept with the new version and can be read back from it.
    EXPECT_EQ(back->kind, "undo");
    EXPECT_EQ(back->undoes, linked.id);
    EXPECT_EQ(read_text(template_file), "template text\n");
    EXPECT_EQ(read_text(project_ / "src/App.jsx"), "line 1\nline 2\nline 3\n");
    struct stat after{};
    ASSERT_EQ(stat(template_file.c_str(), &after), 0);
    // Equal texts alone would not show how the file was written. A write in place would leave the
    // link count at 2, while a new file put under the project's name takes one link away from the
    // template.
    EXPECT_EQ(after.st_nlink, before.st_nlink - 1) << "the project's name was moved to a new inode";
}

// record_version makes no version when nothing changed, but a restore does so all the same. The
// new version has no files to show, yet it carries the id of the undone version, which would
// otherwise be noted nowhere.
TEST_F(ProjectHistory, RestoringTheSameFilesStillRecordsSoAnUndoIsNeverOfferedTwice) {
    const auto v = record("one", "chat");
    auto again = history::restore_version(project_, v.id, std::nullopt, v.id);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->files.empty());
    EXPECT_EQ(versions().size(), 2u);
}

TEST_F(ProjectHistory, DiffCarriesBothSidesOfEachFile) {
    // Takes in the files from SetUp first, so that the next version holds exactly the three files
    // written below.
    record("first", "generation");
    std::string big;
    // Makes 2000 lines, each ended by a newline, about 19 KB of text. The count of added lines
    // must come out as exactly 2000, with no extra one for the end of the file.
    for (int i = 0; i < 2000; ++i) big += "line " + std::to_string(i) + "\n";
    write_text(project_ / "src/App.jsx", "line 1\nline two\nline 3\n");
    write_text(project_ / "src/Big.jsx", big);
    write_text(project_ / "logo.png", std::string("\x89PNG\0\0", 6));
    const auto v = record("change", "chat");
    auto diff = history::version_diff(project_, v.id);
    ASSERT_TRUE(diff) << diff.error().message();
    ASSERT_EQ(diff->size(), 3u);
    // Looked up by path so that the checks do not rest on the order of the diff. The size is
    // checked before this because operator[] would quietly make an empty entry for a missing path.
    std::map<std::string, history::FileDiff> by_path;
    for (auto& f : *diff) by_path[f.path] = f;
    EXPECT_EQ(by_path["src/App.jsx"].before, "line 1\nline 2\nline 3\n");
    EXPECT_EQ(by_path["src/App.jsx"].after, "line 1\nline two\nline 3\n");
    EXPECT_EQ(by_path["src/Big.jsx"].status, "added");
    // A side that does not exist has no value at all, which keeps a new file apart from one that
    // was empty before.
    EXPECT_FALSE(by_path["src/Big.jsx"].before.has_value());
    EXPECT_EQ(by_path["src/Big.jsx"].added, 2000u);
    EXPECT_TRUE(by_path["logo.png"].binary);
    // The picture does exist after the change, but a binary file is marked as such and carries no
    // text.
    EXPECT_FALSE(by_path["logo.png"].after.has_value());
}

TEST_F(ProjectHistory, PagesThroughALongHistoryAndRefusesUnknownVersions) {
    std::vector<std::string> ids;
    // Each round writes another number, so each one gives a version. The ids are gathered oldest
    // first, the reverse of the order in which list_versions returns them.
    for (int i = 0; i < 12; ++i) {
        write_text(project_ / "n.txt", std::to_string(i));
        ids.push_back(record("change " + std::to_string(i)).id);
    }
    auto first = history::list_versions(project_, 5, std::nullopt);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 5u);
    EXPECT_EQ(first->front().id, ids[11]);
    // The id passed on is the last one already seen, and the next page starts after it. The first
    // page holds ids[11] down to ids[7], so the second begins at ids[6], whose parent is ids[5].
    auto next = history::list_versions(project_, 5, first->back().id);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->front().id, ids[6]);
    EXPECT_EQ(next->front().parent, ids[5]);

    struct Bad {
        const char* name;
        std::string id;
        ErrorKind kind;
    };
    // The form of an id is checked before it is looked up: a wrong length or a character that is
    // not hexadecimal is a validation error, while 40 hexadecimal digits that name no version are
    // reported as not found. Diff and restore have to agree on this.
    for (const Bad& bad : {Bad{"short", "abc", ErrorKind::Validation},
                           Bad{"not hex", std::string(40, 'z'), ErrorKind::Validation},
                           Bad{"unknown", std::string(40, 'a'), ErrorKind::NotFound}}) {
        SCOPED_TRACE(bad.name);
        auto d = history::version_diff(project_, bad.id);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind(), bad.kind);
        auto r = history::restore_version(project_, bad.id, std::nullopt, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), bad.kind);
    }
    // A message of nothing but spaces and line breaks counts as no message.
    auto no_message = history::record_version(project_, {.message = "  \n", .kind = "chat"});
    ASSERT_FALSE(no_message);
    EXPECT_EQ(no_message.error().message(), "A version needs a message.");
    auto odd_kind = history::record_version(project_, {.message = "x", .kind = "merge"});
    ASSERT_FALSE(odd_kind);
    EXPECT_EQ(odd_kind.error().kind(), ErrorKind::Validation);
}

TEST_F(ProjectHistory, TheUsersOwnGitIdentityIsTheAuthor) {
    // Set after the history was started, so the identity has to be read from the repository's
    // configuration when a version is recorded, not once at the start.
    run_text("git -C '" + project_.string() + "' config user.name 'Amal Haddad'");
    run_text("git -C '" + project_.string() + "' config user.email amal@example.com");
    EXPECT_EQ(record("mine").author, "Amal Haddad");
}

// A version recorded from the files whose sizes and times moved holds the
// same tree as a scan of the whole folder by git itself (in a fresh copy),
// whatever changed the files and however git was used in the folder (its
// status refreshes the index, a commit moves HEAD): git status stays clean,
// and only files staged by hand or a file become a folder need the full
// scan again.
TEST_F(ProjectHistory, RecordingTheMovedFilesOnlyHoldsWhatAFullScanHolds) {
    const std::string git = "git -C '" + project_.string() + "' ";
    write_text(project_ / "src/components/Hero.jsx", "hero\n");
    write_text(project_ / "src/components/Footer.jsx", "footer\n");
    // The only file in its folder, and that folder the only one in public, so that deleting it in
    // a later step leaves two empty levels. Git keeps no empty folders, so both must vanish from
    // the recorded tree.
    write_text(project_ / "public/only/one.txt", "one\n");
    write_text(project_ / "PROJECT.md", "notes\n");
    record("Generated", "generation");

    // What git records scanning a copy of the folder with the same rules.
    const auto scanned_tree = [&] {
        // Each call works in a new folder that is removed again on return, so no index or object
        // from an earlier step can be reused.
        TempDir copy_root("corvane-history-scan");
        const fs::path copy = copy_root.path() / "c";
        fs::create_directories(copy);
        // The .git folder stays behind. With it the copy would bring the very index that is under
        // test, and git would not have to scan from nothing.
        for (const auto& entry : fs::directory_iterator(project_))
            if (entry.path().filename() != ".git")
                fs::copy(entry.path(), copy / entry.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        run_text("git init -q '" + copy.string() + "'");
        // Has to follow git init, which makes the .git folder and may put its own exclude file
        // there. The rules in this file leave out what .gitignore does not name, such as
        // corvane.json. Without them the copy's tree would hold more files than the recorded one.
        fs::copy_file(project_ / ".git/info/exclude", copy / ".git/info/exclude", fs::copy_options::overwrite_existing);
        // A tree id follows from names, modes and contents alone, not from times or commits, so
        // ids from two separate repositories can be compared.
        return run_text("git -C '" + copy.string() + "' add -A && git -C '" + copy.string() + "' write-tree");
    };

    struct Step {
        const char* what;
        std::function<void()> change;
        bool full_scan;
    };
    // The steps share one project and one history, so each starts from what the step before it
    // left, and their order matters. The executable step changes neither text nor size, so it is
    // seen just by the file's mode, which is part of a git tree.
    const std::vector<Step> steps = {
        {"a chat change of two files, one in a new folder",
         [&] {
             // This text is 10 bytes long, as is the "hero, RED" line of the next step. Size
             // cannot tell the two apart, and when both writes fall within one tick of the clock
             // the time cannot either.
             write_text(project_ / "src/components/Hero.jsx", "hero, red\n");
             write_text(project_ / "src/pages/menu/Menu.jsx", "menu\n");
         },
         false},
        {"a file changed again at once with the same size (racily clean)",
         [&] { write_text(project_ / "src/components/Hero.jsx", "hero, RED\n"); }, false},
        {"deletions, one emptying its folder",
         [&] {
             fs::remove(project_ / "src/components/Footer.jsx");
             fs::remove(project_ / "public/only/one.txt");
         },
         false},
        {"what installs, builds and deploys make, next to a new page",
         [&] {
             // Of the files written in this step About.jsx alone may reach the tree. The step must
             // still get by without a full scan although whole ignored folders have appeared.
             write_text(project_ / "node_modules/react/index.js", "x");
             write_text(project_ / "dist/index.html", "x");
             write_text(project_ / ".vercel/project.json", "{}");
             write_text(project_ / "src/node_modules/x.js", "x");
             write_text(project_ / "corvane.json", R"({"status":"building"})");
             write_text(project_ / "src/About.jsx", "about\n");
         },
         false},
        {"a file made executable", [&] { fs::permissions(project_ / "PROJECT.md", fs::perms::owner_exec, fs::perm_options::add); },
         false},
        {"a file become a folder",
         [&] {
             // The file has to go first, since a folder cannot take a name that is in use. An
             // index cannot hold both src/About.jsx and a path below it, so the old entry has to
             // leave before the new one can enter.
             fs::remove(project_ / "src/About.jsx");
             write_text(project_ / "src/About.jsx/index.jsx", "about\n");
         },
         true},
        {"a commit made with git in the folder, then a change",
         [&] {
             write_text(project_ / "by-hand.txt", "mine\n");
             // The identity given with -c holds for this one commit and leaves the repository's
             // configuration alone. The commit moves HEAD without the history code taking part,
             // and the next version has to be built on top of it.
             run_text(git + "add by-hand.txt && " + git + "-c user.name=U -c user.email=u@x commit -q -m mine");
             write_text(project_ / "src/App.jsx", "after the commit\n");
         },
         false},
        {"the next change after it", [&] { write_text(project_ / "src/App.jsx", "and again\n"); }, false},
        {"a file staged with git but not committed",
         [&] {
             write_text(project_ / "staged.txt", "staged\n");
             // The index now has an entry that the newest commit lacks, which the history code did
             // not put there. This is the second case in which a full scan is expected.
             run_text(git + "add staged.txt");
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto r = history::record_version(project_, {.message = step.what, .kind = "chat"});
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_TRUE(r->recorded);
        EXPECT_EQ(r->full_scan, step.full_scan);
        // The quotes keep the shell from touching the braces. Both sides end with the newline that
        // git prints, so they can be compared as they are.
        EXPECT_EQ(run_text(git + "rev-parse 'HEAD^{tree}'"), scanned_tree());
        // Empty output means that the newest commit, the index and the folder agree and that no
        // file is left untracked. An error message from git would fail the check too.
        EXPECT_EQ(run_text(git + "status --porcelain"), "");
    }
    const std::string files = run_text(git + "ls-tree -r --name-only HEAD");
    EXPECT_EQ(files.find("node_modules"), std::string::npos) << files;
    EXPECT_EQ(files.find("dist/"), std::string::npos) << files;
    EXPECT_EQ(files.find(".vercel"), std::string::npos) << files;
    EXPECT_NE(files.find("src/About.jsx/index.jsx"), std::string::npos) << files;
    // The history reads the same in git, one version per step.
    EXPECT_EQ(versions().size(), steps.size() + 2);  // with the generation and the commit made by hand
}

TEST(ProjectHistoryOfOldProjects, AProjectWithoutARepositoryGetsItsFilesAsTheFirstVersionWhenOpened) {
    TempDir root("corvane-history-old");
    const fs::path project = root.path() / "p";
    write_text(project / "index.html", "<html></html>\n");
    write_text(project / "src/App.jsx", "app\n");
    // No history was started for this folder: the call that lists the versions also makes the
    // repository and records the files it finds, under the kind "first". Asking again must not add
    // another version.
    auto list = history::list_versions(project, 50, std::nullopt);
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].kind, "first");
    EXPECT_EQ(paths_of((*list)[0]), (std::set<std::string>{"index.html", "src/App.jsx"}));
    // Opened again: still the one version.
    auto again = history::list_versions(project, 50, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 1u);
}

// A repository damaged from outside is reported, with the cause, by the
// history commands alone; the project's other commands go on working.
TEST(ProjectHistoryCommands, ADamagedRepositoryIsReportedAndTheOtherCommandsStillWork) {
    Workspace ws;
    write_text(ws.project / "src/App.jsx", "app\n");
    auto recorded = ws.call("record_version", {{"projectId", "p"}, {"message", "Saved src/App.jsx"}, {"kind", "save"}});
    ASSERT_TRUE(std::holds_alternative<Json>(recorded)) << reply_text(recorded);
    // The objects the newest version needs are gone.
    fs::remove_all(ws.project / ".git/objects");
    // The empty folder is put back because git does not take a .git folder without objects for a
    // repository. The case meant here is a repository that is there but cannot be read, not a
    // project that has none and would get a new one.
    fs::create_directories(ws.project / ".git/objects");

    auto listed = ws.call("list_versions", {{"projectId", "p"}});
    ASSERT_TRUE(std::holds_alternative<CoreError>(listed)) << reply_text(listed);
    const std::string message = std::get<CoreError>(listed).message();
    EXPECT_TRUE(message.starts_with("The history of this project could not be read: ")) << message;
    // The message has to be longer than its fixed beginning, so that the cause follows it.
    EXPECT_GT(message.size(), std::string("The history of this project could not be read: ").size());

    auto saved = ws.call("write_project_file", {{"projectId", "p"}, {"path", "src/App.jsx"}, {"content", "still\n"}});
    // Replies are compared as JSON text: a write answers null, and the text read back appears in
    // quotes with its newline escaped.
    EXPECT_EQ(reply_text(saved), "null");
    auto read = ws.call("read_project_file", {{"projectId", "p"}, {"path", "src/App.jsx"}});
    EXPECT_EQ(reply_text(read), "\"still\\n\"");
    auto project = ws.call("get_project", {{"projectId", "p"}});
    EXPECT_TRUE(std::holds_alternative<Json>(project)) << reply_text(project);
    auto record_again = ws.call("record_version", {{"projectId", "p"}, {"message", "Saved src/App.jsx"}});
    ASSERT_TRUE(std::holds_alternative<CoreError>(record_again));
    EXPECT_TRUE(std::get<CoreError>(record_again).message().starts_with("The version could not be recorded: "));
}

// A build asked to record the change it builds has recorded it by the time
// it answers, whether the build itself went well or not (here it cannot
// start: nothing is installed); a version request without a message is
// refused before anything runs.
TEST(ProjectHistoryCommands, ABuildRecordsTheChangeItBuildsBeforeItAnswers) {
    Workspace ws;
    write_text(ws.project / ".gitignore", "node_modules\ndist\n.vercel\n");
    write_text(ws.project / "src/App.jsx", "one\n");
    // This is the first version, so the one recorded by the build below is the second.
    ASSERT_TRUE(std::holds_alternative<Json>(
        ws.call("record_version", {{"projectId", "p"}, {"message", "Generated"}, {"kind", "generation"}})));
    write_text(ws.project / "src/App.jsx", "two\n");

    auto refused = ws.call("build_project", {{"projectId", "p"}, {"version", {{"kind", "chat"}}}});
    ASSERT_TRUE(std::holds_alternative<PlainFailure>(refused)) << reply_text(refused);
    EXPECT_NE(std::get<PlainFailure>(refused).text.find("a version needs a message"), std::string::npos);

    auto built = ws.call("build_project",
                         {{"projectId", "p"}, {"version", {{"message", "make it two"}, {"kind", "chat"}}}});
    // The build stops because nothing is installed, and yet its version is found in the list that
    // follows. The recording therefore cannot depend on the outcome of the build.
    EXPECT_NE(reply_text(built).find("Dependencies are not installed"), std::string::npos) << reply_text(built);
    auto listed = ws.call("list_versions", {{"projectId", "p"}});
    ASSERT_TRUE(std::holds_alternative<Json>(listed)) << reply_text(listed);
    const Json versions = std::get<Json>(listed);
    // Two versions, not three: the refused request above left nothing behind in the history.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["message"], "make it two");
    EXPECT_EQ(versions[0]["kind"], "chat");
    EXPECT_EQ(versions[0]["files"][0]["path"], "src/App.jsx");
    EXPECT_EQ(run_text("git -C '" + ws.project.string() + "' status --porcelain"), "");
}

TEST(ProjectHistoryCommands, RecordListDiffAndRestoreThroughTheTable) {
    Workspace ws;
    write_text(ws.project / "src/App.jsx", "one\n");
    auto first = ws.call("record_version", {{"projectId", "p"}, {"message", "Generated"}, {"kind", "generation"}});
    ASSERT_TRUE(std::holds_alternative<Json>(first)) << reply_text(first);
    const std::string first_id = std::get<Json>(first)["version"]["id"];
    write_text(ws.project / "src/App.jsx", "two\n");
    auto second = ws.call("record_version", {{"projectId", "p"}, {"message", "make it two"}, {"kind", "chat"}});
    ASSERT_TRUE(std::holds_alternative<Json>(second)) << reply_text(second);
    const std::string second_id = std::get<Json>(second)["version"]["id"];

    // With two versions recorded, a limit of 1 has to give the newer one.
    auto listed = ws.call("list_versions", {{"projectId", "p"}, {"limit", 1u}});
    ASSERT_TRUE(std::holds_alternative<Json>(listed)) << reply_text(listed);
    const Json list = std::get<Json>(listed);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["message"], "make it two");
    EXPECT_EQ(list[0]["files"][0]["path"], "src/App.jsx");

    auto diffed = ws.call("get_version_diff", {{"projectId", "p"}, {"versionId", second_id}});
    ASSERT_TRUE(std::holds_alternative<Json>(diffed)) << reply_text(diffed);
    const Json diff = std::get<Json>(diffed);
    EXPECT_EQ(diff[0]["before"], "one\n");
    EXPECT_EQ(diff[0]["after"], "two\n");

    // Goes back to the first version while naming the second as the one undone, so the reply has
    // the kind "undo" and App.jsx holds "one" again.
    auto restored = ws.call("restore_version", {{"projectId", "p"}, {"versionId", first_id}, {"undoes", second_id},
                                                {"message", "Put back your page as it was before \u201Cmake it two\u201D."}});
    ASSERT_TRUE(std::holds_alternative<Json>(restored)) << reply_text(restored);
    EXPECT_EQ(std::get<Json>(restored)["kind"], "undo");
    EXPECT_EQ(read_text(ws.project / "src/App.jsx"), "one\n");

    auto missing = ws.call("list_versions", {{"projectId", "nope"}});
    ASSERT_TRUE(std::holds_alternative<CoreError>(missing));
    EXPECT_EQ(std::get<CoreError>(missing).kind(), ErrorKind::NotFound);
}

// A version from before the first deploy has no canonical address in
// Corvane's head region. Restored after the deploy, it comes back with
// today's region (canonical address and sitemap) inside the restored
// version, so the build's own re-application finds nothing left to write
// and nothing is left unrecorded.
TEST(ProjectHistoryCommands, ARestoreOlderThanADeployKeepsTodaysSiteFilesInTheRestoredVersion) {
    Workspace ws;
    write_text(ws.project / "index.html",
               "<!doctype html>\n<html lang=\"en\">\n  <head><meta charset=\"UTF-8\" /></head>\n  <body></body>\n</html>\n");
    write_text(ws.project / "src/App.jsx", "one\n");
    const Json record = {{"name", "Nour Bakery"}, {"category", "Bakery"}, {"phone", "+216 71 000 002"}};
    auto given = ws.call("update_project", {{"projectId", "p"}, {"patch", {{"business", record}}}});
    ASSERT_TRUE(std::holds_alternative<Json>(given)) << reply_text(given);
    auto first = ws.call("record_version", {{"projectId", "p"}, {"message", "Generated"}, {"kind", "generation"}});
    ASSERT_TRUE(std::holds_alternative<Json>(first)) << reply_text(first);
    const std::string first_id = std::get<Json>(first)["version"]["id"];
    // The business facts are known by now but no live address is, so the version just recorded has
    // no canonical link to bring back later.
    EXPECT_EQ(read_text(ws.project / "index.html").find("rel=\"canonical\""), std::string::npos);

    // The deploy brings the live address; the next change carries it.
    auto deployed = ws.call("update_project", {{"projectId", "p"},
                                               {"patch", {{"deployment", {{"status", "deployed"}, {"url", "https://nour.example.app"}}}}}});
    ASSERT_TRUE(std::holds_alternative<Json>(deployed)) << reply_text(deployed);
    auto saved = ws.call("write_project_file", {{"projectId", "p"}, {"path", "src/App.jsx"}, {"content", "two\n"}});
    ASSERT_EQ(reply_text(saved), "null");
    auto second = ws.call("record_version", {{"projectId", "p"}, {"message", "make it two"}, {"kind", "chat"}});
    ASSERT_TRUE(std::holds_alternative<Json>(second)) << reply_text(second);
    // Kept whole as the measure for what follows: the restore and the build's refresh must both
    // leave index.html exactly like this, byte for byte.
    const std::string with_address = read_text(ws.project / "index.html");
    ASSERT_NE(with_address.find("<link rel=\"canonical\" href=\"https://nour.example.app/\" />"), std::string::npos);
    ASSERT_TRUE(fs::exists(ws.project / "public/sitemap.xml"));

    auto restored = ws.call("restore_version", {{"projectId", "p"}, {"versionId", first_id}});
    ASSERT_TRUE(std::holds_alternative<Json>(restored)) << reply_text(restored);
    EXPECT_EQ(read_text(ws.project / "src/App.jsx"), "one\n");
    // The restored version is thus not a plain copy of the old one: App.jsx has its old text,
    // while index.html has the head region of today.
    EXPECT_EQ(read_text(ws.project / "index.html"), with_address);
    EXPECT_TRUE(fs::exists(ws.project / "public/sitemap.xml"));

    // What the build does first: nothing changes, and nothing is left to record.
    refresh_site_files(*ws.state, "p");
    EXPECT_EQ(read_text(ws.project / "index.html"), with_address);
    auto after = ws.call("record_version", {{"projectId", "p"}, {"message", "after the build"}, {"kind", "other"}});
    ASSERT_TRUE(std::holds_alternative<Json>(after)) << reply_text(after);
    // Had the restore put the region in after recording its version, or the refresh written
    // anything new, this call would have found a change to record.
    EXPECT_EQ(std::get<Json>(after)["recorded"], false) << reply_text(after);
}

}  // namespace
}  // namespace corvane
