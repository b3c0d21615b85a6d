// The project store on real folders: id making, the metadata format and its
// reading rules, and the five operations' main paths and failures.
#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "projects/file_write.hpp"
#include "projects/projects.hpp"
#include "projects/starter.hpp"
#include "projects/template.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using corvane::test_support::read_text;
using corvane::test_support::write_text;

// Gives each test a fresh temp folder that acts as the home folder, with an application state
// built on it. Creation is a coroutine, so tests reach it through create() or created(); the other
// operations are called directly. Most tests then compare the returned JSON or error with what
// really lies under ws/projects in that folder. GoogleTest builds a new fixture object for each
// test, so ids taken in one test are free in the next.
class Projects : public ::testing::Test {
protected:
    // The state starts with its template readiness settled, so creations need not wait for a
    // preparation. The display home is set apart from the state; the "~/" paths in the last test
    // depend on it.
    void SetUp() override {
        state_ = test_support::StateBuilder().home(root_).database().template_ready();
        set_display_home(root_);
    }

    // Drives the coroutine to its end on a private io_context, so a test can treat creation as a
    // plain blocking call.
    Result<Json> create(NewProject request) {
        std::optional<Result<Json>> out;
        boost::asio::io_context io;
        boost::asio::co_spawn(
            io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await create_project(state_, std::move(request))); },
            boost::asio::detached);
        // Returns once no work is left, so the coroutine has finished before out is read and
        // before the locals it captured by reference go away.
        io.run();
        return std::move(*out);
    }
    // For creations a test expects to succeed. EXPECT_TRUE is used because ASSERT_TRUE returns
    // without a value and so does not compile in a function that returns Json.
    Json created(const std::string& name) {
        auto r = create({.business_name = name});
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return *r;
    }
    fs::path folder(const std::string& id) { return root_ / "ws" / "projects" / id; }

    // The order of these members matters: root_ is initialised from root_dir_, and destruction
    // runs in reverse, so the fixture lets go of state_ before the temp folder object is
    // destroyed.
    test_support::TempDir root_dir_{"corvane-projects"};
    fs::path root_ = root_dir_.path();
    std::shared_ptr<AppState> state_;
};

// A preparation that throws still settles the readiness, so a creation
// answers at once instead of waiting out its three-minute limit.
TEST_F(Projects, ThrowingTemplatePreparationDoesNotHoldCreationsBack) {
    // Replaces the state from SetUp with one whose readiness is still open. The assertion below
    // guards this, since with a settled readiness the creation would have nothing to wait for.
    state_ = test_support::StateBuilder().home(root_).database();
    ASSERT_FALSE(state_->template_readiness.settled());

    boost::asio::io_context io;
    // The unreachable co_return is what makes this lambda a coroutine. Without it the exception
    // would leave the plain call itself instead of appearing when the result is awaited.
    auto throwing = [](const fs::path&) -> boost::asio::awaitable<Result<void>> {
        throw std::runtime_error("disk on fire");
        co_return Result<void>{};
    };
    // Stays empty if the creation has not answered within the bound, which keeps "no answer" apart
    // from "answered with an error".
    std::optional<Result<Json>> answer;
    // The creation starts first, so it is already waiting when the
    // preparation throws.
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            // A named request: g++ 12 destroys a braced temporary passed to a
            // coroutine twice.
            NewProject blank{.business_name = " "};
            answer.emplace(co_await create_project(state_, std::move(blank)));
        },
        boost::asio::detached);
    boost::asio::co_spawn(io, prepare_shared_template(state_, throwing), boost::asio::detached);
    // A bound far below the creation's own 180-second wait: only a settled
    // readiness lets the creation answer within it.
    io.run_for(std::chrono::seconds(20));

    EXPECT_TRUE(state_->template_readiness.settled());
    // A failed preparation settles as "no template": the waiting ends, but there is no path to
    // copy from.
    EXPECT_FALSE(state_->template_readiness.path().has_value());
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().message(), "A business name is required.");
}

TEST(ProjectIds, MadeFromTheBusinessName) {
    // ASCII letters are lowercased and each run of other bytes becomes one dash, so the accent,
    // spaces and ampersand in "Café & Bar" give "caf-bar" and a four-byte emoji gives a single
    // dash. A name with no ASCII letter or digit falls back to "project". The cut to 64 comes
    // last: 63 letters plus "-b" make 65 characters, and dropping the "b" leaves the dash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Café & Bar – Tripoli", "caf-bar-tripoli"},
        {"مقهى الزيتونة", "project"},
        {"---", "project"},
        {"ABC  def__ghi", "abc-def-ghi"},
        {"Joe's Pizza (Downtown) #2", "joe-s-pizza-downtown-2"},
        {std::string(100, 'Q'), std::string(64, 'q')},
        {std::string(63, 'a') + " b", std::string(63, 'a') + "-"},  // the cut may leave a trailing dash
        {"x\xF0\x9F\x98\x80y", "x-y"},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(make_project_id(name), id) << name;
}

