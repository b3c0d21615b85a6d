// Tables for the small exact rules of the core's spine: logging filter,
// .env lines, configuration, paths, times, errors and argument decoding.
#include "state/config.hpp"
#include "app/envfile.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "commands/registry.hpp"
#include "projects/project_id.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

using namespace corvane;

namespace {

// A row asks one question: does a record from `target` at `level` pass when the filter text is
// `spec`? `name` becomes the suffix of the generated test, so it must be unique and hold just
// letters, digits and underscores.
struct FilterCase {
    const char* name;
    const char* spec;
    const char* target;
    LogLevel level;
    bool enabled;
};

class LogFilterTable : public ::testing::TestWithParam<FilterCase> {};

// The filter text is parsed anew for each row, so rows can be added or reordered freely. A failure
// prints the filter text.
TEST_P(LogFilterTable, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(LogFilter::parse(c.spec).enabled(c.target, c.level), c.enabled) << c.spec;
}

// Targets match by whole `::` parts, so `corvane` does not cover `corvane_lib`. When several
// directives match, the longest target decides and their order does not matter:
// `corvane_lib::process=off,corvane_lib=trace` blocks even errors from `corvane_lib::process`. A
// text that names targets but has no bare level turns the other targets off. A directive with an
// unknown level is dropped and the rest still count, so `corvane_lib=loud,info` acts like `info`.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilterTable,
    ::testing::Values(
        FilterCase{"bare_level_allows_lower", "info", "corvane_lib", LogLevel::Warn, true},
        FilterCase{"bare_level_blocks_higher", "info", "corvane_lib", LogLevel::Debug, false},
        FilterCase{"level_names_ignore_case", "DEBUG", "x", LogLevel::Debug, true},
        FilterCase{"target_covers_module_path", "corvane_lib=debug", "corvane_lib::process", LogLevel::Debug, true},
        FilterCase{"target_prefix_is_not_a_module", "corvane=debug", "corvane_lib", LogLevel::Error, false},
        FilterCase{"unnamed_target_is_off", "corvane_lib::process=trace", "corvane_lib", LogLevel::Error, false},
        FilterCase{"longest_target_wins", "corvane_lib=error,corvane_lib::process=debug", "corvane_lib::process",
                   LogLevel::Debug, true},
        FilterCase{"longest_target_wins_other_way", "corvane_lib::process=off,corvane_lib=trace",
                   "corvane_lib::process", LogLevel::Error, false},
        FilterCase{"target_beats_bare_level", "warn,corvane_lib=info", "corvane_lib", LogLevel::Info, true},
        FilterCase{"bare_level_for_other_targets", "warn,corvane_lib=info", "webkit", LogLevel::Info, false},
        FilterCase{"empty_spec_means_errors", "", "x", LogLevel::Error, true},
        FilterCase{"empty_spec_blocks_warn", "", "x", LogLevel::Warn, false},
        FilterCase{"off_blocks_errors", "off", "x", LogLevel::Error, false},
        FilterCase{"bare_target_enables_all", "corvane_lib", "corvane_lib::x", LogLevel::Trace, true},
        FilterCase{"bad_directive_ignored", "corvane_lib=loud,info", "corvane_lib", LogLevel::Info, true},
        FilterCase{"regex_does_not_change_levels", "debug/abc", "x", LogLevel::Debug, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The part after the slash filters message text through matches(), apart from the level decision
// that enabled() makes. Parts that cannot be read are collected in `rejected`.
TEST(LogFilter, RegexAppliesToMessagesAndBadDirectivesAreReported) {
    // The pattern is searched for within the message. It need not cover the whole text: here the
    // message starts with other words and still passes.
    auto f = LogFilter::parse("corvane_lib=info/fallback to .*html");
    EXPECT_TRUE(f.matches("Asset `x` not found; fallback to index.html"));
    EXPECT_FALSE(f.matches("workspace: /tmp"));
    // With no slash there is no pattern, and every message text passes.
    EXPECT_TRUE(LogFilter::parse("info").matches("anything"));

    // Each of the three directives fails in its own way: two equals signs, an empty target and an
    // unknown level word.
    auto bad = LogFilter::parse("a=b=c,=info,x=loud");
    EXPECT_EQ(bad.rejected.size(), 3u);
    // An unreadable pattern counts as one rejection and is left out, so it lets all messages
    // through and does not silence the log.
    auto bad_regex = LogFilter::parse("info/([");
    EXPECT_FALSE(bad_regex.regex.has_value());
    EXPECT_EQ(bad_regex.rejected.size(), 1u);
    EXPECT_TRUE(bad_regex.matches("anything"));
}

// Just the exact lower-case words select a style. Other text falls back to Auto, and so does the
// null pointer that getenv returns for an unset variable.
TEST(LogStyle, ParsesTheThreeChoices) {
    EXPECT_EQ(parse_log_style("always"), LogStyle::Always);
    EXPECT_EQ(parse_log_style("never"), LogStyle::Never);
    EXPECT_EQ(parse_log_style("auto"), LogStyle::Auto);
    EXPECT_EQ(parse_log_style("ALWAYS"), LogStyle::Auto);
    EXPECT_EQ(parse_log_style(nullptr), LogStyle::Auto);
}

// One text holds every line shape, so the test also pins that results keep the order of the lines.
// Of the 15 lines six give nothing: the two comments, the blank line, the one without an equals
// sign, the one with an empty key and the one whose key is already set.
TEST(EnvFile, LineRules) {
    const std::string text =
        "# a comment\n"
        "   \n"
        "export GEMINI_API_URL = 'https://ai.example/api/ask'\n"
        "OPEN=\"unclosed\n"
        "PLAIN =  value with spaces  \n"
        "  # indented comment=1\n"
        "NOEQUALS\n"
        " = empty key\n"
        "EXISTING=from-file\n"
        "SINGLE='\n"
        "DOUBLE=\"a\"b\"\n"
        "TWICE=\"\"inner\"\"\n"
        "EQ=a=b\r\n"
        "exportX=1\n"
        "EMPTY=\n";
    // The parser asks this callback whether a key is taken, so the test needs no change to the
    // process environment.
    auto is_set = [](const std::string& k) { return k == "EXISTING"; };
    auto got = parse_env_text(text, is_set);
    // One matching outer pair of quotes is removed and no more: `""inner""` keeps its inner pair.
    // A single quote character cannot both open and close, so it stays, as does an unclosed one.
    // The first equals sign splits the line, which leaves `a=b` as the value of EQ. `export` is a
    // prefix just when space follows, so `exportX` is a key of its own. An empty value is still an
    // assignment.
    std::vector<EnvAssignment> want = {
        {"GEMINI_API_URL", "https://ai.example/api/ask"},
        {"OPEN", "\"unclosed"},
        {"PLAIN", "value with spaces"},
        {"SINGLE", "'"},
        {"DOUBLE", "a\"b"},
        {"TWICE", "\"inner\""},
        {"EQ", "a=b"},
        {"exportX", "1"},
        {"EMPTY", ""},
    };
    EXPECT_EQ(got, want);
}

// This test works on the real process environment. The three keys are put into a known state
// first, because values left from outside would decide the result.
TEST(EnvFile, LoadSkipsInvalidTextAndKeepsTheEnvironment) {
    const test_support::TempDir temp("corvane-env");
    const fs::path& dir = temp.path();
    ::setenv("CORVANE_TEST_KEEP", "environment", 1);
    ::unsetenv("CORVANE_TEST_NEW");
    ::unsetenv("CORVANE_TEST_BAD");
    {
        // Each stream is a temporary that closes at the end of its statement, so the text is on
        // disk before load_env_file reads it.
        std::ofstream(dir / "good.env") << "CORVANE_TEST_KEEP=file\nCORVANE_TEST_NEW=\"file value\"\n";
        // The bytes FF and FE cannot occur in UTF-8. Binary mode writes them unchanged.
        std::ofstream(dir / "bad.env", std::ios::binary) << "CORVANE_TEST_BAD=\xff\xfe\n";
    }
    load_env_file(dir / "good.env");
    load_env_file(dir / "bad.env");
    // A file that does not exist must be passed over quietly, since the checks below still have to
    // run.
    load_env_file(dir / "missing.env");
    // A variable that is already set wins over the file, so a user can override a file entry from
    // the shell.
    EXPECT_STREQ(std::getenv("CORVANE_TEST_KEEP"), "environment");
    EXPECT_STREQ(std::getenv("CORVANE_TEST_NEW"), "file value");
    EXPECT_EQ(std::getenv("CORVANE_TEST_BAD"), nullptr);
}

// The map is captured by value, so the lookup stays valid after the argument is gone. An absent
// key gives nullopt, while a key with empty text gives an empty string. The `empty_workspace` row
// needs that difference.
platform::EnvLookup fake_env(std::map<std::string, std::string> vars) {
    return [vars](const std::string& k) -> std::optional<std::string> {
        auto it = vars.find(k);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Config, TrimmingIsAsymmetric) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        // The expected results, in the order in which the loop compares them.
        std::string workspace, data, maps, ai;
    };
    // Blank, empty and non-UTF-8 workspace values count as unset and give the default below HOME.
    // A relative XDG_DATA_HOME is ignored, as it would make the data folder depend on the current
    // directory.
    const std::vector<Case> cases = {
        {"defaults", {{"HOME", "/home/a"}}, "/home/a/Corvane", "/home/a/.local/share/Corvane", kDefaultMapsUrl,
         kDefaultAiUrl},
        {"blank_workspace",
         {{"HOME", "/home/a"}, {"CORVANE_WORKSPACE", "   "}, {"GOOGLE_MAPS_SCRAPER_URL", " \t "}},
         "/home/a/Corvane", "/home/a/.local/share/Corvane", kDefaultMapsUrl, kDefaultAiUrl},
        {"empty_workspace", {{"HOME", "/home/a"}, {"CORVANE_WORKSPACE", ""}}, "/home/a/Corvane",
         "/home/a/.local/share/Corvane", kDefaultMapsUrl, kDefaultAiUrl},
        {"workspace_kept_untrimmed",
         {{"HOME", "/home/a"}, {"CORVANE_WORKSPACE", " /w s "}, {"GEMINI_API_URL", "  https://x/api/ask\n"}},
         " /w s ", "/home/a/.local/share/Corvane", kDefaultMapsUrl, "https://x/api/ask"},
        {"maps_trimmed", {{"HOME", "/h"}, {"GOOGLE_MAPS_SCRAPER_URL", " http://127.0.0.1:9 "}}, "/h/Corvane",
         "/h/.local/share/Corvane", "http://127.0.0.1:9", kDefaultAiUrl},
        {"xdg_data_home", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/data"}}, "/h/Corvane", "/data/Corvane",
         kDefaultMapsUrl, kDefaultAiUrl},
        {"relative_xdg_ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "data"}}, "/h/Corvane",
         "/h/.local/share/Corvane", kDefaultMapsUrl, kDefaultAiUrl},
        {"invalid_text_workspace", {{"HOME", "/h"}, {"CORVANE_WORKSPACE", "/w\xff"}}, "/h/Corvane",
         "/h/.local/share/Corvane", kDefaultMapsUrl, kDefaultAiUrl},
    };
    for (const auto& c : cases) {
        // The lookup is built from this row alone, so a variable of one row cannot leak into the
        // next.
        Config cfg = resolve_config(fake_env(c.env));
        EXPECT_EQ(cfg.workspace_root.string(), c.workspace) << c.name;
        EXPECT_EQ(cfg.data_dir.string(), c.data) << c.name;
        EXPECT_EQ(cfg.maps_url, c.maps) << c.name;
        EXPECT_EQ(cfg.ai_url, c.ai) << c.name;
    }
}

// This link has no built-in default, unlike the maps and AI addresses. A value that is set is
// trimmed as they are.
TEST(Config, KeyLinkIsEmptyUnlessSetAndTrimmed) {
    EXPECT_EQ(resolve_config(fake_env({{"HOME", "/h"}})).key_url, "");
    EXPECT_EQ(resolve_config(fake_env({{"HOME", "/h"}, {"CORVANE_KEY_URL", " https://get.example/key \n"}})).key_url,
              "https://get.example/key");
}

// The home folder is shortened to `~` just at a component border, so `/home/annabel/x` is left
// alone although it begins with the same letters.
TEST(DisplayPath, HomeComparedByComponents) {
    const fs::path home = "/home/anna";
    // Paths inside the home get exactly one closing slash, whether or not they came with one, and
    // their backslashes become slashes. Paths outside it, and relative ones, come back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/anna/Corvane/projects/x", "~/Corvane/projects/x/"},
        {"/home/anna/Corvane/projects/x/", "~/Corvane/projects/x/"},
        {"/home/anna", "~/"},
        {"/home/annabel/x", "/home/annabel/x"},
        {"/home/an", "/home/an"},
        {"/srv/data/file.db", "/srv/data/file.db"},
        {"/home/anna/a\\b", "~/a/b/"},
        {"relative/path", "relative/path"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(display_path(in, home), out) << in;
    // A closing slash on the home folder makes no difference.
    EXPECT_EQ(display_path("/home/anna/x", "/home/anna/"), "~/x/");
    // An empty home matches nothing. Treated as a prefix, it would fit every path.
    EXPECT_EQ(display_path("/x", ""), "/x");
}

// The fraction has no digits, three, six or nine, whichever is the shortest that loses nothing:
// 120 ms gives `.120` and 120001 µs gives `.120001`.
TEST(Time, Rfc3339UsesNumericOffsetAndNeededDigits) {
    using namespace std::chrono;
    const auto base = system_clock::time_point(seconds(1765692000));  // 2025-12-14T06:00:00Z
    EXPECT_EQ(rfc3339(base), "2025-12-14T06:00:00+00:00");
    EXPECT_EQ(rfc3339(base + milliseconds(120)), "2025-12-14T06:00:00.120+00:00");
    EXPECT_EQ(rfc3339(base + microseconds(120001)), "2025-12-14T06:00:00.120001+00:00");
    // A single nanosecond needs all nine digits, leading zeros included.
    EXPECT_EQ(rfc3339(base + nanoseconds(1)), "2025-12-14T06:00:00.000000001+00:00");
    EXPECT_EQ(rfc3339(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00+00:00");
    // The current time cannot be compared with a fixed text, so just the form of the offset is
    // checked.
    const auto now = now_rfc3339();
    EXPECT_TRUE(now.ends_with("+00:00")) << now;
    EXPECT_EQ(now.find('Z'), std::string::npos);
}

TEST(CoreErrorForms, JsonHasExactlyKindThenMessage) {
    const std::vector<std::pair<CoreError, std::string>> cases = {
        {CoreError::validation("A project id is required."),
         R"({"kind":"validation","message":"A project id is required."})"},
        {CoreError::not_found("The project “caf-bar” does not exist."),
         R"({"kind":"not-found","message":"The project “caf-bar” does not exist."})"},
        {CoreError::filesystem("مشروع — x: No such file"), R"({"kind":"filesystem","message":"مشروع — x: No such file"})"},
        {CoreError::process("p"), R"({"kind":"process","message":"p"})"},
        {CoreError::network("n"), R"({"kind":"network","message":"n"})"},
        {CoreError::api("a"), R"({"kind":"api","message":"a"})"},
        {CoreError::auth("s"), R"({"kind":"auth","message":"s"})"},
        {CoreError::unknown("u \"q\""), R"({"kind":"unknown","message":"u \"q\""})"},
    };
    for (const auto& [error, json] : cases) {
        EXPECT_EQ(error.to_json().dump(), json);
        EXPECT_EQ(error.text(), error.message());
    }
    // The diagnostic form puts the kind in front of a quoted message and escapes plain double
    // quotes inside it. Start-up failures are printed in this form, which startup_test.cpp looks
    // for as `Filesystem("`.
    EXPECT_EQ(CoreError::not_found("The project “x” does not exist.").diagnostic(),
              "NotFound(\"The project “x” does not exist.\")");
    EXPECT_EQ(CoreError::unknown("a \"b\"").diagnostic(), "Unknown(\"a \\\"b\\\"\")");
}

// A failure to decode arguments carries plain text, not the kind and message object of a
// CoreError. Callers see the wording, so it is compared in full.
TEST(ArgsDecoding, PlainTextFailures) {
    // Generic, because the accessors return different result types.
    auto text = [](const auto& arg) { return arg.failure().text; };
    Args missing("get_project", Json::object());
    EXPECT_EQ(text(missing.string("projectId")),
              "invalid args `projectId` for command `get_project`: command get_project missing required key projectId");

    // One object with a value of each JSON type. A negative integer is reported as an invalid
    // value, since its type fits and its range does not; 1.5 is already the wrong type.
    Args wrong("get_project", Json::parse(R"({"projectId":5,"n":-1,"f":1.5,"b":true,"o":{},"a":[],"s":"x"})"));
    EXPECT_EQ(text(wrong.string("projectId")),
              "invalid args `projectId` for command `get_project`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(text(wrong.unsigned_int("n")),
              "invalid args `n` for command `get_project`: invalid value: integer `-1`, expected u64");
    // Being optional forgives absence and null, but not a value of the wrong type.
    EXPECT_EQ(text(wrong.optional_unsigned_int("f")),
              "invalid args `f` for command `get_project`: invalid type: floating point `1.5`, expected u64");
    EXPECT_EQ(text(wrong.optional_string("b")),
              "invalid args `b` for command `get_project`: invalid type: boolean `true`, expected a string");
    EXPECT_EQ(text(wrong.string("o")), "invalid args `o` for command `get_project`: invalid type: map, expected a string");
    EXPECT_EQ(text(wrong.unsigned_int("s")),
              "invalid args `s` for command `get_project`: invalid type: string \"x\", expected u64");

    // For optional arguments an explicit null and a missing key mean the same: decoding succeeds
    // and the result holds no value.
    Args nulls("create_project", Json::parse(R"({"businessName":"x","style":null,"business":null})"));
    Args absent("create_project", Json::parse(R"({"businessName":"x"})"));
    for (const Args* a : {&nulls, &absent}) {
        auto style = a->optional_string("style");
        // The outer result must be checked first, because the next line dereferences it.
        ASSERT_TRUE(style);
        EXPECT_FALSE(style->has_value());
        auto business = a->optional_any("business");
        ASSERT_TRUE(business);
        EXPECT_FALSE(business->has_value());
    }
    // For a required argument null is a type error, with a text that differs from the one for a
    // missing key.
    EXPECT_EQ(text(Args("get_project", Json::parse(R"({"projectId":null})")).string("projectId")),
              "invalid args `projectId` for command `get_project`: invalid type: null, expected a string");
}

// The id is trimmed first and checked afterwards, so outer blanks are accepted and inner ones are
// not. Letter case is kept, and 500 characters are still accepted.
TEST(ProjectId, Rules) {
    const std::string allowed = "That project id contains characters that are not allowed.";
    const std::vector<std::pair<std::string, std::string>> ok = {
        {"caf-bar-tripoli", "caf-bar-tripoli"}, {"  My_Project-2 \t", "My_Project-2"}, {std::string(500, 'a'), std::string(500, 'a')}};
    for (const auto& [in, out] : ok) {
        auto r = checked_project_id(in);
        ASSERT_TRUE(r) << in;
        EXPECT_EQ(*r, out);
    }
    // An id with nothing left after trimming is reported as missing, even when it was a no-break
    // space (C2 A0). The explicit length 3 keeps the zero byte in the string; without it the text
    // would end at `a`, a valid id.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "A project id is required."},          {"   ", "A project id is required."},
        {"\xC2\xA0", "A project id is required."},  {"../etc", allowed},
        {"a/b", allowed},                           {"a.b", allowed},
        {"a b", allowed},                           {"caf\xC3\xA9", allowed},
        {"a\\b", allowed},                          {std::string("a\0b", 3), allowed},
        {"C:", allowed},
    };
    for (const auto& [in, message] : bad) {
        auto r = checked_project_id(in);
        ASSERT_FALSE(r) << in;
        EXPECT_EQ(r.error(), CoreError::validation(message)) << in;
    }
}

TEST(Utf8, LengthAndValidity) {
    // Length counts code points: the seven bytes are one, two and four bytes long, which makes 3.
    EXPECT_EQ(utf8_length("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_TRUE(is_valid_utf8("مرحبا"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98"));  // cut off
}

}  // namespace
