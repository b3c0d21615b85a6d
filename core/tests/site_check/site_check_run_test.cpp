// The check command's service without a window system: a project without a
// running preview is refused with what to do, and a shell that cannot check
// pages (the headless one) answers its own clear failure through the
// asynchronous road the real shell's answer takes.
#include "projects/site_check_run.hpp"

#include "tests/support/process_test_support.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test_support;

TEST(SiteCheckRun, AskForThePreviewFirstAndSayWhenNoWindowCanCheck) {
    ProcessSandbox sandbox;
    const std::string id = "nour-bakery";
    sandbox.starter_project(id);
    auto refused = sandbox.run(check_site(sandbox.state, sandbox.shell, id));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "The preview of “" + id + "” is not running. Start the preview, then check the site again.");

    auto missing = sandbox.run(check_site(sandbox.state, sandbox.shell, "no-such-project"));
    ASSERT_FALSE(missing);

    PageCheckRequest request;
    request.url = "http://127.0.0.1:9/";
    auto headless = sandbox.run(check_page(sandbox.shell, request));
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.error().message(), "The site check needs Corvane's window: it cannot run without a display.");
}