TEST_F(Projects, CreationMakesUniqueIdsAndWritesTheFileFormat) {
    // The outer spaces are trimmed from the stored name and do not affect the id, so both calls
    // want the same id and the second gets the suffix 2.
    Json first = created("  Café & Bar – Tripoli ");
    Json second = created("Café & Bar – Tripoli");
    EXPECT_EQ(first["id"], "caf-bar-tripoli");
    EXPECT_EQ(second["id"], "caf-bar-tripoli-2");
    EXPECT_EQ(first["name"], "Café & Bar – Tripoli");
    EXPECT_EQ(first["createdAt"], first["updatedAt"]);
    EXPECT_TRUE(first["createdAt"].get<std::string>().ends_with("+00:00"));
    // Two different names can share the fallback id, and they are told apart by the same
    // numbering.
    EXPECT_EQ(created("مقهى")["id"], "project");
    EXPECT_EQ(created("مطعم")["id"], "project-2");

    // An explicit project name is kept with its spaces, unlike the business name. The empty
    // category is also kept, both inside business and as businessCategory at the top level.
    auto full = create({.business_name = "Shop",
                        .project_name = "  My shop ",
                        .style = "bold",
                        .business = Json{{"category", ""}, {"phone", "+1"}}});
    ASSERT_TRUE(full);
    const std::string text = read_text(folder("shop") / "corvane.json");
    EXPECT_EQ(text.back(), '}');  // no trailing line break
    // Compares raw text, because parsing would hide the indentation. The check stops at createdAt,
    // whose value changes from run to run; the search below picks up again after the timestamps.
    const std::string want_prefix = "{\n  \"id\": \"shop\",\n  \"name\": \"  My shop \",\n  \"businessName\": \"Shop\",\n"
                                    "  \"businessCategory\": \"\",\n  \"createdAt\": ";
    EXPECT_EQ(text.substr(0, want_prefix.size()), want_prefix);
    EXPECT_NE(text.find("  \"status\": \"generating\",\n  \"style\": \"bold\",\n  \"deployment\": {\n    \"status\": "
                        "\"not-deployed\"\n  },\n  \"business\": {\n    \"category\": \"\",\n    \"phone\": \"+1\"\n  }\n}"),
              std::string::npos)
        << text;
    // dump() keeps the member order, so this also shows that the returned JSON is ordered like the
    // file.
    EXPECT_EQ(Json::parse(text).dump(), full->dump());

    // Without a prepared template the project gets the nine starter files.
    for (const auto& f : starter_files()) EXPECT_EQ(read_text(folder("shop") / f.path), f.content) << f.path;

    auto blank = create({.business_name = " \t "});
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), CoreError::validation("A business name is required."));
}

TEST_F(Projects, SuffixesRunOutIntoTheClock) {
    // Bare folders are enough to take an id; no metadata file is needed. Together with the loop
    // this occupies "busy" and "busy-2" to "busy-999".
    fs::create_directories(folder("busy"));
    for (int n = 2; n <= 999; ++n) fs::create_directories(folder("busy-" + std::to_string(n)));
    std::string id = created("Busy")["id"];
    ASSERT_TRUE(id.starts_with("busy-"));
    // Counting on would give 1000, which fails this bound, while a Unix time in seconds passes it.
    // substr(5) skips "busy-".
    EXPECT_GT(std::stoll(id.substr(5)), 1700000000LL);
}

