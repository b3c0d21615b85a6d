// The HTTP relay against real HTTP servers on 127.0.0.1 started by the tests:
// key attachment by origin, statuses, redirects, deadlines, header and body
// rules; and tables for the URL reader, the charset labels and decoders.
#include "state/app_state.hpp"
#include "base/text.hpp"
#include "commands/registry.hpp"
#include "http/body_text.hpp"
#include "http/client.hpp"
#include "http/relay.hpp"
#include "http/url.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/test_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;
using namespace std::chrono_literals;

namespace {

using Piece = LoopbackServer::Piece;

const std::string kKey = "eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ1LTEifQ.c2lnbmF0dXJl";

// Three servers: the business-search service, the AI service (endpoint path
// /api/ask) and an unrelated site, with a key stored.
class Relay : public ::testing::Test {
public:
    LoopbackServer maps, ai, other;
    RecordingShell shell;
    std::shared_ptr<AppState> state = [this] {
        auto s = StateBuilder().http_client().build();
        s->config.maps_url = maps.origin();
        s->config.ai_url = ai.url("/api/ask");
        s->api_key.set(kKey);
        return s;
    }();

    void SetUp() override {
        for (LoopbackServer* s : {&maps, &ai, &other}) s->on([](const auto&) { return answer(200, "fine"); });
    }

    CommandReply call(Json args) {
        Dispatcher dispatcher(state, shell, build_command_table(), 2);
        return call_command(dispatcher, "http_request", std::move(args));
    }
    Json ok(Json args) {
        auto reply = call(std::move(args));
        auto* value = std::get_if<Json>(&reply);
        if (!value) ADD_FAILURE() << reply_text(reply);
        return value ? *value : Json();
    }
    CoreError failed(Json args) {
        auto reply = call(std::move(args));
        auto* error = std::get_if<CoreError>(&reply);
        if (!error) {
            ADD_FAILURE() << reply_text(reply);
            return CoreError::unknown("no error");
        }
        return *error;
    }
};

// Which Authorization values reached a server, for each way of asking.
struct KeyCase {
    const char* name;
    std::function<std::string(const Relay&)> url;  // built from the fixture's servers
    Json headers;
    const char* server;  // "maps", "ai" or "other"
    std::vector<std::string> received;
};

class KeyAttachment : public Relay, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyAttachment, KeyOnlyForTheConfiguredOrigins) {
    const auto& c = GetParam();
    Json args = {{"url", c.url(*this)}};
    if (!c.headers.is_null()) args["headers"] = c.headers;
    EXPECT_EQ(ok(args)["status"], 200);
    LoopbackServer& server = std::string(c.server) == "maps" ? maps : std::string(c.server) == "ai" ? ai : other;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].all("authorization"), c.received);
}

