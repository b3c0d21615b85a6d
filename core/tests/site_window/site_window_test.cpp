// The site window: which addresses may be opened, what the window is asked
// to show (through a recording Shell), how the loading overlay behaves in a
// page (run by Node.js against a small document stand-in), and prewarming
// against a local HTTP server.
#include "process/tools.hpp"
#include "site_window/site_window.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/process_helpers.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/vercel_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <atomic>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

struct AddressRow {
    std::string name;
    std::string input;
    std::optional<std::string> text;  // the address opened, or
    std::optional<std::string> error;  // the validation message
};

class SiteAddressTable : public ::testing::TestWithParam<AddressRow> {};

TEST_P(SiteAddressTable, Checks) {
    const auto& row = GetParam();
    auto checked = check_site_address(row.input);
    if (row.text) {
        ASSERT_TRUE(checked) << checked.error().message();
        EXPECT_EQ(checked->text, *row.text);
    } else {
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), CoreError::validation(*row.error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteAddressTable,
    ::testing::Values(
        AddressRow{"SurroundingSpacesTrimmed", "  https://example.com/a?b#c \n", "https://example.com/a?b#c", {}},
        AddressRow{"NoBreakSpacesTrimmed", "\xC2\xA0http://example.com\xC2\xA0", "http://example.com", {}},
        AddressRow{"UpperCaseScheme", "HTTPS://Example.COM/", "HTTPS://Example.COM/", {}},
        AddressRow{"Mailto", "mailto:someone@example.com", {},
                   "Only http and https addresses can be opened, not \u201Cmailto\u201D."},
        AddressRow{"File", " file:///etc/passwd", {}, "Only http and https addresses can be opened, not \u201C" "file\u201D."},
        AddressRow{"Javascript", "javascript:alert(1)", {},
                   "Only http and https addresses can be opened, not \u201Cjavascript\u201D."},
        AddressRow{"SchemeAndSlashesOnly", " https:// ", {}, "\u201Chttps://\u201D is not a valid address."},
        AddressRow{"NoScheme", "example.com", {}, "\u201C" "example.com\u201D is not a valid address."},
        AddressRow{"Empty", "   ", {}, "\u201C\u201D is not a valid address."}),
    [](const auto& info) { return info.param.name; });

TEST(SiteWindow, OpensTheTrimmedAddressWithTheWindowSettings) {
    RecordingShell shell;
    ASSERT_TRUE(open_site_window(shell, "  https://example.com/menu#today "));
    ASSERT_TRUE(open_site_window(shell, "https://example.org/"));
    const auto windows = shell.windows();
    ASSERT_EQ(windows.size(), 2u);
    const auto& w = windows[0];
    EXPECT_EQ(w.label, "site-preview");
    EXPECT_EQ(w.title, "Business website");
    EXPECT_EQ(w.url, "https://example.com/menu#today");
    EXPECT_EQ(w.init_script, loading_overlay_script());
    EXPECT_EQ(std::vector<int>({w.width, w.height, w.min_width, w.min_height}), std::vector<int>({1100, 800, 480, 400}));
    EXPECT_EQ(w.background, "#0b0d12");
    // Reuse is the shell's: the second call asks for the same label again.
    EXPECT_EQ(windows[1].label, "site-preview");
    EXPECT_EQ(windows[1].url, "https://example.org/");
}

TEST(SiteWindow, RefusalsAndWindowFailures) {
    RecordingShell shell;
    auto refused = open_site_window(shell, "mailto:a@b.c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Validation);
    EXPECT_TRUE(shell.windows().empty()) << "no window for a refused address";

    shell.refuse_windows = true;
    const CoreError not_opened = CoreError::process("The website preview window could not be opened.");
    auto failed = open_site_window(shell, "https://example.com");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), not_opened);
}

TEST(SiteWindow, CloseTouchesOnlyTheSiteWindow) {
    RecordingShell shell;
    EXPECT_TRUE(close_site_window(shell));
    EXPECT_EQ(shell.closed(), std::vector<std::string>{"site-preview"});
}