TEST_F(Projects, GetAndListReadTheRulesAndSkipDamage) {
    created("Alpha");
    created("Beta");
    // Three kinds of damage: text that is not JSON, JSON that lacks required members, and a folder
    // with no metadata file. The list leaves out all three, while a direct get reports each one.
    fs::create_directories(folder("junk"));
    std::ofstream(folder("junk") / "corvane.json") << "{not json";
    fs::create_directories(folder("partial"));
    std::ofstream(folder("partial") / "corvane.json") << R"({"id":"partial","name":"p"})";
    fs::create_directories(folder("empty"));

    auto list = list_projects(*state_);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["id"], "beta");  // newest change first
    EXPECT_EQ((*list)[1]["id"], "alpha");

    // Spaces around an id are trimmed before the lookup.
    auto spaced = get_project(*state_, "  alpha ");
    ASSERT_TRUE(spaced);
    EXPECT_EQ((*spaced)["id"], "alpha");

    // A folder without metadata counts as a project that does not exist, not as a damaged one. Ids
    // with a dot or slash are refused as invalid, even where "../alpha" contains the name of a
    // real project.
    const std::vector<std::pair<std::string, CoreError>> failures = {
        {"gamma", CoreError::not_found("The project \u201Cgamma\u201D does not exist.")},
        {"empty", CoreError::not_found("The project \u201Cempty\u201D does not exist.")},
        {"../alpha", CoreError::validation("That project id contains characters that are not allowed.")},
        {"a.b", CoreError::validation("That project id contains characters that are not allowed.")},
        {"", CoreError::validation("A project id is required.")},
    };
    for (const auto& [id, error] : failures) {
        auto r = get_project(*state_, id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), error) << id;
    }
    auto junk = get_project(*state_, "junk");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), ErrorKind::Filesystem);
    // Only the start is compared, because the rest is the detail of the parse failure.
    EXPECT_TRUE(junk.error().message().starts_with("The metadata for \u201Cjunk\u201D is damaged: ")) << junk.error().message();
    auto partial = get_project(*state_, "partial");
    ASSERT_FALSE(partial);
    // The file has no createdAt either, yet the message names just businessName.
    EXPECT_EQ(partial.error().message(), "The metadata for \u201Cpartial\u201D is damaged: missing field `businessName`");

    // A missing projects folder means an empty list, not an error.
    fs::remove_all(root_ / "ws" / "projects");
    auto none = list_projects(*state_);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(Projects, UpdateMergesShallowlyValidatesAndLeavesTheFileOnFailure) {
    Json p = created("Delta");
    const fs::path file = folder("delta") / "corvane.json";
    // Stores two members that the next patch does not mention, to show that a merge keeps them.
    ASSERT_TRUE(update_project(*state_, "delta", Json{{"errorMessage", "boom"}, {"fixAttempts", 3}}));

    auto ready = update_project(*state_, "delta", Json{{"status", "ready"}, {"unknownMember", 1}});
    ASSERT_TRUE(ready);
    Json want = p;
    want["status"] = "ready";
    want["fixAttempts"] = 3;
    want["errorMessage"] = "boom";
    // Taken from the result, since the test cannot know the time of the update.
    want["updatedAt"] = (*ready)["updatedAt"];
    EXPECT_EQ(Json::parse(read_text(file)), *ready);
    // The two times may be equal if both calls fall in the same clock step. Comparing them as
    // strings works because they share one format and offset.
    EXPECT_EQ((*ready)["updatedAt"] >= p["updatedAt"], true);
    // Same members in the stored order; the unknown member is gone.
    Json reordered = Json::object();
    // The patch gave errorMessage before fixAttempts, but they are stored the other way round: the
    // format sets the order, not the patch.
    for (const char* k : {"id", "name", "businessName", "createdAt", "updatedAt", "status", "deployment", "fixAttempts",
                          "errorMessage"})
        reordered[k] = want[k];
    EXPECT_EQ(ready->dump(), reordered.dump());

    // Null removes an optional member. For a required one such as name, the same null fails below
    // as a missing field.
    auto cleared = update_project(*state_, "delta", Json{{"errorMessage", nullptr}});
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->contains("errorMessage"));

    const std::string before = read_text(file);
    struct Bad {
        Json patch;
        std::string message;
    };
    // 4294967296 is one more than the largest u32. The deployment case follows from the shallow
    // merge: the patch's object replaces the stored one whole, so the old status is lost and the
    // result is invalid.
    const std::vector<Bad> bad = {
        {Json{{"name", nullptr}}, "That change would make the project invalid: missing field `name`"},
        {Json{{"fixAttempts", -1}}, "That change would make the project invalid: invalid value: integer `-1`, expected u32 for `fixAttempts`"},
        {Json{{"fixAttempts", 4294967296ull}}, "That change would make the project invalid: invalid value: integer `4294967296`, expected u32 for `fixAttempts`"},
        {Json{{"deployment", Json{{"url", "x"}}}}, "That change would make the project invalid: deployment: missing field `status`"},
        {Json{{"status", 1}}, "That change would make the project invalid: invalid type: integer `1`, expected a string for `status`"},
        {Json::array({1}), "The update must be an object."},
        {Json("ready"), "The update must be an object."},
    };
    for (const auto& b : bad) {
        auto r = update_project(*state_, "delta", b.patch);
        ASSERT_FALSE(r) << b.patch;
        EXPECT_EQ(r.error(), CoreError::validation(b.message)) << b.patch;
        // The text must match exactly, so a refused patch may not even renew updatedAt.
        EXPECT_EQ(read_text(file), before) << b.patch;
    }
    auto missing = update_project(*state_, "nope", Json::array());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);  // found and read before the patch is checked
}

