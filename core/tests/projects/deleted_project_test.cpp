// Writes that arrive after a project was deleted (a reply still on its way, a
// message saved late) must not bring the project back in any form: no hidden
// folder that takes its id, no messages that reappear in the next project of
// the same name.
#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "projects/picture_import.hpp"
#include "projects/project_files.hpp"
#include "projects/projects.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <thread>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class DeletedProject : public ::testing::Test {
protected:
    void SetUp() override { set_display_home(root.path()); }

    Result<Json> try_create(const std::string& name, std::optional<Json> business = std::nullopt) {
        std::optional<Result<Json>> out;
        boost::asio::io_context io;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                NewProject request{.business_name = name, .business = std::move(business)};
                out.emplace(co_await create_project(state, std::move(request)));
            },
            boost::asio::detached);
        io.run();
        return std::move(*out);
    }
    std::string create(const std::string& name) {
        auto created = try_create(name);
        if (!created) throw std::runtime_error(created.error().message());
        return (*created)["id"].get<std::string>();
    }
    Result<void> append(const std::string& id, const std::string& message_id) {
        return append_conversation_messages(
            *state, id, {{.id = message_id, .role = "user", .content = "late", .created_at = "t"}});
    }

    test_support::TempDir root{"corvane-deleted"};
    std::shared_ptr<AppState> state =
        test_support::StateBuilder().home(root.path()).database().template_ready().build();
    fs::path projects = root.path() / "ws" / "projects";
};

TEST_F(DeletedProject, LateWritesAnswerAsForAMissingProjectAndLeaveNoTrace) {
    const std::string id = create("Shop");
    ASSERT_EQ(id, "shop");
    ASSERT_TRUE(append(id, "before"));
    ASSERT_TRUE(delete_project(*state, id));

    const std::string missing = R"({"kind":"not-found","message":"The project “shop” does not exist."})";
    auto text = [](const auto& r) { return r ? std::string("<ok>") : r.error().to_json().dump(); };
    struct Case {
        const char* name;
        std::function<std::string()> call;
    };
    const fs::path ws = root.path() / "ws";
    const std::vector<Case> cases = {
        {"append", [&] { return text(append(id, "after")); }},
        {"write_project_files",
         [&] { return text(write_project_files(ws, id, {{"src/App.jsx", "late"}}, {"src/old.jsx"})); }},
        {"write_project_file", [&] { return text(write_project_file(ws, id, "src/App.jsx", "late")); }},
        {"import_project_asset",
         [&] { return text(import_project_asset(ws, id, "public/uploads/a.svg", "PHN2Zy8+")); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), missing) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(projects / id))) << c.name << " recreated the folder";
    }

    // The next project of that name takes the name itself and starts with an
    // empty conversation.
    EXPECT_EQ(create("Shop"), "shop");
    auto conversation = get_conversation(*state, "shop");
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->empty());
}

// A creation that fails after making its folder removes it again, so the
// failed attempt does not take the id from the next one.
TEST_F(DeletedProject, FailedCreationLeavesNoFolderBehind) {
    auto failed = try_create("Shop", Json{{"notes", std::string(kMaxMetadataBytes, 'n')}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Validation);
    EXPECT_FALSE(fs::exists(fs::symlink_status(projects / "shop")));
    EXPECT_EQ(create("Shop"), "shop");
}

// What a failed creation or a stray tool leaves (a folder without a record)
// is no project either: nothing is written into it.
TEST_F(DeletedProject, FolderWithoutRecordTakesNoWrites) {
    fs::create_directories(projects / "bare");
    EXPECT_FALSE(write_project_file(root.path() / "ws", "bare", "a.js", "x"));
    EXPECT_FALSE(append("bare", "m"));
    EXPECT_FALSE(fs::exists(projects / "bare" / "a.js"));
}

// Appends racing the deletion: whichever comes first, none of them survives
// into the next project of the same name.
TEST_F(DeletedProject, AppendsRacingTheDeletionDoNotLeakIntoTheNextProject) {
    for (int round = 0; round < 20; ++round) {
        const std::string id = create("Shop");
        ASSERT_EQ(id, "shop") << "round " << round;
        std::atomic<bool> deleted{false};
        std::thread writer([&] {
            // Keeps appending until it has seen the deletion answer at least
            // once, so some appends land on each side of it.
            for (int i = 0; !deleted.load() || i % 4 != 0; ++i)
                (void)append(id, "r" + std::to_string(round) + "-" + std::to_string(i));
        });
        ASSERT_TRUE(delete_project(*state, id));
        deleted = true;
        writer.join();
        EXPECT_FALSE(fs::exists(fs::symlink_status(projects / id))) << "round " << round;
        auto conversation = get_conversation(*state, id);
        ASSERT_TRUE(conversation);
        EXPECT_TRUE(conversation->empty()) << "round " << round << ": " << conversation->size() << " messages survived";
    }
}

}  // namespace
