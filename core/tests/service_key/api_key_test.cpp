// The service key: normalising, the shape check and its messages, the token
// details and the hint, and the three commands against a real key file.
#include "base/text.hpp"
#include "service_key/api_key.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

// Base64 with the URL alphabet and no padding. Bytes enter `bits` from the right and leave six
// bits at a time from the left. "{}" is 01111011 01111101, which splits into 011110, 110111 and
// 1101, filled up to 110100, and gives "e30".
std::string base64url(std::string_view bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        // Bits already written out are not cleared; they drift off the top of the unsigned value.
        // Fewer than six are pending before each byte, so the ones still needed always fit.
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    // Two or four bits may be left over, and they are filled with zeros on the right. No `=`
    // follows, because the shape check refuses that character.
    if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
    return out;
}

// A token with the given header and payload texts and a fixed signature.
std::string token(std::string_view header, std::string_view payload) {
    // The third part is the same for every token and is not computed from the other two, so tests
    // can vary header and payload freely.
    return base64url(header) + "." + base64url(payload) + ".c2lnbmF0dXJlLWJ5dGVz";
}

// `kGoodKey` is built from this string while the program starts, and globals in one file are
// initialised in the order they are declared, so this line must stay above it.
const std::string kHeader = R"({"alg":"HS256","typ":"JWT"})";
const std::string kGoodKey = token(kHeader, R"({"uid":"u-1","exp":1900000000})");

// Normalises before checking, so the shape table holds texts as a user would paste them.
// "accepted" stands for success and lets one string comparison cover both outcomes.
std::string shape_message(const std::string& pasted) {
    auto r = check_key_shape(normalise_key(pasted));
    return r ? "accepted" : r.error().message();
}

// These messages are compared in full, so a change of wording in the shape check has to be made
// here too.
const std::string kEmpty = "Paste your subscription key first.";
const std::string kEmptySection =
    "That key has an empty section, which usually means part of it was cut off when it was copied.";
const std::string kBadChars =
    "That key contains characters a JWT cannot contain. Copy it again without adding spaces or quotes.";
const std::string kNotHeader =
    "The first part of that key is not a JSON header, so it is not a JWT. Check that you copied the whole key.";
// The count is passed as text because the message spells out "one" and "two" but writes larger
// counts as digits, such as "4" and "11".
std::string parts(const std::string& count) {
    return "That is not a subscription key. A JWT has three parts separated by dots, and this has " + count + ".";
}

// In each table `name` becomes the ending of the test's name, so it must be unique within that
// table and use only letters, digits and underscores.
struct NormaliseCase {
    const char* name;
    std::string pasted;
    std::string normalised;
};

