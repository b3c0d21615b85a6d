// Files the core reads whole, replaced by what is no small regular file: a
// named pipe (whose open would block), a link to an endless device, and a
// file far larger than its kind. Each of the three places (the service key,
// a project's metadata, a starter file of the shared template) must answer at
// once, read nothing of the odd file, and keep every other project usable.
#include "base/files.hpp"
#include "projects/projects.hpp"
#include "projects/starter.hpp"
#include "projects/template.hpp"
#include "service_key/api_key.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace corvane;
namespace fs = std::filesystem;
using corvane::test_support::read_text;
using corvane::test_support::write_text;

namespace {

struct SpecialFile {
    std::string name;
    // Puts the odd file at `path`; `regular_size` is the size of a generous
    // regular file of that kind, which an oversized one exceeds.
    std::function<void(const fs::path& path, size_t regular_size)> make;
};

void PrintTo(const SpecialFile& file, std::ostream* os) { *os << file.name; }

void make_fifo(const fs::path& path, size_t) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

void make_zero_link(const fs::path& path, size_t) {
    fs::create_directories(path.parent_path());
    fs::create_symlink("/dev/zero", path);
}

void make_oversized(const fs::path& path, size_t regular_size) {
    fs::create_directories(path.parent_path());
    // A sparse file: its size is what matters, not its blocks.
    write_text(path, "{");
    fs::resize_file(path, regular_size + 1);
}

// Runs `work` on a thread of its own and waits for it, at most a minute: a
// read that blocks or never ends shows as a missing answer rather than as a
// test run that never finishes. The thread is left behind in that case.
template <typename T>
std::optional<T> answered(std::function<T()> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return std::nullopt;
    return future.get();
}

class SpecialFiles : public ::testing::TestWithParam<SpecialFile> {
protected:
    std::shared_ptr<test_support::TempDir> root_ = std::make_shared<test_support::TempDir>("corvane-special");
    fs::path root = root_->path();
};

TEST_P(SpecialFiles, KeyFileMeansNoKey) {
    const fs::path data = root / "data";
    GetParam().make(data / "api-key.json", kMaxKeyFileBytes);
    auto key = answered<std::optional<std::string>>([data, keep = root_] { return load_stored_key(data); });
    ASSERT_TRUE(key.has_value()) << "loading the key did not return";
    EXPECT_FALSE(key->has_value());
}

TEST_P(SpecialFiles, MetadataIsRefusedAndTheOtherProjectsStayListed) {
    std::shared_ptr<AppState> state = test_support::StateBuilder().home(root);
    set_display_home(root);
    const fs::path projects = root / "ws" / "projects";
    write_text(projects / "good" / "corvane.json",
               R"({"id":"good","name":"Good","businessName":"Good","createdAt":"t","updatedAt":"t",)"
               R"("status":"ready","deployment":{"status":"not-deployed"}})");
    GetParam().make(projects / "odd" / "corvane.json", kMaxMetadataBytes);

    auto listed = answered<Result<Json>>([state] { return list_projects(*state); });
    ASSERT_TRUE(listed.has_value()) << "list_projects did not answer";
    ASSERT_TRUE(*listed) << listed->error().message();
    ASSERT_EQ(listed->value().size(), 1u);
    EXPECT_EQ(listed->value()[0]["id"], "good");

    auto odd = answered<Result<Json>>([state] { return get_project(*state, "odd"); });
    ASSERT_TRUE(odd.has_value()) << "get_project did not answer";
    ASSERT_FALSE(*odd);
    EXPECT_EQ(odd->error().kind(), ErrorKind::Filesystem);
    EXPECT_TRUE(odd->error().message().starts_with("~/ws/projects/odd/corvane.json/ could not be read: "))
        << odd->error().message();

    // An update reads the record first, so it fails the same way and writes
    // nothing in the odd file's place.
    auto updated = answered<Result<Json>>([state] { return update_project(*state, "odd", Json{{"status", "x"}}); });
    ASSERT_TRUE(updated.has_value()) << "update_project did not answer";
    EXPECT_FALSE(*updated);
}

TEST_P(SpecialFiles, TemplateStarterFileIsReplacedWithoutBeingRead) {
    const fs::path tpl = root / "templates" / "starter";
    // Dependencies count as installed, so the preparation runs no install.
    fs::create_directories(tpl / "node_modules" / "vite");
    std::string app_content;
    for (const auto& f : starter_files())
        if (f.path == "src/App.jsx") app_content = f.content;
    ASSERT_FALSE(app_content.empty());
    GetParam().make(tpl / "src" / "App.jsx", app_content.size());

    auto prepared = answered<bool>([tpl, keep = root_] {
        std::optional<Result<void>> out;
        boost::asio::io_context io;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await prepare_template_folder(tpl)); },
            boost::asio::detached);
        io.run();
        return out && *out;
    });
    ASSERT_TRUE(prepared.has_value()) << "the template preparation did not return";
    EXPECT_TRUE(*prepared);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tpl / "src" / "App.jsx")));
    EXPECT_EQ(read_text(tpl / "src" / "App.jsx"), app_content);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFiles,
                         ::testing::Values(SpecialFile{"NamedPipe", make_fifo},
                                           SpecialFile{"LinkToDevZero", make_zero_link},
                                           SpecialFile{"Oversized", make_oversized}),
                         [](const auto& info) { return info.param.name; });

// A pipe that found its way into a prepared template is not handed on to new
// projects: creation neither blocks on it nor makes the project carry it.
TEST(SpecialFilesInTemplate, PopulationLeavesPipesOut) {
    test_support::TempDir root("corvane-special");
    const fs::path tpl = root.path() / "tpl", project = root.path() / "project";
    fs::create_directories(tpl / "node_modules" / "vite");
    write_text(tpl / "index.html", "<html></html>");
    make_fifo(tpl / "src" / "pipe", 0);
    fs::create_directories(project);

    auto counts = populate_project(tpl, project);
    ASSERT_TRUE(counts) << counts.error().message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(project / "src" / "pipe")));
    EXPECT_EQ(read_text(project / "index.html"), "<html></html>");
}

// What is stored can always be read back: a record or a key larger than the
// reading limit is refused when written, with a message, and the old file
// stays.
TEST(SpecialFilesLimits, OversizedWritesAreRefusedAndTheOldFileStays) {
    test_support::TempDir root("corvane-special");
    std::shared_ptr<AppState> state = test_support::StateBuilder().home(root.path());
    const fs::path file = root.path() / "ws" / "projects" / "big" / "corvane.json";
    const std::string record =
        R"({"id":"big","name":"Big","businessName":"Big","createdAt":"t","updatedAt":"t",)"
        R"("status":"ready","deployment":{"status":"not-deployed"}})";
    write_text(file, record);

    auto r = update_project(*state, "big", Json{{"business", std::string(kMaxMetadataBytes, 'b')}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Validation);
    EXPECT_NE(r.error().message().find("KiB a project's record may take"), std::string::npos) << r.error().message();
    EXPECT_EQ(read_text(file), record);

    auto key = api_key_set(*state, "eyJhbGciOiJIUzI1NiJ9.e30." + std::string(kMaxKeyFileBytes, 'c'));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().kind(), ErrorKind::Validation);
    EXPECT_FALSE(fs::exists(root.path() / "data" / "api-key.json"));
}

}  // namespace