TEST(SiteWindow, CommandsAnswerNullAndPrewarmIgnoresBadAddresses) {
    Workspace ws;
    ws.shell.refuse_windows = true;
    EXPECT_EQ(reply_text(ws.call("prewarm_site", {{"url", "not an address"}})), "null");
    EXPECT_EQ(reply_text(ws.call("prewarm_site", {{"url", "ftp://example.com"}})), "null");
    EXPECT_EQ(reply_text(ws.call("close_site_window", Json::object())), "null");
    EXPECT_EQ(reply_text(ws.call("open_site_window", Json::object())),
              "plain: invalid args `url` for command `open_site_window`: command open_site_window missing required "
              "key url");
    EXPECT_EQ(reply_text(ws.call("open_site_window", {{"url", "https://example.com"}})),
              R"({"kind":"process","message":"The website preview window could not be opened."})");
}

// The overlay runs in Node.js against a document stand-in that has just what
// the script touches; every scenario is an assertion inside the harness.
constexpr const char* kOverlayHarness = R"JS(
const assert = require("node:assert/strict");
const script = require("node:fs").readFileSync(0, "utf8");

function page({ body = true, root = true } = {}) {
  class El {
    constructor(tag) { Object.assign(this, { tagName: tag, children: [], parentNode: null, id: "", textContent: "", style: { cssText: "" } }); }
    appendChild(c) { c.parentNode = this; this.children.push(c); return c; }
    removeChild(c) { const i = this.children.indexOf(c); assert.ok(i >= 0); this.children.splice(i, 1); c.parentNode = null; return c; }
  }
  const html = root ? new El("html") : null;
  const bodyEl = body && html ? html.appendChild(new El("body")) : null;
  const all = () => { const out = []; const walk = (e) => { out.push(e); e.children.forEach(walk); }; if (html) walk(html); return out; };
  const listeners = {};
  const timers = [];
  const document = { body: bodyEl, documentElement: html, createElement: (t) => new El(t),
                     getElementById: (id) => all().find((e) => e.id === id) ?? null };
  const window = {
    addEventListener: (n, f) => (listeners[n] ??= []).push(f),
    removeEventListener: (n, f) => (listeners[n] = (listeners[n] ?? []).filter((x) => x !== f)),
  };
  const fire = (n) => [...(listeners[n] ?? [])].forEach((f) => f({ type: n }));
  const run = () => new Function("document", "window", "setTimeout", "clearTimeout", "MutationObserver", script)(
    document, window, (f, ms) => timers.push({ f, ms, cleared: false }) - 1, (i) => { if (timers[i]) timers[i].cleared = true; },
    class { observe() {} disconnect() {} });
  const layer = () => document.getElementById("__cvn_site_loading");
  return { html, body: bodyEl, run, fire, timers, listeners, layer };
}
const css = (el) => Object.fromEntries(el.style.cssText.split(";").filter(Boolean).map((d) => {
  const i = d.indexOf(":"); return [d.slice(0, i).trim(), d.slice(i + 1).trim()];
}));