class NormaliseTable : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTable, Normalises) {
    EXPECT_EQ(normalise_key(GetParam().pasted), GetParam().normalised);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTable,
    ::testing::Values(
        NormaliseCase{"trailing_line_break", "aaa.bbb.ccc\r\n", "aaa.bbb.ccc"},
        NormaliseCase{"surrounding_double_quotes", "\"aaa.bbb.ccc\"", "aaa.bbb.ccc"},
        NormaliseCase{"several_mixed_quotes_each_end", "`'\"aaa.bbb.ccc\"'``", "aaa.bbb.ccc"},
        NormaliseCase{"split_over_two_lines", "aaa.bb\nb.ccc", "aaa.bbb.ccc"},
        NormaliseCase{"unicode_spaces_anywhere", "\u00A0aaa.\u3000bbb\u2028.c\u202Fcc\t", "aaa.bbb.ccc"},
        NormaliseCase{"quotes_outside_spaces", " \" aaa.bbb.ccc \" ", "aaa.bbb.ccc"},
        NormaliseCase{"inner_quote_kept", "\"aa'a.bbb.ccc\"", "aa'a.bbb.ccc"},
        NormaliseCase{"only_quotes_and_spaces", " '\"` \n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
    const char* name;
    std::string pasted;
    std::string expected;  // the message, or "accepted"
};

class ShapeTable : public ::testing::TestWithParam<ShapeCase> {};

// Each input yields a single message, so a key with several faults also fixes the order in which
// the rules are applied.
TEST_P(ShapeTable, FirstFailingRuleDecides) {
    EXPECT_EQ(shape_message(GetParam().pasted), GetParam().expected);
}

// The number of sections is checked before their content: ".." has three sections, passes the
// count and then fails as empty. The header must be a JSON object whose `alg` is text, though that
// text may be empty. The payload is not examined at this stage, so "not json" there is still
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeTable,
    ::testing::Values(
        ShapeCase{"empty", "", kEmpty},
        ShapeCase{"blank_and_quotes_only", "  \"\" \n", kEmpty},
        ShapeCase{"one_section", "abcdef", parts("one")},
        ShapeCase{"two_sections", "abc.def", parts("two")},
        ShapeCase{"four_sections", "a.b.c.d", parts("4")},
        ShapeCase{"eleven_sections", "a.b.c.d.e.f.g.h.i.j.k", parts("11")},
        ShapeCase{"only_dots", "..", kEmptySection},
        ShapeCase{"empty_middle_section", "abc..def", kEmptySection},
        ShapeCase{"empty_last_section", "abc.def.", kEmptySection},
        ShapeCase{"plus_sign", "ab+c.def.ghi", kBadChars},
        ShapeCase{"slash", "abc.de/f.ghi", kBadChars},
        ShapeCase{"padding", "abc.def.ghi=", kBadChars},
        ShapeCase{"inner_quote", "ab\"c.def.ghi", kBadChars},
        // Sections are checked in order, each for emptiness and then
        // characters, so a bad first section wins over an empty second one.
        ShapeCase{"bad_first_before_empty_second", "a+b..c", kBadChars},
        ShapeCase{"header_not_json", "bm90IGpzb24.e30.sig", kNotHeader},
        ShapeCase{"header_json_array", token(R"(["alg"])", "{}"), kNotHeader},
        ShapeCase{"header_without_alg", token(R"({"typ":"JWT"})", "{}"), kNotHeader},
        ShapeCase{"alg_not_string", token(R"({"alg":256})", "{}"), kNotHeader},
        ShapeCase{"alg_empty_string", token(R"({"alg":""})", "{}"), "accepted"},
        ShapeCase{"pasted_with_quotes_and_line_break", "\"" + kGoodKey + "\"\n", "accepted"},
        ShapeCase{"pasted_over_two_lines", kGoodKey.substr(0, 10) + "\r\n" + kGoodKey.substr(10), "accepted"},
        ShapeCase{"payload_not_json", token(kHeader, "not json"), "accepted"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetailsCase {
    const char* name;
    // Encoded exactly as written, so it need not be JSON at all.
    std::string payload;
    std::string status;  // the whole status record as JSON text
};

class DetailsTable : public ::testing::TestWithParam<DetailsCase> {};

// Calls `describe_key` directly, without the shape check. Comparing the dumped text and not the
// parsed value also fixes the order of the members and the way numbers are written.
TEST_P(DetailsTable, StatusCarriesTheTokenDetails) {
    const std::string key = token(kHeader, GetParam().payload);
    Json got = describe_key(key).to_json();
    got.erase("hint");  // the hint has its own table
    EXPECT_EQ(got.dump(), GetParam().status);
}

// The account of a payload that is an object but carries no usable claims. A payload that is not
// an object gives a plain null account instead. Claims are trimmed, and blank or non-text ones
// count as absent: a `role` of 7 becomes null, and a `uid` of two spaces lets `sub` take its
// place.
const char* const kNoAccount = R"({"uid":null,"name":null,"phone":null,"role":null,"label":null})";
// Both arguments are pasted in as raw JSON, so a missing expiry is passed as "null" and a number
// without quotes. The algorithm is fixed because the details test always uses `kHeader`.
std::string details(const std::string& exp, const std::string& account) {
    return R"({"configured":true,"algorithm":"HS256","expiresAt":)" + exp + R"(,"account":)" + account + "}";
}

// An expiry counts only if it is a whole number, or text holding one, that fits a signed 64-bit
// integer. 9223372036854775808 is one past the largest and gives null, while the smallest,
// -9223372036854775808, is kept. 1.7e9 gives null although its value is whole, because of how it
// is written. As text, " +42 " is trimmed and read as 42.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetailsTable,
    ::testing::Values(
        DetailsCase{"payload_not_json", "not json", details("null", "null")},
        DetailsCase{"payload_json_array", "[1,2]", details("null", "null")},
        DetailsCase{"empty_object", "{}", details("null", kNoAccount)},
        DetailsCase{"integer_exp", R"({"exp":1700000000})", details("1700000000", kNoAccount)},
        DetailsCase{"negative_exp", R"({"exp":-5})", details("-5", kNoAccount)},
        DetailsCase{"digit_string_exp", R"({"exp":"1700000000"})", details("1700000000", kNoAccount)},
        DetailsCase{"signed_padded_string_exp", R"({"exp":" +42 "})", details("42", kNoAccount)},
        DetailsCase{"int64_min_string_exp", R"({"exp":"-9223372036854775808"})",
                    details("-9223372036854775808", kNoAccount)},
        DetailsCase{"fractional_exp", R"({"exp":1700000000.5})", details("null", kNoAccount)},
        DetailsCase{"exponent_exp", R"({"exp":1.7e9})", details("null", kNoAccount)},
        DetailsCase{"exp_past_int64", R"({"exp":9223372036854775808})", details("null", kNoAccount)},
        DetailsCase{"string_exp_past_int64", R"({"exp":"9223372036854775808"})", details("null", kNoAccount)},
        DetailsCase{"fractional_string_exp", R"({"exp":"17.5"})", details("null", kNoAccount)},
        DetailsCase{"bare_sign_string_exp", R"({"exp":"-"})", details("null", kNoAccount)},
        DetailsCase{"boolean_exp", R"({"exp":true})", details("null", kNoAccount)},
        DetailsCase{"sub_stands_in_for_uid", R"({"sub":"s-9"})",
                    details("null", R"({"uid":"s-9","name":null,"phone":null,"role":null,"label":null})")},
        DetailsCase{"uid_wins_over_sub", R"({"uid":" u-1 ","sub":"s-9"})",
                    details("null", R"({"uid":"u-1","name":null,"phone":null,"role":null,"label":null})")},
        DetailsCase{"blank_uid_falls_back_to_sub", R"({"uid":"  ","sub":"s-9"})",
                    details("null", R"({"uid":"s-9","name":null,"phone":null,"role":null,"label":null})")},
        DetailsCase{"claims_trimmed_blank_and_typed", R"({"name":"   ","phone":" +20 100 ","role":7,"label":"Shop"})",
                    details("null", R"({"uid":null,"name":null,"phone":"+20 100","role":null,"label":"Shop"})")}),
    [](const auto& info) { return std::string(info.param.name); });

struct HintCase {
    const char* name;
    std::string key;
    std::string hint;
};

class HintTable : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintTable, ShowsOnlyTheEnds) {
    EXPECT_EQ(key_hint(GetParam().key), GetParam().hint);
}

// Repeats 0 to 9, so each position can be recognised in a hint. The 21st character, at index 20,
// is 0 again.
std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HintTable,
    ::testing::Values(HintCase{"one_character", "x", "set"},
                      HintCase{"twenty_characters", digits(20), "set"},
                      HintCase{"twenty_one_characters", digits(21), "01234567\u202634567890"},
                      HintCase{"two_hundred_characters", std::string(8, 'A') + std::string(184, 'b') + "CCCCCCCC",
                               "AAAAAAAA\u2026CCCCCCCC"},
                      // Characters, not bytes: twenty two-byte letters are 40
                      // bytes but still a short key.
                      HintCase{"twenty_non_ascii_characters", [] {
                                   // Appends in a loop because the repeating string constructor
                                   // takes a single `char`, and this letter is two bytes long in
                                   // UTF-8.
                                   std::string s;
                                   for (int i = 0; i < 20; ++i) s += "\u00E9";
                                   return s;
                               }(), "set"},
                      HintCase{"non_ascii_ends_kept_whole", "\u00E9" + digits(20) + "\u00FC",
                               "\u00E90123456\u20263456789\u00FC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyHint, TwoHundredCharacterKeyHasSeventeenCharacterHint) {
    const std::string hint = key_hint(std::string(200, 'k'));
    // Eight characters, the ellipsis and eight more make 17. Counting bytes would give 19, as the
    // ellipsis takes three in UTF-8.
    EXPECT_EQ(utf8_length(hint), 17u);
}

// A workspace whose data folder holds the key file, and the three commands
// called through the real command table.
class KeyStore : public ::testing::Test {
protected:
    // The members below are initialised in this order, each path from the one before it, so they
    // cannot be rearranged.
    Workspace ws;
    fs::path data = ws.root.path() / "data";
    fs::path file = data / "api-key.json";

    // Points the commands at the folder the tests inspect. It has to happen before the first
    // command of a test.
    void SetUp() override { ws.state->config.data_dir = data; }

    // Runs a command that is expected to succeed. An error reply is recorded as a failure without
    // ending the test, and the caller gets a null value, so its own comparisons still run.
    Json ok(const std::string& command, Json args = Json::object()) {
        auto reply = ws.call(command, std::move(args));
        auto* value = std::get_if<Json>(&reply);
        if (!value) ADD_FAILURE() << command << ": " << reply_text(reply);
        return value ? *value : Json();
    }
    // The marker text makes a missing key readable in a failed comparison and keeps it distinct
    // from an empty one.
    std::string stored_in_memory() { return ws.state->api_key.get().value_or("<none>"); }
};

// Without a key all members are still present, as nulls, so the answer has the same shape either
// way.
const std::string kNotConfigured =
    R"({"configured":false,"hint":null,"algorithm":null,"expiresAt":null,"account":null})";

TEST_F(KeyStore, SetStoresTheNormalisedKeyOwnerOnlyAndAnswersWithoutIt) {
    const std::string key = token(kHeader, R"({"sub":"acct-7","name":"Mona","exp":"1900000000"})");
    // The line break falls after 30 characters, inside the 36 that encode the header, so storing
    // this correctly needs the inner white space removed as well as the quotes and spaces around
    // it.
    Json status = ok("api_key_set", {{"key", "  \"" + key.substr(0, 30) + "\n" + key.substr(30) + "\"\r\n"}});

    // The expected answer takes `uid` from `sub` and turns the expiry given as text into a number.
    EXPECT_EQ(status.dump(), R"({"configured":true,"hint":")" + key.substr(0, 8) + "\u2026" +
                                 key.substr(key.size() - 8) +
                                 R"(","algorithm":"HS256","expiresAt":1900000000,"account":{"uid":"acct-7",)"
                                 R"("name":"Mona","phone":null,"role":null,"label":null}})");
    // The hint shows both ends, but the key as a whole must not appear anywhere in the answer.
    EXPECT_EQ(status.dump().find(key), std::string::npos);
    EXPECT_EQ(read_text(file), "{\n  \"key\": \"" + key + "\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the mode
    // must be exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(stored_in_memory(), key);
    EXPECT_EQ(ok("api_key_status"), status);
    // What was written is what the next start loads.
    EXPECT_EQ(load_stored_key(data), key);
}

TEST_F(KeyStore, SetReplacesAnOpenFileWholeAndNarrowsItsMode) {
    // The extra `note` member must be gone afterwards: a set writes a new file and does not merge
    // into the old one.
    write_text(file, R"({"key":"old-key-with-a-much-longer-text-than-the-new-one","note":"kept?"})");
    // The file is first made readable by group and others, so the narrow mode found at the end can
    // only come from the set.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ok("api_key_set", {{"key", kGoodKey}});
    EXPECT_EQ(read_text(file), "{\n  \"key\": \"" + kGoodKey + "\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(KeyStore, RefusedKeyChangesNothing) {
    ws.state->api_key.set(kGoodKey);
    // The spacing differs from the form a set writes, so even rewriting the same key would show up
    // in the comparison below.
    write_text(file, "{\"key\": \"" + kGoodKey + "\"}");
    auto reply = ws.call("api_key_set", {{"key", "abc.def"}});
    EXPECT_EQ(reply_text(reply), Json({{"kind", "validation"}, {"message", parts("two")}}).dump());
    EXPECT_EQ(stored_in_memory(), kGoodKey);
    EXPECT_EQ(read_text(file), "{\"key\": \"" + kGoodKey + "\"}");
}

TEST_F(KeyStore, WriteFailureIsReportedAndMemoryStaysAsItWas) {
    // Memory holds a different key beforehand. If the set updated memory and then failed to write,
    // the last check would find the new key in place of this one.
    ws.state->api_key.set("earlier");
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(file / "inside");
    auto reply = ws.call("api_key_set", {{"key", kGoodKey}});
    auto* error = std::get_if<CoreError>(&reply);
    ASSERT_NE(error, nullptr) << reply_text(reply);
    EXPECT_EQ(error->kind(), ErrorKind::Filesystem);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". What follows the prefix depends on the system and is not compared.
    EXPECT_EQ(error->message().rfind("The key could not be stored: ", 0), 0u) << error->message();
    EXPECT_EQ(stored_in_memory(), "earlier");
}

TEST_F(KeyStore, UncreatableDataFolderIsReportedAsStoreFailure) {
    // A folder cannot be made beneath a regular file whoever runs the test, whereas a folder
    // blocked only by its permissions would not stop root.
    write_text(ws.root.path() / "blocker", "a file where a folder should be");
    ws.state->config.data_dir = ws.root.path() / "blocker" / "data";
    auto reply = ws.call("api_key_set", {{"key", kGoodKey}});
    auto* error = std::get_if<CoreError>(&reply);
    ASSERT_NE(error, nullptr) << reply_text(reply);
    EXPECT_EQ(error->kind(), ErrorKind::Filesystem);
    EXPECT_EQ(error->message().rfind("The key could not be stored: ", 0), 0u) << error->message();
    EXPECT_EQ(stored_in_memory(), "<none>");
}

TEST_F(KeyStore, ClearRemovesFileAndKeyAndSucceedsWithoutAFile) {
    EXPECT_EQ(ok("api_key_clear").dump(), kNotConfigured);  // nothing stored, no folder even

    ok("api_key_set", {{"key", kGoodKey}});
    EXPECT_EQ(ok("api_key_clear").dump(), kNotConfigured);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(stored_in_memory(), "<none>");
    // Status is asked separately, so the cleared state is shown to last beyond the clear's own
    // reply.
    EXPECT_EQ(ok("api_key_status").dump(), kNotConfigured);
}

TEST_F(KeyStore, ClearThatCannotDeleteTheFileSaysSoButForgetsTheKey) {
    ws.state->api_key.set(kGoodKey);
    // The folder is not empty, so a removal that would also take an empty folder fails as well.
    fs::create_directories(file / "inside");  // not deletable as a file
    auto reply = ws.call("api_key_clear", Json::object());
    auto* error = std::get_if<CoreError>(&reply);
    ASSERT_NE(error, nullptr) << reply_text(reply);
    EXPECT_EQ(error->kind(), ErrorKind::Filesystem);
    EXPECT_EQ(error->message().rfind("The key could not be removed: ", 0), 0u) << error->message();
    // Unlike a failed set, which leaves memory alone, a failed clear still drops the key from
    // memory.
    EXPECT_EQ(stored_in_memory(), "<none>");
}

// A set and a clear at the same moment may end either way, but the key in
// memory and the key on disk always end the same way.
TEST_F(KeyStore, ConcurrentSetAndClearLeaveMemoryAndDiskAgreeing) {
    int disagreements = 0;
    // One race seldom hits the narrow moment between the two steps, so it is run many times and
    // the mismatches are counted.
    for (int round = 0; round < 300; ++round) {
        // Each round has its own key, so one left over from an earlier round cannot pass for the
        // current one.
        const std::string key = token(kHeader, R"({"uid":"u-)" + std::to_string(round) + R"("})");
        std::atomic<int> ready{0};
        // Each thread announces itself and waits for the other. Without this the first could
        // finish before the second had even started, and nothing would overlap.
        auto start_together = [&] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
        };
        std::thread setter([&] {
            start_together();
            (void)api_key_set(*ws.state, key);
        });
        std::thread clearer([&] {
            start_together();
            (void)api_key_clear(*ws.state);
        });
        // Both threads must end before the comparison, and before `ready` and `key`, which they
        // use by reference, go out of scope.
        setter.join();
        clearer.join();
        // Both sides are optional values, so no key in memory and no key on disk count as
        // agreement.
        if (ws.state->api_key.get() != load_stored_key(data)) ++disagreements;
    }
    EXPECT_EQ(disagreements, 0);
}

TEST_F(KeyStore, HandEditedShortKeyIsConfiguredWithoutDetails) {
    // Loading trims the text but does not check its shape, so this counts as a key. At 11
    // characters it is too short for a hint with ends, and having no readable header it gives no
    // algorithm.
    write_text(file, R"({"key": "  not-a-token  "})");
    ws.state->api_key.set(load_stored_key(data));
    EXPECT_EQ(ok("api_key_status").dump(),
              R"({"configured":true,"hint":"set","algorithm":null,"expiresAt":null,"account":null})");
}

struct LoadCase {
    const char* name;
    std::optional<std::string> file_text;  // nothing: no file at all
    // Every kind of unusable file is expected to give no key, not an error.
    std::optional<std::string> loaded;
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, LoadsOrGivesNoKey) {
    TempDir dir("corvane-key");
    if (GetParam().file_text) write_text(dir.path() / "api-key.json", *GetParam().file_text);
    EXPECT_EQ(load_stored_key(dir.path()), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTable,
    ::testing::Values(LoadCase{"no_file", std::nullopt, std::nullopt},
                      LoadCase{"written_form", "{\n  \"key\": \"a.b.c\"\n}", "a.b.c"},
                      LoadCase{"trimmed_other_members_ignored", R"({"other":1,"key":"\n a.b.c \t"})", "a.b.c"},
                      LoadCase{"malformed_json", R"({"key": "a.b.c")", std::nullopt},
                      LoadCase{"not_an_object", R"(["a.b.c"])", std::nullopt},
                      LoadCase{"key_not_string", R"({"key": 12})", std::nullopt},
                      LoadCase{"key_missing", R"({"token": "a.b.c"})", std::nullopt},
                      LoadCase{"key_blank", R"({"key": " \u00a0 "})", std::nullopt},
                      LoadCase{"not_utf8", "{\"key\": \"a\xFF\"}", std::nullopt},
                      LoadCase{"empty_file", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyFileLoad, UnreadableKeyFileLoadsAsNoKey) {
    TempDir dir("corvane-key");
    fs::create_directories(dir.path() / "api-key.json");  // a folder cannot be read as the file
    EXPECT_EQ(load_stored_key(dir.path()), std::nullopt);
}

}  // namespace
