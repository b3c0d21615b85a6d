// The window shell's rules that need no display: which embedded file a
// request gets, and which bridge messages are accepted.
#include "base/json.hpp"
#include "shell/bridge.hpp"
#include "shell/embedded_ui.hpp"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <vector>

using namespace corvane;

namespace {

const unsigned char kNone[] = {0};
// Each entry is path, type, bytes, compressed size and full size. The four files cover each step
// of the fallback: a direct hit, a name that needs `.html`, a folder's `index.html` and the root
// page.
const std::vector<EmbeddedAsset> kFiles = {
    {"index.html", "text/html", kNone, 1, 1},
    {"assets/app.js", "text/javascript", kNone, 1, 1},
    {"about.html", "text/html", kNone, 1, 1},
    {"docs/index.html", "text/html", kNone, 1, 1},
};

// The steps are tried in order: the path without its leading slash, then with `.html`, then with
// `/index.html`, then the root `index.html`. Each fallback tried adds a line, so `/docs` logs two
// lines and is served by the second, while `/studio/abc` runs through them all and logs three. An
// empty path is the root page and logs nothing.
TEST(AssetResolution, FallbacksInOrderWithTheirLogLines) {
    struct Case {
        std::string request, served;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"/", "index.html", {}},
        {"", "index.html", {}},
        {"/assets/app.js", "assets/app.js", {}},
        {"/about", "about.html", {"Asset `about` not found; fallback to about.html"}},
        {"/docs", "docs/index.html",
         {"Asset `docs` not found; fallback to docs.html", "Asset `docs` not found; fallback to docs/index.html"}},
        {"/studio/abc", "index.html",
         {"Asset `studio/abc` not found; fallback to studio/abc.html",
          "Asset `studio/abc` not found; fallback to studio/abc/index.html",
          "Asset `studio/abc` not found; fallback to index.html"}},
        {"/assets/missing.js", "index.html",
         {"Asset `assets/missing.js` not found; fallback to assets/missing.js.html",
          "Asset `assets/missing.js` not found; fallback to assets/missing.js/index.html",
          "Asset `assets/missing.js` not found; fallback to index.html"}},
    };
    for (const auto& c : cases) {
        auto r = resolve_asset(kFiles, c.request);
        ASSERT_NE(r.asset, nullptr) << c.request;
        EXPECT_EQ(std::string(r.asset->path), c.served) << c.request;
        EXPECT_EQ(r.fallback_log, c.log) << c.request;
    }
    // The last fallback needs a root page in the list; with no files at all the answer is null,
    // which a caller has to handle.
    EXPECT_EQ(resolve_asset({}, "/x").asset, nullptr);
}

TEST(AssetResolution, DecompressesAndRejectsDamage) {
    const std::string text = "<!doctype html><p>héllo</p>";
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    // The asset points into `out`, and the two altered copies below share those bytes, so `out`
    // must outlive all three and not be resized.
    EmbeddedAsset good{"index.html", "text/html", out.data(), size, text.size()};
    EXPECT_EQ(decompress_asset(good), text);
    EmbeddedAsset wrong_size = good;
    // The stream is whole, but the declared length is one byte too long; the result must match it
    // exactly or nothing is returned.
    wrong_size.size = text.size() + 1;
    EXPECT_EQ(decompress_asset(wrong_size), std::nullopt);
    EmbeddedAsset cut = good;
    // Half a stream may already yield some text, but a cut one must give nothing rather than a
    // part of the page.
    cut.compressed_size = size / 2;
    EXPECT_EQ(decompress_asset(cut), std::nullopt);
}