{ // The layer, its three parts and their exact values.
  const p = page(); p.run();
  const layer = p.layer();
  assert.equal(layer.parentNode, p.body);
  assert.deepEqual(css(layer), {
    position: "fixed", inset: "0", "z-index": "2147483647", display: "flex", "flex-direction": "column",
    "align-items": "center", "justify-content": "center", gap: "14px", background: "#0b0d12", color: "#e6e8ee",
    font: "14px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif" });
  const [style, spinner, label, hint] = layer.children;
  assert.deepEqual(layer.children.map((c) => c.tagName), ["style", "div", "div", "div"]);
  assert.match(style.textContent, /@keyframes __cvn_spin\s*\{\s*to\s*\{\s*transform:\s*rotate\(360deg\)/);
  assert.deepEqual(css(spinner), { width: "26px", height: "26px", "border-radius": "50%",
    border: "2px solid rgba(230,232,238,0.2)", "border-top-color": "#6d8cff", animation: "__cvn_spin 0.8s linear infinite" });
  assert.equal(label.textContent, "Loading website\u2026");
  assert.deepEqual(css(hint), { "font-size": "12px", color: "#8b93a7", "max-width": "32ch", "text-align": "center" });
  assert.equal(hint.textContent, "The first visit to a site can take a few seconds while its address is looked up.");
}
{ // A second run over a covered page adds nothing.
  const p = page(); p.run(); p.run();
  assert.equal(p.body.children.length, 1);
  assert.equal(p.timers.length, 1);
}
{ // Before the body exists the root element holds the layer.
  const p = page({ body: false }); p.run();
  assert.equal(p.layer().parentNode, p.html);
}
{ // Without any root element yet nothing is appended and nothing throws.
  const p = page({ root: false }); p.run();
  assert.equal(p.timers.length, 1);
}
for (const trigger of ["load", "pageshow", "timer"]) { // The first of the three removes it, once.
  const p = page(); p.run();
  assert.equal(p.timers[0].ms, 20000);
  if (trigger === "timer") p.timers[0].f(); else p.fire(trigger);
  assert.equal(p.layer(), null, trigger);
  assert.equal(p.listeners.load.length + p.listeners.pageshow.length, 0, trigger);
  if (trigger !== "timer") assert.ok(p.timers[0].cleared, trigger);
  p.fire("load"); p.fire("pageshow"); p.timers[0].f();
}
{ // A page that removed the layer itself does not make the removal throw.
  const p = page(); p.run();
  p.body.removeChild(p.layer());
  p.fire("load");
}
console.log("overlay ok");
)JS";

TEST(SiteWindow, LoadingOverlayBehavesInAPage) {
    auto node = locate_tool("node");
    if (!node) GTEST_SKIP() << "Node.js is not installed";
    auto run = corvane::testing::run_process({node->string(), "-e", kOverlayHarness}, {}, loading_overlay_script(), 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "overlay ok\n");
}

// A loopback server that answers HEAD with 405 and a GET with one ranged
// byte; with `refuse_head` it closes a HEAD connection without a word, as
// some servers do.
void serve_prewarm(LoopbackServer& server, bool refuse_head) {
    server.on([refuse_head](const LoopbackServer::Request& r) -> std::vector<LoopbackServer::Piece> {
        if (r.method == "HEAD" && !refuse_head)
            return {{"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}};
        if (r.method == "GET")
            return {{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/5\r\nContent-Length: 1\r\n"
                     "Connection: close\r\n\r\nh"}};
        return {};
    });
}

// Each request as its method and Range header ("-" without one).
std::vector<std::string> method_and_range(const LoopbackServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        const auto range = r.all("Range");
        out.push_back(r.method + " " + (range.empty() ? "-" : range.front()));
    }
    return out;
}

struct PrewarmRow {
    std::string name;
    bool refuse_head;
    std::vector<std::string> requests;
};

class PrewarmTable : public ::testing::TestWithParam<PrewarmRow> {};

TEST_P(PrewarmTable, SendsHeadAndFallsBackToARangedGet) {
    auto http = HttpClient::create();
    ASSERT_TRUE(http) << http.error().message();
    LoopbackServer server;
    serve_prewarm(server, GetParam().refuse_head);
    auto address = check_site_address(server.url("/page"));
    ASSERT_TRUE(address);
    boost::asio::thread_pool pool(1);
    boost::asio::co_spawn(pool, prewarm_address(*http, *address), boost::asio::use_future).get();
    EXPECT_EQ(method_and_range(server), GetParam().requests);
    pool.join();
}

INSTANTIATE_TEST_SUITE_P(Rows, PrewarmTable,
                         ::testing::Values(PrewarmRow{"AnyAnswerToHeadIsEnough", false, {"HEAD -"}},
                                           PrewarmRow{"RefusedHeadThenRangedGet", true, {"HEAD -", "GET bytes=0-0"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
