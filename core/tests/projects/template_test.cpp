// The shared template with the real toolchain: the first start installs it
// with the real pnpm, a second start installs nothing, and projects share the
// template's files through hard links until a write detaches them.
#include "base/error.hpp"
#include "projects/starter.hpp"
#include "tests/support/process_helpers.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;
using corvane::testing::run_process;
namespace fs = std::filesystem;

namespace {

using corvane::test_support::read_text;

// Two paths on one file system with the same inode number are hard links to a single file, which
// is how these tests tell sharing from copying. lstat looks at the path itself, so a symbolic link
// would show its own inode and not pass for a hard link to its target.
ino_t inode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_ino;
}

// Every test gets a fresh temporary home, so nothing prepared by one test is there for the next.
// Within one test, repeated starts use the same home, and that is how a later run finds the
// template an earlier one left.
class SharedTemplate : public ::testing::Test {
protected:
    // Runs the real binary once as a process of its own, with `input` as its requests, one JSON
    // object per line. `path` becomes the PATH of that process, so a test decides through it which
    // tools can be found.
    corvane::testing::Run start(const std::string& input, const std::string& path) {
        return run_process({CORVANE_BINARY, "--headless"},
                           {"HOME=" + home_, "PATH=" + path, "CORVANE_LOG=corvane_lib=info", "-XDG_DATA_HOME",
                            "-CORVANE_WORKSPACE", "-PNPM_HOME"},
                           input, 600);
    }
    fs::path ws() const { return fs::path(home_) / "Corvane"; }
    // Has to stay above home_, whose initialiser reads it: members are initialised in the order of
    // their declaration.
    corvane::test_support::TempDir home_dir_{"corvane-template"};
    std::string home_ = home_dir_.str();
};

// Both creations go into a single run, so the two projects come from one preparation of the
// template. The tests then look for them in the folders "alpha" and "beta".
const char* kCreateTwo =
    R"({"id":1,"cmd":"create_project","args":{"businessName":"Alpha"}})" "\n"
    R"({"id":2,"cmd":"create_project","args":{"businessName":"Beta"}})" "\n";

TEST_F(SharedTemplate, PreparedOnceWithRealPnpmAndSharedByHardLinks) {
    const std::string path = std::getenv("PATH");
    auto first = start(kCreateTwo, path);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("installing project template dependencies (first run only) in ~/Corvane/templates/starter/"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("project template ready at ~/Corvane/templates/starter/"), std::string::npos) << first.err;
    // Matched only up to the colon, which leaves the rest of that log line free to change.
    EXPECT_NE(first.err.find("project alpha created from the template: "), std::string::npos) << first.err;

    const fs::path tpl = ws() / "templates" / "starter";
    const fs::path alpha = ws() / "projects" / "alpha", beta = ws() / "projects" / "beta";
    ASSERT_TRUE(fs::exists(tpl / "node_modules" / "vite"));
    ASSERT_TRUE(fs::exists(tpl / "pnpm-lock.yaml"));
    for (const auto& f : starter_files()) {
        // Compares inodes and not contents, because a plain copy would have the same contents.
        EXPECT_EQ(inode(alpha / f.path), inode(tpl / f.path)) << f.path;
        EXPECT_EQ(inode(beta / f.path), inode(tpl / f.path)) << f.path;
    }
    EXPECT_EQ(inode(alpha / "pnpm-lock.yaml"), inode(tpl / "pnpm-lock.yaml"));
    // With pnpm the installed packages stay in the template, so a new project starts without
    // node_modules.
    for (const char* absent : {"node_modules", "dist", "package-lock.json"}) {
        EXPECT_FALSE(fs::exists(alpha / absent)) << absent;
    }

    // A write in one project leaves the template and the other project alone.
    const std::string original = read_text(tpl / "src/App.jsx");
    // Before this write one inode carries the file's name in the template, alpha and beta. Writing
    // through it in place would change all three, so the write has to give alpha a file of its
    // own.
    auto write = start(R"({"id":3,"cmd":"write_project_file","args":{"projectId":"alpha","path":"src/App.jsx","content":"export default () => null;\n"}})"
                       "\n",
                       path);
    ASSERT_NE(write.out.find(R"("ok":true)"), std::string::npos) << write.out;
    EXPECT_EQ(read_text(alpha / "src/App.jsx"), "export default () => null;\n");
    EXPECT_EQ(read_text(tpl / "src/App.jsx"), original);
    EXPECT_EQ(read_text(beta / "src/App.jsx"), original);
    EXPECT_NE(inode(alpha / "src/App.jsx"), inode(tpl / "src/App.jsx"));
    EXPECT_EQ(inode(beta / "src/App.jsx"), inode(tpl / "src/App.jsx"));

    // The second start installs nothing: it only resets edited source files
    // of the template and keeps its configuration files.
    {
        // The temporary stream is destroyed at the end of its statement, so the text is flushed
        // and the file closed before the rename. Opening App.jsx itself would have changed beta
        // too, which still shares that inode.
        std::ofstream(tpl / "src/App.jsx.tmp") << "edited";
        fs::rename(tpl / "src/App.jsx.tmp", tpl / "src/App.jsx");  // replaced, so the projects keep theirs
        // The added space changes the bytes but leaves the JSON valid, so the edit can be
        // recognised without altering what the file says.
        std::ofstream(tpl / "package.json.tmp") << read_text(tpl / "package.json") << " ";
        fs::rename(tpl / "package.json.tmp", tpl / "package.json");
    }
    // Read before the second start, so it holds what that start must leave untouched.
    const std::string edited_package = read_text(tpl / "package.json");
    // A creation waits for the preparation, so the run lasts until it ends.
    auto second = start(R"({"id":4,"cmd":"create_project","args":{"businessName":"Gamma"}})" "\n", path);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.find("installing project template"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("project template ready at"), std::string::npos) << second.err;
    // The two edited files end differently: the source file is back to its starter text, while
    // package.json keeps the added space.
    EXPECT_EQ(read_text(tpl / "src/App.jsx"), original);
    EXPECT_EQ(read_text(tpl / "package.json"), edited_package);
}

// A failed preparation must not fail the start or the creations: the run still exits with 0 and
// both requests are served from the built-in starter files.
TEST_F(SharedTemplate, WithoutAPackageManagerProjectsGetTheStarterFiles) {
    // Nothing creates this folder, so a search along PATH finds no package manager.
    auto run = start(kCreateTwo, home_ + "/no-tools");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("The shared project template could not be prepared (The app cannot find pnpm. Install "
                           "Node.js (which bundles npm) and restart the app, or start the app from a terminal where "
                           "pnpm is installed.). Each project will install its own dependencies instead, which is "
                           "slower."),
              std::string::npos)
        << run.err;
    // The count of 9 is written out in the expected text, so this line must follow when a starter
    // file is added or removed.
    EXPECT_NE(run.err.find("project alpha created from its own starter files (9 starter files); the template was not "
                           "ready, so this project installs its own dependencies"),
              std::string::npos)
        << run.err;
    for (const auto& f : starter_files()) EXPECT_EQ(read_text(ws() / "projects" / "beta" / f.path), f.content) << f.path;
    EXPECT_FALSE(fs::exists(ws() / "templates" / "starter" / "node_modules"));
}

}  // namespace