// A site check is no change of the user's: its summary is stored while the
// "updated" time, which the projects screen shows and sorts by, stays put.
TEST_F(Projects, SiteCheckSummaryIsStoredWithoutMovingTheUpdatedTime) {
    Json p = created("Golf");
    const fs::path file = folder("golf") / "corvane.json";
    // A date far in the past makes a renewed time show up at once; a freshly created time could
    // equal the new one.
    p["updatedAt"] = "2024-01-01T00:00:00+00:00";
    p["status"] = "ready";
    p["lastInstruction"] = "Make the hero blue";
    write_text(file, metadata_file_text(p));

    auto first = store_site_check(*state_, "golf", Json{{"checkedAt", "2027-01-05T00:10:00+00:00"}, {"problems", 4}});
    ASSERT_TRUE(first) << first.error().message();
    // The second summary replaces the first, the padded id still finds the project, and the
    // unknown member "extra" is dropped. Zero problems is a valid count.
    auto second = store_site_check(*state_, " golf ", Json{{"checkedAt", "2027-01-05T00:11:00+00:00"}, {"problems", 0}, {"extra", 1}});
    ASSERT_TRUE(second) << second.error().message();

    Json want = p;
    want["siteCheck"] = Json{{"checkedAt", "2027-01-05T00:11:00+00:00"}, {"problems", 0}};
    // Assigning siteCheck above need not put it in its stored position. std::get throws if the
    // metadata is rejected, which fails the test.
    want = std::get<Json>(canonical_metadata(want));  // the members in their stored order
    EXPECT_EQ(*second, want);
    EXPECT_EQ(Json::parse(read_text(file)), want);
    EXPECT_EQ((*get_project(*state_, "golf"))["updatedAt"], "2024-01-01T00:00:00+00:00");

    const std::string before = read_text(file);
    // Covers a non-object, each member missing in turn, a negative count, a fractional count and a
    // time that is not a string.
    for (const Json& bad : {Json::array(), Json{{"problems", 1}}, Json{{"checkedAt", "t"}},
                            Json{{"checkedAt", "t"}, {"problems", -1}}, Json{{"checkedAt", "t"}, {"problems", 1.5}},
                            Json{{"checkedAt", 3}, {"problems", 1}}}) {
        auto refused = store_site_check(*state_, "golf", bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Validation) << bad;
        EXPECT_EQ(read_text(file), before) << bad;
    }
    auto missing = store_site_check(*state_, "nope", Json{{"checkedAt", "t"}, {"problems", 0}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

TEST_F(Projects, DeleteRemovesTheFolderAndTheConversation) {
    created("Echo");
    ChatMessage m{.id = "m", .role = "user", .content = "c", .created_at = "t"};
    // Stores a message first, so the empty conversation after the deletion shows a real removal.
    ASSERT_TRUE(append_conversation_messages(*state_, "echo", {m}));
    ASSERT_TRUE(delete_project(*state_, " echo "));
    EXPECT_FALSE(fs::exists(folder("echo")));
    EXPECT_TRUE(get_conversation(*state_, "echo")->empty());
    // Deleting twice is an error, not a silent success.
    auto again = delete_project(*state_, "echo");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), CoreError::not_found("The project \u201Cecho\u201D does not exist."));

    // Without a conversation store the deletion still succeeds.
    created("Foxtrot");
    // Drops the database from the state, so only the project's files are left to delete.
    state_->db.reset();
    EXPECT_TRUE(delete_project(*state_, "foxtrot"));
}

TEST_F(Projects, FileMessagesShowTheHomeRelativePath) {
    // A file where the projects folder should be makes creation fail.
    fs::create_directories(root_ / "ws");
    // Creates an empty regular file under the folder's name, so the folder cannot be made.
    std::ofstream(root_ / "ws" / "projects") << "";
    auto r = create({.business_name = "Golf"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("~/ws/projects/ could not be created: ")) << r.error().message();

    // The writer creates the parent folder first, so the message names that folder and not x.txt.
    auto write = write_file_replacing(root_ / "ws" / "projects" / "x.txt", "y");
    ASSERT_FALSE(write);
    EXPECT_TRUE(write.error().message().starts_with("~/ws/projects/ could not be created: ")) << write.error().message();
}

}  // namespace
