// The site check's hidden view against small local pages: a page with known
// axe-core violations (a picture without a text alternative, a low-contrast
// button, no language), a picture far larger than it is shown, the search
// facts of the head, a page that is fine, and a page that cannot be loaded.
// Runs under its own X server (CTest starts it with xvfb-run).
#include "shell/gtk/page_check.hpp"

#include "tests/support/loopback_server.hpp"
#include "tests/support/test_pictures.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <set>

using namespace corvane;
using test_support::answer;
using test_support::LoopbackServer;

namespace {

constexpr const char* kFaultyPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Faulty</title></head>
<body>
  <main>
    <h1>Bakery</h1>
    <img src="/big.jpg" width="100" height="100">
    <button style="color:#aaaaaa;background:#bbbbbb">Order now</button>
  </main>
</body></html>)";

constexpr const char* kCleanPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Clean bakery page</title>
<meta name="description" content="Fresh bread every morning.">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Bakery","name":"Clean"}</script>
</head>
<body>
  <main>
    <h1>Clean bakery</h1>
    <img src="/big.jpg" alt="Our bread" width="400" height="400">
    <button style="color:#000000;background:#ffffff">Order now</button>
  </main>
</body></html>)";

// A real photo's proportions: 2000 pixels wide, shown 100 wide. (An SVG
// would not do: WebKit gives a vector picture the size it is shown at.)
const std::string& big_picture() {
    static const std::string bytes = test_support::make_picture(2000, 1500, "jpg");
    return bytes;
}

class PageCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        server_.on([](const LoopbackServer::Request& request) {
            if (request.target == "/faulty") return answer(200, kFaultyPage, "Content-Type: text/html\r\n");
            if (request.target == "/clean") return answer(200, kCleanPage, "Content-Type: text/html\r\n");
            if (request.target == "/big.jpg") return answer(200, big_picture(), "Content-Type: image/jpeg\r\n");
            return answer(404, "not here", "Content-Type: text/plain\r\n");
        });
        context_ = webkit_web_context_new_ephemeral();
    }
    void TearDown() override { g_clear_object(&context_); }

    // Runs one check to its end on this (the GTK) thread.
    Result<Json> check(const std::string& url) {
        std::optional<Result<Json>> result;
        PageCheckRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(60);
        check_page_on_gtk(context_, request, [&](Result<Json> answer) { result.emplace(std::move(answer)); });
        while (!result) g_main_context_iteration(nullptr, TRUE);
        return std::move(*result);
    }

    static std::set<std::string> rule_ids(const Json& page) {
        std::set<std::string> ids;
        for (const Json& rule : page["violations"]) ids.insert(rule["id"].get<std::string>());
        return ids;
    }

    LoopbackServer server_;
    WebKitWebContext* context_ = nullptr;
};

}  // namespace

TEST_F(PageCheckTest, FindsTheKnownViolationsAndMeasuresThePage) {
    auto page = check(server_.url("/faulty"));
    ASSERT_TRUE(page) << page.error().message();
    const auto ids = rule_ids(*page);
    EXPECT_TRUE(ids.count("image-alt")) << page->dump(2);
    EXPECT_TRUE(ids.count("color-contrast")) << page->dump(2);
    EXPECT_TRUE(ids.count("html-has-lang")) << page->dump(2);
    for (const Json& rule : page->at("violations")) {
        EXPECT_FALSE(rule["help"].get<std::string>().empty());
        EXPECT_FALSE(rule["nodes"].empty());
    }

    ASSERT_EQ(page->at("pictures").size(), 1u);
    const Json& picture = page->at("pictures")[0];
    EXPECT_TRUE(picture["alt"].is_null());
    EXPECT_EQ(picture["naturalWidth"], 2000);
    EXPECT_EQ(picture["shownWidth"], 100);

    const Json& search = page->at("search");
    EXPECT_EQ(search["title"], "Faulty");
    EXPECT_EQ(search["mainHeadings"], 1);
    EXPECT_TRUE(search["structuredData"].empty());

    bool picture_measured = false;
    for (const Json& resource : page->at("resources"))
        if (resource["url"].get<std::string>().ends_with("/big.jpg")) picture_measured = resource["bytes"] > 0;
    EXPECT_TRUE(picture_measured) << page->at("resources").dump();
}

TEST_F(PageCheckTest, AFinePageHasNoneOfThem) {
    auto page = check(server_.url("/clean"));
    ASSERT_TRUE(page) << page.error().message();
    const auto ids = rule_ids(*page);
    EXPECT_FALSE(ids.count("image-alt"));
    EXPECT_FALSE(ids.count("color-contrast"));
    EXPECT_FALSE(ids.count("html-has-lang"));
    const Json& search = page->at("search");
    EXPECT_EQ(search["description"], "Fresh bread every morning.");
    ASSERT_EQ(search["structuredData"].size(), 1u);
    EXPECT_EQ(search["structuredData"][0]["valid"], true);
    EXPECT_EQ(search["structuredData"][0]["type"], "Bakery");
    EXPECT_EQ(page->at("pictures")[0]["alt"], "Our bread");
}

TEST_F(PageCheckTest, APageThatCannotLoadIsAFailure) {
    LoopbackServer* gone = new LoopbackServer();
    const std::string url = gone->url("/");
    delete gone;  // nothing listens on its port any more
    auto page = check(url);
    ASSERT_FALSE(page);
    EXPECT_NE(page.error().message().find("could not be loaded"), std::string::npos) << page.error().message();
}