TEST(BridgeMessages, OnlyWellFormedMessagesWithTheSecretPass) {
    const std::string secret(64, 'a');
    const std::string refused = "This page may not call Corvane's commands.";
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;  // empty when accepted
    };
    // The rows without the right secret get one fixed answer, whatever else is wrong with them;
    // the last two have the secret and so are told the real fault. The 63-character prefix shows
    // that the whole length counts. The nested row holds 300 arrays inside two objects, 302 levels
    // against a limit of 256, and has a message of its own.
    const std::vector<Case> cases = {
        {"call", R"({"secret":")" + secret + R"(","cmd":"get_conversation","args":{"projectId":"x"}})", ""},
        {"call_without_args", R"({"secret":")" + secret + R"(","cmd":"api_key_status"})", ""},
        {"open", R"({"secret":")" + secret + R"(","op":"open","url":"https://example.com"})", ""},
        {"no_secret", R"({"cmd":"get_conversation","args":{}})", refused},
        {"wrong_secret", R"({"secret":")" + std::string(64, 'b') + R"(","cmd":"x"})", refused},
        {"prefix_of_secret", R"({"secret":")" + secret.substr(0, 63) + R"(","cmd":"x"})", refused},
        {"secret_not_string", R"({"secret":1,"cmd":"x"})", refused},
        {"not_json", "get_conversation", refused},
        {"array", "[1,2]", refused},
        {"nested_past_the_limit",
         R"({"secret":")" + secret + R"(","cmd":"x","args":{"a":)" + std::string(300, '[') + std::string(300, ']') + "}}",
         "The message could not be read: the JSON nests deeper than 256 levels."},
        {"missing_cmd", R"({"secret":")" + secret + R"("})", "A command name is required."},
        {"unknown_op", R"({"secret":")" + secret + R"(","op":"exec","url":"x"})", "Unknown bridge operation."},
    };
    for (const auto& c : cases) {
        auto m = read_bridge_message(c.text, secret);
        if (c.refusal.empty()) {
            EXPECT_FALSE(std::holds_alternative<BridgeRefusal>(m)) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(m)) << c.name;
            EXPECT_EQ(std::get<BridgeRefusal>(m).text, c.refusal) << c.name;
        }
    }
    // An empty configured secret never matches, not even an empty one.
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(read_bridge_message(R"({"secret":"","cmd":"x"})", "")));
    // A call without `args` gets an empty object, not null, so a command can look up its arguments
    // without a special case.
    auto call = std::get<BridgeCall>(read_bridge_message(R"({"secret":"s","cmd":"c"})", "s"));
    EXPECT_EQ(call.args, Json::object());
}

TEST(BridgeMessages, OpenerAcceptsOnlyWebMailAndTelephoneAddresses) {
    for (const char* ok : {"https://vercel.com/device", "http://127.0.0.1:5173/", "mailto:a@b.c", "tel:+96170000000",
                           "HTTPS://EXAMPLE.COM"})
        EXPECT_TRUE(is_openable_address(ok)) << ok;
    // An address is refused unless its scheme is an accepted one, so even the app's own `corvane:`
    // pages, file shares and plain paths do not open. `http:/x` shows that the right scheme alone
    // is not enough.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "corvane://app/", "ftp://x", "http:/x", "",
                            "x-scheme-handler:foo", "/home/user", "smb://host/share"})
        EXPECT_FALSE(is_openable_address(bad)) << bad;
}

TEST(BridgeEvents, PayloadTextIsAsciiOnlyAndReadsBackAsThePayload) {
    // Line separators, quotes, a closing tag and bytes that are not UTF-8
    // (as a child's output may hold) must all reach the page as valid text.
    Json payload = {{"projectId", "p"}, {"chunk", "a\u2028b\u2029c “q” </script>"}, {"raw", std::string("x\xff\xfey")}};
    std::string text = event_payload_text(payload);
    // Read as `unsigned char`, because where plain `char` is signed a byte such as 0xE2 would be
    // negative and pass the comparison.
    for (unsigned char c : text) EXPECT_LT(c, 0x80);
    EXPECT_NE(text.find("\\u2028"), std::string::npos);
    Json back = Json::parse(text);
    EXPECT_EQ(back["chunk"], payload["chunk"]);
    // Each of the two invalid bytes becomes one U+FFFD, so the text around them survives and a
    // damaged chunk does not lose the event.
    EXPECT_EQ(back["raw"], "x\ufffd\ufffdy");
    // The body the page runs names the two arguments the shell passes.
    EXPECT_NE(kEventFunctionBody.find("(name, JSON.parse(payload))"), std::string_view::npos);
}