const std::vector<std::string> kBearer = {"Bearer " + kKey};

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyAttachment,
    ::testing::Values(
        KeyCase{"ai_endpoint", [](const Relay& r) { return r.ai.url("/api/ask"); }, nullptr, "ai", kBearer},
        KeyCase{"ai_origin_other_path_and_query", [](const Relay& r) { return r.ai.url("/v2/other?x=1"); }, nullptr,
                "ai", kBearer},
        KeyCase{"maps_search", [](const Relay& r) { return r.maps.url("/api/search?type=cafe&country=EG"); },
                nullptr, "maps", kBearer},
        KeyCase{"scheme_and_host_case_differ",
                [](const Relay& r) { return "HTTP://127.0.0.1:" + std::to_string(r.ai.port()) + "/api/ask"; },
                nullptr, "ai", kBearer},
        KeyCase{"same_host_other_port_same_path", [](const Relay& r) { return r.other.url("/api/ask"); }, nullptr,
                "other", {}},
        KeyCase{"same_port_other_host_name",
                [](const Relay& r) { return "http://localhost:" + std::to_string(r.ai.port()) + "/api/ask"; },
                nullptr, "ai", {}},
        KeyCase{"caller_authorization_in_capitals_wins", [](const Relay& r) { return r.ai.url("/api/ask"); },
                Json{{"AUTHORIZATION", "Basic dXNlcjpwdw=="}}, "ai", {"Basic dXNlcjpwdw=="}},
        KeyCase{"caller_authorization_elsewhere_unchanged", [](const Relay& r) { return r.other.url("/"); },
                Json{{"authorization", "Token abc"}}, "other", {"Token abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

bool libcurl_is_loaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// libcurl is opened by the first request, not at start-up. The check runs in
// a process of its own (a death test re-runs this binary for this test only),
// because an earlier test of the same process may have sent a request.
TEST(HttpClientLoading, LibcurlIsLoadedByTheFirstRequestOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool before = libcurl_is_loaded();
            struct Probe : Relay {
                void TestBody() override {}
            } fixture;
            fixture.SetUp();
            bool after_creation = libcurl_is_loaded();
            Json got = fixture.ok({{"url", fixture.other.url("/")}});
            bool after_request = libcurl_is_loaded();
            std::fprintf(stderr, "before %d created %d requested %d status %s\n", before, after_creation,
                         after_request, got.value("status", Json()).dump().c_str());
            std::exit(!before && !after_creation && after_request && got.value("status", 0) == 200 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before 0 created 0 requested 1 status 200");
}

TEST_F(Relay, NoKeyOrEmptyKeyAttachesNothing) {
    for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>("")}) {
        state->api_key.set(key);
        ok({{"url", ai.url("/api/ask")}});
    }
    auto requests = ai.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) EXPECT_EQ(r.one("authorization"), "<absent>");
}

TEST_F(Relay, InvalidConfiguredUrlTakesNoPartButTheOtherStillDoes) {
    state->config.maps_url = "not a url";
    ok({{"url", ai.url("/api/ask")}});
    EXPECT_EQ(ai.requests().at(0).all("authorization"), kBearer);
    EXPECT_EQ(key_origins(state->config), std::vector<std::string>{ai.origin()});
}

TEST_F(Relay, KeyDoesNotFollowARedirectToAnotherOrigin) {
    ai.on([&](const auto&) { return answer(307, "", "Location: " + other.url("/landing") + "\r\n"); });
    other.on([](const auto&) { return answer(200, "landed"); });
    Json got = ok({{"url", ai.url("/api/ask")}, {"method", "POST"}, {"body", "{\"prompt\":\"hi\"}"}});
    EXPECT_EQ(got["body"], "landed");
    EXPECT_EQ(ai.requests().at(0).all("authorization"), kBearer);
    auto landed = other.requests();
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].target, "/landing");
    EXPECT_EQ(landed[0].one("authorization"), "<absent>");
    // A 307 keeps the method and the body.
    EXPECT_EQ(landed[0].method, "POST");
    EXPECT_EQ(landed[0].body, "{\"prompt\":\"hi\"}");
}

TEST_F(Relay, ErrorStatusesAreResults) {
    struct Case {
        int status;
        bool ok;
    };
    for (Case c : {Case{201, true}, Case{404, false}, Case{500, false}}) {
        other.on([&](const auto&) { return answer(c.status, "text for " + std::to_string(c.status)); });
        Json got = ok({{"url", other.url("/x")}});
        EXPECT_EQ(got.dump(), Json({{"status", c.status},
                                    {"ok", c.ok},
                                    {"body", "text for " + std::to_string(c.status)},
                                    {"headers", {{"content-length", "12"}, {"connection", "close"}}}})
                                  .dump());
    }
}

// `/hop/N` redirects to `/hop/N-1` until `/hop/0` answers.
void serve_hops(LoopbackServer& server) {
    server.on([](const LoopbackServer::Request& r) {
        int n = std::stoi(r.target.substr(5));
        if (n == 0) return answer(200, "arrived", "X-Final: yes\r\n");
        return answer(302, "hop body " + std::to_string(n),
                      "Location: /hop/" + std::to_string(n - 1) + "\r\nX-Hop: " + std::to_string(n) +
                          "\r\nSet-Cookie: hop=" + std::to_string(n) + "\r\n");
    });
}

