/*
 * Drives the settings store through its two calls, reading and updating, against a temporary
 * folder, and checks both the results and the file on disk. An update is a patch: it is merged
 * into what is stored, and null removes an entry. A patch that is refused changes nothing on disk.
 * A stored file that can't be used makes reading fail, yet a valid update still succeeds after
 * setting the old bytes aside under another name. The tests write the settings file directly where
 * they need content that an update would not produce.
 */
#include "settings/settings.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Looks only at the top level of `dir`, which must exist, since the iterator throws otherwise. The
// order of the result is unspecified, so callers check the count before using an element.
std::vector<fs::path> damaged_copies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("settings.damaged-")) out.push_back(entry.path());
    return out;
}

TEST(SettingsStoreTest, KeepsChangesOneLanguageAtATimeAndKeepsWhatALaterVersionWrote) {
    TempDir temp("corvane-settings");
    const fs::path data = temp.path() / "data";  // not created yet: the first write makes it
    // No folder and no file is the normal first start, so it reads as an empty object and not as
    // an error.
    EXPECT_EQ(*settings::read_settings(data), Json::object());

    auto first = settings::update_settings(data, Json{{"sendTemplates", {{"en", "Hi {name}: {url}"}}}});
    ASSERT_TRUE(first.ok()) << first.error().message();
    // A change to one language leaves the other as it is.
    auto second = settings::update_settings(data, Json{{"sendTemplates", {{"ar", "أهلًا {name}: {url}"}}}});
    ASSERT_TRUE(second.ok()) << second.error().message();
    const Json both{{"sendTemplates", {{"en", "Hi {name}: {url}"}, {"ar", "أهلًا {name}: {url}"}}}};
    // The update answers with the whole merged settings, not just the patch, and the next line
    // checks that the file holds the same.
    EXPECT_EQ(*second, both);
    EXPECT_EQ(*settings::read_settings(data), both);

    // Members a later version wrote travel through a change untouched.
    Json later = both;
    later["laterSetting"] = {{"nested", true}};
    // Written past the store, because an update would refuse the unknown member.
    test_support::write_text(data / settings::kSettingsFileName, later.dump());
    // Null removes the English template alone; Arabic and the unknown member must survive the
    // rewrite.
    auto cleared = settings::update_settings(data, Json{{"sendTemplates", {{"en", nullptr}}}});
    ASSERT_TRUE(cleared.ok()) << cleared.error().message();
    const Json expected{{"sendTemplates", {{"ar", "أهلًا {name}: {url}"}}}, {"laterSetting", {{"nested", true}}}};
    EXPECT_EQ(*settings::read_settings(data), expected);
    // An unknown member must not make the file count as damaged, or the change would have moved it
    // aside.
    EXPECT_TRUE(damaged_copies(data).empty());
}

TEST(SettingsStoreTest, RefusesValuesThatAreNotSettingsAndKeepsTheStoredOnes) {
    const std::string longest(settings::kMaxTemplateChars, 'x');
    std::string arabic_longest;
    // The text takes twice as many bytes as the limit has characters, so a limit counted in bytes
    // would refuse it.
    for (size_t i = 0; i < settings::kMaxTemplateChars; ++i) arabic_longest += "ب";  // two bytes each
    struct Case {
        const char* name;
        Json patch;
        // Only a part of the message, looked for anywhere in it, so the text around it may change
        // freely.
        const char* reason;  // null: accepted
    };
    const std::vector<Case> cases = {
        {"not an object", Json::array(), "the changes are not an object"},
        {"an unknown setting", Json{{"sendTemplate", {{"en", "x"}}}}, "there is no setting “sendTemplate”"},
        {"templates as text", Json{{"sendTemplates", "Hello"}}, "`sendTemplates` must be an object"},
        {"an unknown language", Json{{"sendTemplates", {{"fr", "Bonjour"}}}}, "no language “fr”"},
        {"a template as a number", Json{{"sendTemplates", {{"en", 5}}}}, "the en message template must be text"},
        {"a blank template", Json{{"sendTemplates", {{"ar", " \n "}}}}, "the ar message template is empty"},
        {"a template too long", Json{{"sendTemplates", {{"en", longest + "x"}}}}, "longer than 2000 characters"},
        {"the longest template", Json{{"sendTemplates", {{"en", longest}}}}, nullptr},
        {"the longest Arabic template, counted in characters", Json{{"sendTemplates", {{"ar", arabic_longest}}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp("corvane-settings");
        const Json kept{{"sendTemplates", {{"en", "Kept {url}"}}}};
        // Something valid is stored first, so a refused patch that still wrote, or emptied the
        // file, shows in the last check.
        ASSERT_TRUE(settings::update_settings(temp.path(), kept).ok());
        auto r = settings::update_settings(temp.path(), c.patch);
        if (c.reason == nullptr) {
            EXPECT_TRUE(r.ok()) << r.error().message();
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::Validation);
        EXPECT_NE(r.error().message().find(c.reason), std::string::npos) << r.error().message();
        EXPECT_EQ(*settings::read_settings(temp.path()), kept);
    }
}

TEST(SettingsStoreTest, ADamagedFileIsReportedAndKeptAsideBeforeNewSettings) {
    // An empty file is damage, unlike an absent one. The garbage needs its length of 11 spelled
    // out, as it begins with a zero byte and would otherwise become an empty string.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"cut short", R"({"sendTemplates": {"en": "Hel)"},
        {"garbage bytes", std::string("\x00\xff\xfe garbage", 11)},
        {"JSON but not settings", R"({"sendTemplates": ["Hello"]})"},
        {"a list", "[]"},
        {"empty", ""},
    };
    for (const auto& [name, text] : damaged) {
        SCOPED_TRACE(name);
        TempDir temp("corvane-settings");
        const fs::path file = temp.path() / settings::kSettingsFileName;
        test_support::write_text(file, text);

        auto read = settings::read_settings(temp.path());
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind(), ErrorKind::Filesystem);
        EXPECT_TRUE(read.error().message().starts_with("The settings could not be read: ")) << read.error().message();
        // A refused change leaves the damaged file where it was.
        EXPECT_FALSE(settings::update_settings(temp.path(), Json{{"sendTemplates", 3}}).ok());
        // Neither the failed read nor the refused change may touch the bytes, which might still be
        // rescued by hand.
        EXPECT_EQ(test_support::read_text(file), text);
        EXPECT_TRUE(damaged_copies(temp.path()).empty());

        const Json fresh{{"sendTemplates", {{"en", "New {url}"}}}};
        // The same damaged file must not block a valid change: the new settings start from
        // nothing, and the old bytes move aside.
        auto written = settings::update_settings(temp.path(), fresh);
        ASSERT_TRUE(written.ok()) << written.error().message();
        EXPECT_EQ(*settings::read_settings(temp.path()), fresh);
        auto copies = damaged_copies(temp.path());
        // Exactly one copy, and an ASSERT, because the next line reads the first element.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(test_support::read_text(copies[0]), text);
    }
}

}  // namespace
}  // namespace corvane