TEST(BridgeScript, CarriesTheSecretAndGuardsItsOrigin) {
    std::string script = bridge_script("cafe");
    EXPECT_NE(script.find("\"cafe\""), std::string::npos);
    EXPECT_EQ(script.find("@SECRET@"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    EXPECT_TRUE(is_app_uri("corvane://app/studio/x"));
    EXPECT_FALSE(is_app_uri("corvane://application/"));
    EXPECT_FALSE(is_app_uri("corvane://app.evil/"));
    EXPECT_FALSE(is_app_uri("http://corvane://app/"));
}

TEST(BridgeScript, CarriesTheResolvedServiceAddressesAsEscapedJson) {
    std::string script = bridge_script(
        "cafe", {.ai_url = "http://127.0.0.1:9/api/ask", .maps_url = "https://m.example/\"</script>\u2028", .key_url = "https://get.example/key"});
    EXPECT_NE(script.find(R"(services: Object.freeze({"geminiApiUrl":"http://127.0.0.1:9/api/ask","googleMapsScraperUrl":)"),
              std::string::npos);
    EXPECT_NE(script.find(R"("keyUrl":"https://get.example/key")"), std::string::npos);
    // A quote in an address cannot end the string, and the script stays ASCII.
    EXPECT_NE(script.find(R"(https://m.example/\"</script>\u2028)"), std::string::npos);
    for (unsigned char c : script) EXPECT_LT(c, 0x80);
    EXPECT_EQ(script.find("@SERVICES@"), std::string::npos);
}

}  // namespace

// Answers put together as text must read exactly as the JSON library would
// have written them, since the page and the tests parse or compare them.
TEST(BridgeAnswers, TextAnswersMatchTheLibrarysOwnOutput) {
    // The NUL is added as a single character because a string built from a literal would end at
    // it. The DEL row is there since JSON lets 0x7F stand unescaped, unlike the control characters
    // below 0x20.
    const std::vector<std::string> cases = {
        "",
        "plain",
        "quote \" and backslash \\",
        std::string("controls \b\f\n\r\t \x01\x1f and NUL ") + '\0' + " end",
        "DEL \x7f stays",
        "Arabic \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 and a line separator \xE2\x80\xA8",
        "emoji \xF0\x9F\x98\x80 / slash",
    };
    for (const auto& text : cases) {
        std::string written;
        append_json_string(written, text);
        EXPECT_EQ(written, Json(text).dump()) << text;
        EXPECT_EQ(bridge_answer_text(true, written), bridge_answer(true, Json(text)));
    }
    const Json error = {{"kind", "validation"}, {"message", "No."}};
    // The text form takes ready JSON and uses it as it is, so its caller must pass valid JSON; the
    // other form takes a value.
    EXPECT_EQ(bridge_answer_text(false, error.dump()), bridge_answer(false, error));
}

TEST(SameWebOrigin, ComparesSchemeHostAndPortWithTheSchemesDefault) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"http://localhost:5173", "http://localhost:5173/about?x=1#top", true},
        {"http://LocalHost:5173/", "http://localhost:5173", true},
        {"http://example.com/", "http://example.com:80/page", true},
        {"https://example.com/", "https://example.com:443", true},
        {"http://localhost:5173", "http://localhost:5174", false},
        {"http://localhost:5173", "http://127.0.0.1:5173", false},
        {"http://example.com", "https://example.com", false},
        {"http://localhost:5173", "corvane://app/", false},
        {"file:///tmp/a.html", "file:///tmp/a.html", false},
        {"about:blank", "about:blank", false},
        {"", "", false},
        {"not an address", "http://localhost:5173", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_web_origin(c.a, c.b), c.same) << c.a << " vs " << c.b;
        // Asked both ways round, since the answer must not depend on which address comes first.
        EXPECT_EQ(same_web_origin(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}