TEST_F(Relay, TenRedirectsAreFollowedAndOnlyTheFinalAnswerIsReturned) {
    serve_hops(other);
    Json got = ok({{"url", other.url("/hop/10")}});
    EXPECT_EQ(got["status"], 200);
    EXPECT_EQ(got["body"], "arrived");
    EXPECT_EQ(got["headers"].dump(), R"({"content-length":"7","connection":"close","x-final":"yes"})");
    EXPECT_EQ(other.requests().size(), 11u);
}

TEST_F(Relay, ElevenRedirectsInARowCannotReachTheService) {
    serve_hops(other);
    CoreError e = failed({{"url", other.url("/hop/11")}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message().rfind("The service could not be reached: ", 0), 0u) << e.message();
}

TEST_F(Relay, DeadlineMidBodyIsAReadFailure) {
    other.on([](const auto&) {
        return std::vector<Piece>{
            {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nfirst bytes", 30s}};
    });
    CoreError e = failed({{"url", other.url("/slow")}, {"timeoutMs", 300u}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message().rfind("The response could not be read: ", 0), 0u) << e.message();
    other.release();
}

TEST_F(Relay, ConnectionLostMidBodyIsAReadFailure) {
    other.on([](const auto&) {
        return std::vector<Piece>{{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\ncut"}};
    });
    CoreError e = failed({{"url", other.url("/cut")}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message().rfind("The response could not be read: ", 0), 0u) << e.message();
}

TEST_F(Relay, NoAnswerBeforeTheDeadlineCannotReachTheService) {
    other.on([](const auto&) { return std::vector<Piece>{{"", 30s}}; });
    CoreError e = failed({{"url", other.url("/silent")}, {"timeoutMs", 300u}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message().rfind("The service could not be reached: ", 0), 0u) << e.message();
    other.release();
}

TEST_F(Relay, RefusedConnectionCannotReachTheService) {
    int port = 0;
    {
        LoopbackServer closed;
        port = closed.port();
    }
    CoreError e = failed({{"url", "http://127.0.0.1:" + std::to_string(port) + "/"}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message().rfind("The service could not be reached: ", 0), 0u) << e.message();
}

TEST_F(Relay, ZeroTimeLimitHasAlreadyPassed) {
    CoreError e = failed({{"url", other.url("/")}, {"timeoutMs", 0u}});
    EXPECT_EQ(e.message(), "The service could not be reached: Timeout was reached");
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(Relay, ResponseHeadersLowerCasedLastWinsAndNonAsciiLeftOut) {
    other.on([](const auto&) {
        return answer(200, "",
                      "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-Latin: caf\xE9\r\nX-Tab: a\tb\r\n"
                      "X-Twice: first\r\nX-Twice: s\xC3\xA9\r\n");
    });
    Json headers = ok({{"url", other.url("/")}})["headers"];
    EXPECT_EQ(headers.dump(),
              R"({"content-length":"0","connection":"close","set-cookie":"b=2","x-tab":"a\tb","x-twice":"first"})");
}

TEST_F(Relay, RequestGoesOutAsGiven) {
    other.on([](const auto&) { return answer(200, "ok"); });
    ok({{"url", other.url("/echo?q=1")},
        {"body", "payload"},
        {"headers", {{"X-Custom", "value 1"}, {"X-Empty", ""}}}});
    auto r = other.requests().at(0);
    // `method` left out with a body: GET carrying the body.
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/echo?q=1");
    EXPECT_EQ(r.body, "payload");
    EXPECT_EQ(r.one("x-custom"), "value 1");
    EXPECT_EQ(r.one("x-empty"), "");
    EXPECT_EQ(r.one("user-agent"), "Corvane/0.1.0");
    EXPECT_EQ(r.one("accept"), "*/*");
    // Nothing of the client's own about the body beyond its length.
    EXPECT_EQ(r.one("content-type"), "<absent>");
    EXPECT_EQ(r.one("expect"), "<absent>");
    EXPECT_EQ(r.one("content-length"), "7");
}

struct MethodCase {
    const char* name;
    Json method;
    std::optional<std::string> body;
    std::string sent;  // the method the server saw, or the error message
};

class Methods : public Relay, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(Methods, SentExactlyOrRefused) {
    const auto& c = GetParam();
    other.on([](const LoopbackServer::Request& r) {
        // A HEAD answer announces a length but carries no body.
        if (r.method == "HEAD") return std::vector<Piece>{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"}};
        return answer(200, r.method + ":" + r.body);
    });
    Json args = {{"url", other.url("/m")}, {"method", c.method}};
    if (c.body) args["body"] = *c.body;
    auto reply = call(args);
    if (auto* error = std::get_if<CoreError>(&reply)) {
        EXPECT_EQ(error->to_json().dump(), Json({{"kind", "validation"}, {"message", c.sent}}).dump());
        EXPECT_TRUE(other.requests().empty());
        return;
    }
    auto requests = other.requests();
    ASSERT_EQ(requests.size(), 1u) << reply_text(reply);
    EXPECT_EQ(requests[0].method, c.sent);
    EXPECT_EQ(requests[0].body, c.body.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Methods,
    ::testing::Values(MethodCase{"null_means_get", nullptr, std::nullopt, "GET"},
                      MethodCase{"post_with_body", "POST", "{\"a\":1}", "POST"},
                      MethodCase{"post_without_body", "POST", std::nullopt, "POST"},
                      MethodCase{"patch_with_body", "PATCH", "x", "PATCH"},
                      MethodCase{"delete", "DELETE", std::nullopt, "DELETE"},
                      MethodCase{"non_standard_capitals", "PURGECACHE", std::nullopt, "PURGECACHE"},
                      MethodCase{"lower_case_is_its_own_method", "get", std::nullopt, "get"},
                      MethodCase{"head_does_not_wait_for_a_body", "HEAD", std::nullopt, "HEAD"},
                      MethodCase{"space_refused", "GE T", std::nullopt,
                                 "\u201CGE T\u201D is not a valid HTTP method."},
                      MethodCase{"empty_refused", "", std::nullopt, "\u201C\u201D is not a valid HTTP method."},
                      MethodCase{"line_break_refused", "GET\r\nX-Injected: 1", std::nullopt,
                                 "\u201CGET\r\nX-Injected: 1\u201D is not a valid HTTP method."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way a call is refused before anything is sent, as one table: the
// table's own argument decoding (plain text), the relay's checks of method,
// URL and scheme (validation), and headers the protocol cannot carry
// (network, found while the request is prepared).
TEST_F(Relay, RefusedCallsSendNothing) {
    auto error = [](const char* kind, const std::string& message) {
        return Json({{"kind", kind}, {"message", message}}).dump();
    };
    auto plain = [](const std::string& text) { return "plain: invalid args " + text; };
    const std::string reachable = other.url("/");
    struct Case {
        Json args;
        std::string reply;
    };
    const Case cases[] = {
        {{{"url", "ftp://example.com/file"}}, error("validation", "Only http and https URLs can be requested.")},
        {{{"url", "file:///etc/passwd"}}, error("validation", "Only http and https URLs can be requested.")},
        {{{"url", "javascript:alert(1)"}}, error("validation", "Only http and https URLs can be requested.")},
        {{{"url", "/api/ask"}}, error("validation", "The URL is not valid: relative URL without a base")},
        {{{"url", "http://"}}, error("validation", "The URL is not valid: empty host")},
        {{{"url", "http://127.0.0.1:70000/"}}, error("validation", "The URL is not valid: invalid port number")},
        // The method is checked before the URL.
        {{{"url", "nonsense"}, {"method", "A B"}}, error("validation", "\u201CA B\u201D is not a valid HTTP method.")},
        {{{"url", reachable}, {"headers", {{"Bad Name", "x"}}}},
         error("network", "The service could not be reached: invalid HTTP header name \u201CBad Name\u201D")},
        {{{"url", reachable}, {"headers", {{"X-Ok", "v"}, {"X-Split", "a\r\nX-Injected: 1"}}}},
         error("network", "The service could not be reached: invalid value for the HTTP header \u201CX-Split\u201D")},
        {{{"url", reachable}, {"headers", {{"", "x"}}}},
         error("network", "The service could not be reached: invalid HTTP header name \u201C\u201D")},
        {Json::object(), plain("`url` for command `http_request`: command http_request missing required key url")},
        {{{"url", 5}}, plain("`url` for command `http_request`: invalid type: integer `5`, expected a string")},
        {{{"url", "http://x/"}, {"headers", {{"a", 1}}}},
         plain("`headers` for command `http_request`: invalid type: integer `1`, expected a string")},
        {{{"url", "http://x/"}, {"headers", "a: b"}},
         plain("`headers` for command `http_request`: invalid type: string \"a: b\", expected a map")},
        {{{"url", "http://x/"}, {"timeoutMs", -1}},
         plain("`timeoutMs` for command `http_request`: invalid value: integer `-1`, expected u64")},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_text(call(c.args)), c.reply) << c.args.dump();
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(Relay, SchemeInCapitalsIsStillHttp) {
    EXPECT_EQ(ok({{"url", "HTTP://127.0.0.1:" + std::to_string(other.port()) + "/"}})["status"], 200);
}

TEST_F(Relay, BodiesAreDecodedByBomThenCharset) {
    struct Case {
        const char* name;
        std::string content_type;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"iso_8859_1_declared", "text/plain; charset=ISO-8859-1", "caf\xE9 \x80", "caf\u00E9 \u20AC"},
        {"utf8_bom_removed", "text/plain", "\xEF\xBB\xBFhello", "hello"},
        {"bom_beats_charset", "text/plain; charset=latin1", "\xEF\xBB\xBF\xC3\xA9", "\u00E9"},
        {"utf16le_bom", "", std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {"unknown_label_is_utf8", "text/html; charset=klingon", "\xC3\xA9", "\u00E9"},
        {"malformed_utf8", "application/json", "a\xFF" "b", "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        other.on([&](const auto&) {
            return answer(200, c.bytes, c.content_type.empty() ? "" : "Content-Type: " + c.content_type + "\r\n");
        });
        EXPECT_EQ(ok({{"url", other.url("/")}})["body"], c.text) << c.name;
    }
}

// Eight exchanges held open together by the server while a one-thread
// command pool still answers another command: a relay request must not
// occupy a worker thread while it waits for the network.
TEST_F(Relay, HeldRequestsDoNotOccupyTheCommandPool) {
    other.on([](const auto&) {
        return std::vector<Piece>{
            {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n", 30s}, {"done"}};
    });
    Dispatcher dispatcher(state, shell, build_command_table(), 1);
    std::mutex m;
    std::vector<CommandReply> replies;
    for (int i = 0; i < 8; ++i)
        dispatcher.dispatch("http_request", {{"url", other.url("/held/" + std::to_string(i))}},
                            [&](CommandReply r) {
                                std::lock_guard lock(m);
                                replies.push_back(std::move(r));
                            });
    // Generous limits only guard against a hang; they measure nothing.
    ASSERT_TRUE(other.wait_for_requests(8, 20s)) << "the eight requests were not in flight together";
    std::promise<CommandReply> status;
    dispatcher.dispatch("api_key_status", Json::object(), [&](CommandReply r) { status.set_value(std::move(r)); });
    auto answered = status.get_future();
    ASSERT_EQ(answered.wait_for(20s), std::future_status::ready) << "a held request blocked the pool";
    EXPECT_EQ(reply_text(answered.get()).substr(0, 18), R"({"configured":true)");
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(replies.empty());
    }
    other.release();
    dispatcher.drain();
    ASSERT_EQ(replies.size(), 8u);
    for (const auto& r : replies) EXPECT_EQ(reply_text(r).substr(0, 38), R"({"status":200,"ok":true,"body":"done",)");
}

TEST(RelayRules, TimeLimit) {
    EXPECT_EQ(relay_time_limit(std::nullopt), 60000ms);
    EXPECT_EQ(relay_time_limit(900000), 600000ms);
    EXPECT_EQ(relay_time_limit(600000), 600000ms);
    EXPECT_EQ(relay_time_limit(1234), 1234ms);
}

TEST(RelayRules, KeyOriginsFromTheTwoConfiguredUrls) {
    struct Case {
        std::string maps, ai;
        std::vector<std::string> origins;
    };
    const Case cases[] = {
        {"https://maps.example.com", "https://ai.example.com/api/ask",
         {"https://maps.example.com", "https://ai.example.com"}},
        {"HTTPS://Maps.Example.COM:443/", "http://ai.example.com:80/api/ask?x#y",
         {"https://maps.example.com", "http://ai.example.com"}},
        {"http://127.0.0.1:8080/base", "https://ai.example.com:8443/api/ask",
         {"http://127.0.0.1:8080", "https://ai.example.com:8443"}},
        {"not a url", "https://ai.example.com/api/ask", {"https://ai.example.com"}},
        {"", "http://", {}},
    };
    for (const auto& c : cases) {
        Config config;
        config.maps_url = c.maps;
        config.ai_url = c.ai;
        EXPECT_EQ(key_origins(config), c.origins) << c.maps << " " << c.ai;
    }
}

TEST(RelayRules, ResponseHeaderObjectSkipsNamesThatAreNoTokens) {
    HttpHeaders raw = {{"X-A", "1"}, {"X\xFFName", "2"}, {"x-a", "3"}, {"X-B", "del\x7F"}};
    EXPECT_EQ(response_header_object(raw).dump(), R"({"x-a":"3"})");
}

struct UrlCase {
    const char* name;
    std::string input;
    std::string origin;  // or "error: {reason}"
    std::string href;
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, ReadsLikeABrowser) {
    const auto& c = GetParam();
    auto parsed = parse_web_url(c.input);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        EXPECT_EQ("error: " + *reason, c.origin);
        return;
    }
    const WebUrl& url = std::get<WebUrl>(parsed);
    EXPECT_EQ(url.origin(), c.origin);
    if (!c.href.empty()) {
        EXPECT_EQ(url.href, c.href);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTable,
    ::testing::Values(
        UrlCase{"case_default_port_spaces", "  HTTPS://Example.COM:443/a b?q=1 2#frag\n", "https://example.com",
                "https://example.com/a%20b?q=1%202"},
        UrlCase{"empty_path_becomes_slash", "http://127.0.0.1:8080", "http://127.0.0.1:8080",
                "http://127.0.0.1:8080/"},
        UrlCase{"tabs_and_breaks_removed", "ht\ttp://ex\nample.com/p\r", "http://example.com",
                "http://example.com/p"},
        UrlCase{"backslashes_are_slashes", "http:\\\\example.com\\a\\b", "http://example.com",
                "http://example.com/a/b"},
        UrlCase{"missing_slashes", "http:example.com", "http://example.com", "http://example.com/"},
        UrlCase{"backslash_before_at_ends_the_host", "https://ai.corvane.app\\@evil.example/",
                "https://ai.corvane.app", "https://ai.corvane.app/@evil.example/"},
        UrlCase{"fragment_at_ends_the_host", "http://evil.example#@ai.corvane.app/", "http://evil.example",
                "http://evil.example/"},
        UrlCase{"credentials_not_in_origin", "http://us er:p@ss@example.com:81/", "http://example.com:81",
                "http://us%20er:p%40ss@example.com:81/"},
        UrlCase{"ipv6", "http://[0:0::1]:3000/x", "http://[::1]:3000", "http://[::1]:3000/x"},
        UrlCase{"ipv4_short_hex_form", "http://0x7f.1/", "http://127.0.0.1", "http://127.0.0.1/"},
        UrlCase{"percent_encoded_host", "http://%61i.example/", "http://ai.example", "http://ai.example/"},
        UrlCase{"international_domain", "http://B\u00FCcher.de/", "http://xn--bcher-kva.de",
                "http://xn--bcher-kva.de/"},
        UrlCase{"path_characters_encoded", "http://x.example/a\"<>`{}|^\u00E9", "http://x.example",
                "http://x.example/a%22%3C%3E%60%7B%7D%7C%5E%C3%A9"},
        UrlCase{"lone_percent_encoded_escape_kept", "http://x.example/100%/%41", "http://x.example",
                "http://x.example/100%25/%41"},
        UrlCase{"ftp_is_special", "FTP://files.example:21/", "ftp://files.example", ""},
        UrlCase{"opaque_scheme", "mailto:someone@example.com", "null", ""},
        UrlCase{"relative", "/api/ask", "error: relative URL without a base", ""},
        UrlCase{"no_scheme", "example.com", "error: relative URL without a base", ""},
        UrlCase{"empty", "   ", "error: relative URL without a base", ""},
        UrlCase{"empty_host", "http://", "error: empty host", ""},
        UrlCase{"empty_host_with_port", "http://:80/", "error: empty host", ""},
        UrlCase{"empty_host_after_credentials", "http://user@/", "error: empty host", ""},
        UrlCase{"port_too_large", "http://x.example:65536/", "error: invalid port number", ""},
        UrlCase{"port_not_digits", "http://x.example:8a/", "error: invalid port number", ""},
        UrlCase{"unclosed_ipv6", "http://[::1/", "error: invalid IPv6 address", ""},
        UrlCase{"ipv4_part_too_large", "http://1.2.3.256/", "error: invalid IPv4 address", ""},
        UrlCase{"space_in_host", "http://a b.example/", "error: invalid domain character", ""},
        UrlCase{"encoded_nul_in_host", "http://a%00b.example/", "error: invalid domain character", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
    const char* name;
    std::string label;
    std::optional<std::string> encoding;
};

class LabelTable : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelTable, LooksUpTheWhatwgName) {
    auto found = whatwg_encoding_for_label(GetParam().label);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelTable,
    ::testing::Values(LabelCase{"latin1_is_windows_1252", "latin1", "windows-1252"},
                      LabelCase{"ascii_is_windows_1252", "US-ASCII", "windows-1252"},
                      LabelCase{"padded_and_upper_case", " \tISO-8859-1\n", "windows-1252"},
                      LabelCase{"iso_8859_9_is_windows_1254", "iso-8859-9", "windows-1254"},
                      LabelCase{"utf16_is_little_endian", "utf-16", "utf-16le"},
                      LabelCase{"gb2312_is_gbk", "GB2312", "gbk"},
                      LabelCase{"ms932_is_shift_jis", "ms932", "shift_jis"},
                      LabelCase{"iso_2022_kr_is_replacement", "iso-2022-kr", "replacement"},
                      LabelCase{"utf8", "UTF8", "utf-8"},
                      LabelCase{"unknown", "utf-7", std::nullopt},
                      LabelCase{"inner_space_not_trimmed", "utf -8", std::nullopt},
                      LabelCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharsetParameter, ReadsTheFirstCharsetLikeAMimeParser) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/plain;charset=\"utf-16le\"", "utf-16le"},
        {"text/plain; format=flowed; CHARSET=latin1 ", "latin1"},
        {"text/plain; note=\"a;charset=koi8-r\"; charset=gbk", "gbk"},
        {"text/plain; charset=big5; charset=utf-8", "big5"},
        {"text/plain; charset=", std::nullopt},
        {"text/plain", std::nullopt},
        {"charset=utf-8", std::nullopt},
    };
    for (const auto& [value, charset] : cases) EXPECT_EQ(charset_parameter(value), charset) << value;
}

struct DecodeCase {
    const char* encoding;
    std::string bytes;
    std::string text;
};

class DecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// One telling character per encoding: it proves that the encoding has a
// working decoder, not the UTF-8 fallback.
TEST_P(DecoderTable, DecodesTheEncoding) {
    const std::string text = decode_as(GetParam().encoding, GetParam().bytes);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_TRUE(is_valid_utf8(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderTable,
    ::testing::Values(DecodeCase{"utf-8", "\xC3\xA9", "\u00E9"},
                      DecodeCase{"utf-8", "a\xFF" "b\xE2\x82", "a\uFFFDb\uFFFD"},
                      DecodeCase{"ibm866", "\x80", "\u0410"},
                      DecodeCase{"iso-8859-2", "\xA1", "\u0104"},
                      DecodeCase{"iso-8859-3", "\xA1", "\u0126"},
                      DecodeCase{"iso-8859-4", "\xA1", "\u0104"},
                      DecodeCase{"iso-8859-5", "\xB0", "\u0410"},
                      DecodeCase{"iso-8859-6", "\xC7", "\u0627"},
                      DecodeCase{"iso-8859-7", "\xC1", "\u0391"},
                      DecodeCase{"iso-8859-8", "\xE0", "\u05D0"},
                      DecodeCase{"iso-8859-8-i", "\xE0", "\u05D0"},
                      DecodeCase{"iso-8859-10", "\xA1", "\u0104"},
                      DecodeCase{"iso-8859-13", "\xA1", "\u201D"},
                      DecodeCase{"iso-8859-14", "\xA1", "\u1E02"},
                      DecodeCase{"iso-8859-15", "\xA4", "\u20AC"},
                      DecodeCase{"iso-8859-16", "\x81\xA1\xFE", "\u0081\u0104\u021B"},
                      DecodeCase{"koi8-r", "\xC1", "\u0430"},
                      DecodeCase{"koi8-u", "\xA4", "\u0454"},
                      DecodeCase{"macintosh", "\x80", "\u00C4"},
                      DecodeCase{"windows-874", "\xA1", "\u0E01"},
                      DecodeCase{"windows-1250", "\x8A", "\u0160"},
                      DecodeCase{"windows-1251", "\xC0", "\u0410"},
                      DecodeCase{"windows-1252", "\x80\x81\xE9", "\u20AC\u0081\u00E9"},
                      DecodeCase{"windows-1253", "\xC1", "\u0391"},
                      DecodeCase{"windows-1254", "\xD0", "\u011E"},
                      DecodeCase{"windows-1255", "\xE0", "\u05D0"},
                      DecodeCase{"windows-1256", "\xC7", "\u0627"},
                      DecodeCase{"windows-1257", "\xC0", "\u0104"},
                      DecodeCase{"windows-1258", "\xC3", "\u0102"},
                      DecodeCase{"x-mac-cyrillic", "\x80", "\u0410"},
                      DecodeCase{"gbk", "\xC4\xE3", "\u4F60"},
                      DecodeCase{"gb18030", "\x81\x30\x81\x30", "\u0080"},
                      DecodeCase{"big5", "\xA4\x40", "\u4E00"},
                      DecodeCase{"euc-jp", "\xA4\xA2", "\u3042"},
                      DecodeCase{"iso-2022-jp", "\x1B$B$\"\x1B(Bx", "\u3042x"},
                      DecodeCase{"shift_jis", "\x82\xA0", "\u3042"},
                      DecodeCase{"euc-kr", "\xB0\xA1", "\uAC00"},
                      DecodeCase{"utf-16be", std::string("\0A\xD8\x3D\xDE\x00", 6), "A\U0001F600"},
                      DecodeCase{"utf-16le", std::string("A\0\x3D\xD8", 4), "A\uFFFD"},
                      DecodeCase{"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
                      DecodeCase{"replacement", "anything", "\uFFFD"}),
    [](const auto& info) {
        std::string name = info.param.encoding;
        for (char& c : name)
            if (c == '-') c = '_';
        return name + "_" + std::to_string(info.index);
    });

}  // namespace

namespace {

// An answer far larger than any page or reply fails once the relay has read
// its limit, naming that limit, instead of being held whole in memory.
TEST_F(Relay, BodyPastTheLimitIsRefusedByName) {
    const std::string megabyte(1024 * 1024, 'x');
    other.on([&megabyte](const auto&) {
        std::vector<Piece> pieces{{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(600ull * 1024 * 1024) +
                                   "\r\nConnection: close\r\n\r\n"}};
        for (int i = 0; i < 65; ++i) pieces.push_back({megabyte});
        return pieces;
    });
    CoreError e = failed({{"url", other.url("/huge")}});
    EXPECT_EQ(e.kind(), ErrorKind::Network);
    EXPECT_EQ(e.message(), "The response could not be read: the body is larger than the limit of 64 MB");

    // An answer just below the limit still arrives whole.
    const std::string body(kMaxRelayedBodyBytes - 10, 'y');
    other.on([&body](const auto&) { return answer(200, body); });
    Json value = ok({{"url", other.url("/large")}});
    EXPECT_EQ(value["body"].get_ref<const std::string&>().size(), body.size());
}

}  // namespace
