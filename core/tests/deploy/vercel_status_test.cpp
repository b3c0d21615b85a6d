// The deployment tool's background operations and status, driven through the
// Vercel CLI stand-in: installing with a stand-in npm, signing in with the
// device flow, the 15-minute and 20-second limits, and signing out.
#include "deploy/vercel.hpp"
#include "process/tools.hpp"
#include "site_window/site_window.hpp"
#include "tests/support/vercel_test_support.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test_support;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDeviceUrl = "https://vercel.com/oauth/device?user_code=WXYZ-1234";

// Adds an npm whose end the test decides, so that the state during an install can be examined
// without racing against it.
class VercelStatusTest : public VercelFixture {
protected:
    // Asking for the status is not passive: it also stops an operation that has passed its time
    // limit, which the limit table below relies on.
    Json status() { return run(vercel_status(state, tooling)).to_json(); }

    // An npm stand-in that "installs" the Vercel stand-in at `target` once the
    // test writes "ok" to its release file, or fails on "fail".
    void use_fake_npm(const fs::path& target) {
        const fs::path npm = root.path() / "npm-bin" / "npm";
        // Arguments other than exactly "install -g vercel" end with code 3, so a query for npm's
        // prefix fails here and the install must still go on with the plain arguments. The loop
        // waits for the release file at most 600 times 0.05 seconds, about 30 seconds; without the
        // file, or with content other than "ok", the script fails and copies nothing.
        write_text(npm, "#!/bin/sh\n"
                        "[ \"$*\" = \"install -g vercel\" ] || { echo \"unexpected: $*\" >&2; exit 3; }\n"
                        "i=0\n"
                        "while [ ! -f '" + (fake_state / "npm-release").string() + "' ] && [ $i -lt 600 ]; do\n"
                        "  sleep 0.05; i=$((i + 1))\n"
                        "done\n"
                        "[ \"$(cat '" + (fake_state / "npm-release").string() + "')\" = ok ] || {\n"
                        "  echo 'npm ERR! code ENOTFOUND' >&2;\n"
                        "  echo 'npm ERR! network request to https://registry.npmjs.org/vercel failed' >&2; exit 1; }\n"
                        "mkdir -p '" + target.parent_path().string() + "'\n"
                        "cp '" + vercel_stand_in().string() + "' '" + target.string() + "'\n");
        // The file was written as plain text and needs the execute permission before it can be
        // started.
        fs::permissions(npm, fs::perms::owner_all);
        // The path is captured by value because the lambda is called after this function has
        // returned.
        tooling.locate_npm = [npm] { return std::optional<fs::path>(npm); };
    }
};

TEST_F(VercelStatusTest, TheConfiguredPathIsReadAtEveryCallAndUsedOnlyWhenItExists) {
    EXPECT_EQ(locate_vercel_cli(), vercel_stand_in());
    use_cli(root.path() / "missing" / "vercel");
    // Compared with the normal lookup and not with "nothing", since the machine running the test
    // may have a real tool installed.
    EXPECT_EQ(locate_vercel_cli(), locate_tool("vercel")) << "a missing file falls back to the normal lookup";
    const fs::path other = root.path() / "elsewhere" / "vercel";
    write_text(other, "#!/bin/sh\n");
    use_cli(other);
    EXPECT_EQ(locate_vercel_cli(), other);
}

// One pass through the states in order. Each wait_for_operation_end comes before the next exact
// status, because the background operation would otherwise still show as pending.
TEST_F(VercelStatusTest, WalksFromNotInstalledThroughInstallAndSignInToSignedIn) {
    // The configured path does not exist yet, so the lookup would fall back to a real tool and the
    // first status would already say installed.
    if (locate_tool("vercel")) GTEST_SKIP() << "a real vercel is on the tool search path";
    const fs::path installed = root.path() / "global-bin" / "vercel";
    use_cli(installed);  // where the stand-in npm will put it
    use_fake_npm(installed);
    RecordingShell shell;

    EXPECT_EQ(status().dump(), R"({"installed":false,"version":null,"account":null})");

    // The answer comes back while npm is still held by its missing release file, so "pending" is
    // certain to be seen here and in the status after it.
    auto installing = run(vercel_install(state, tooling));
    ASSERT_TRUE(installing) << installing.error().message();
    EXPECT_EQ(installing->to_json().dump(), R"({"installed":false,"version":null,"account":null,"pending":"install"})");
    EXPECT_EQ(status().dump(), R"({"installed":false,"version":null,"account":null,"pending":"install"})");

    fake("npm-release", "ok");
    wait_for_operation_end();
    EXPECT_EQ(status().dump(), R"({"installed":true,"version":"33.0.1","account":null})");
    EXPECT_FALSE(state->vercel_operation.get());

    // Returns as soon as the device address has been read; the tool itself keeps running until
    // login-decision is written further down.
    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->to_json().dump(), std::string(R"({"url":")") + kDeviceUrl + R"(","started":true})");
    ASSERT_EQ(shell.windows().size(), 1u);
    EXPECT_EQ(shell.windows()[0].label, "vercel-login");
    EXPECT_EQ(shell.windows()[0].title, "Sign in to Vercel");
    EXPECT_EQ(shell.windows()[0].url, kDeviceUrl);
    EXPECT_EQ(shell.windows()[0].init_script, loading_overlay_script());
    // The same address goes to both places: a window of the application and the system's own
    // opener.
    EXPECT_EQ(shell.opened(), std::vector<std::string>{kDeviceUrl});
    EXPECT_EQ(status().dump(), std::string(R"({"installed":true,"version":"33.0.1","account":null,"pending":"login",)") +
                                   R"("loginUrl":")" + kDeviceUrl + R"("})");

    fake("login-decision", "approve");
    wait_for_operation_end();
    EXPECT_EQ(status().dump(), R"({"installed":true,"version":"33.0.1","account":"fake-user"})");
    // The additional parentheses are needed because the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the comma.
    EXPECT_EQ(calls_of("login"), (std::vector<std::vector<std::string>>{{"login", "--no-color"}}));
}

// Sign-ins that the tool ends with a failure, with the address on either
// stream or never printed at all.
struct FailedSignIn {
    const char* name;
    const char* stream;                // where the stand-in prints its address line
    std::optional<std::string> line;   // replaces the default address line
    std::optional<std::string> url;    // what vercel_login answers
};

// Covers two questions at once: whether the address is found, and what the state looks like after
// the tool reports failure.
class FailedSignInTable : public VercelStatusTest, public ::testing::WithParamInterface<FailedSignIn> {};

TEST_P(FailedSignInTable, ReportsTheFailureAndKeepsTheAccount) {
    const auto& row = GetParam();
    fake("login-stream", row.stream);
    if (row.line) fake("login-line", *row.line);
    // Both values are set beforehand because they must fare differently: the account survives a
    // failed sign-in, while the old error is cleared when the new one starts.
    state->vercel_account.set("someone-before");
    state->vercel_error.set("an older failure");
    // Without an address the command waits its whole time; keep it short.
    if (!row.url) tooling.login_wait = 300ms;
    RecordingShell shell;

    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->url, row.url);
    Json pending = status();
    EXPECT_EQ(pending["pending"], "login");
    EXPECT_FALSE(pending.contains("errorMessage")) << "a new sign-in clears the last failure";

    fake("login-decision", "deny");
    wait_for_operation_end();
    Json after = status();
    EXPECT_EQ(after.dump(), R"({"installed":true,"version":"33.0.1","account":"someone-before",)"
                            R"("errorMessage":"The Vercel sign-in was not completed. Try again."})");
    // Without a recognised address there is nothing to show, so neither a window nor the system
    // opener may have been used.
    if (!row.url) EXPECT_TRUE(shell.windows().empty() && shell.opened().empty());
}

// In the quoted row the address must end before the closing quotation mark. The last row has the
// path of the device page but no user_code, so it is not taken for the address and vercel_login
// answers without one.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailedSignInTable,
    ::testing::Values(FailedSignIn{"AddressOnStandardOutput", "stdout", std::nullopt, kDeviceUrl},
                      FailedSignIn{"AddressOnStandardError", "stderr", std::nullopt, kDeviceUrl},
                      FailedSignIn{"AddressQuotedInASentence", "stdout",
                                   std::string("> Open \"") + kDeviceUrl + "\" in your browser (or press Enter).",
                                   kDeviceUrl},
                      FailedSignIn{"MarkerWithoutUserCode", "stderr",
                                   std::string("Visit https://vercel.com/oauth/device to continue."), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The real tool ends a sign-in that it could not complete (no network) with
// code 0 and not a word; the account read afterwards decides, so that is a
// failed sign-in, not nothing at all.
TEST_F(VercelStatusTest, ASignInEndingWellWithoutAnAccountIsReportedAsNotCompleted) {
    fake("login-silent", "");
    tooling.login_wait = 300ms;
    RecordingShell shell;

    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_TRUE(login) << login.error().message();
    EXPECT_EQ(login->url, std::nullopt);
    wait_for_operation_end();
    EXPECT_EQ(status().dump(), R"({"installed":true,"version":"33.0.1","account":null,)"
                               R"("errorMessage":"The Vercel sign-in was not completed. Try again."})");
}

TEST_F(VercelStatusTest, ADeviceAddressThatIsNotAWebAddressIsNeitherShownNorOpened) {
    // The text contains the pattern of a device address, so it is recognised and returned to the
    // caller, but its file scheme keeps it from being displayed or opened.
    fake("login-line", "file:///tmp/vercel.com/oauth/device?user_code=X");
    RecordingShell shell;
    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->url, "file:///tmp/vercel.com/oauth/device?user_code=X");
    EXPECT_TRUE(shell.windows().empty());
    EXPECT_TRUE(shell.opened().empty());
}

// The exit ends a run, not the outputs: a helper the tool leaves holding
// them gets a few seconds, after which what was printed counts. Before, the
// run waited for the outputs within its limit and came back empty.
TEST_F(VercelStatusTest, AHelperLeftHoldingTheOutputDoesNotEmptyTheAnswer) {
    const fs::path cli = root.path() / "lingering" / "vercel";
    // The background sleep inherits both output streams and holds them for 7 seconds after the
    // script has ended. The banner goes to the error stream, so the bare number must come from
    // standard output.
    write_text(cli, "#!/bin/sh\necho 'Vercel CLI 48.12.0' >&2\necho 48.12.0\n/bin/sleep 7 &\nexit 0\n");
    fs::permissions(cli, fs::perms::owner_all);
    use_cli(cli);
    // Shorter than the helper's 7 seconds, so waiting for the streams to close would run into the
    // limit and lose the version already printed.
    tooling.query_limit = 2s;
    EXPECT_EQ(run(read_vercel_version(tooling)), "48.12.0");
}

TEST_F(VercelStatusTest, AFailedInstallIsReportedOnTheNextStatus) {
    use_cli(root.path() / "nowhere" / "vercel");
    use_fake_npm(root.path() / "nowhere" / "vercel");
    ASSERT_TRUE(run(vercel_install(state, tooling)));
    fake("npm-release", "fail");
    wait_for_operation_end();
    // ENOTFOUND in npm's error output leads to the hint about the connection. The tool stays "not
    // installed" because the failing script ends before its copy step.
    EXPECT_EQ(status().dump(),
              R"({"installed":false,"version":null,"account":null,)"
              R"("errorMessage":"The Vercel CLI could not be installed. Check your internet connection and try again."})");
    EXPECT_FALSE(state->vercel_operation.get());
}

TEST_F(VercelStatusTest, InstallWithoutNpmFailsAtOnceAndOnlyClearsTheError) {
    state->vercel_error.set("an older failure");
    state->vercel_account.set("kept");
    auto installing = run(vercel_install(state, tooling));
    ASSERT_FALSE(installing);
    EXPECT_EQ(installing.error(),
              CoreError::process("Node.js and npm were not found, so the Vercel CLI cannot be installed."));
    EXPECT_FALSE(state->vercel_error.get());
    EXPECT_EQ(state->vercel_account.get(), "kept");
    EXPECT_FALSE(state->vercel_operation.get());
}

TEST_F(VercelStatusTest, InstallingWhileASignInIsPendingStopsTheSignIn) {
    fake("account", "terminal-user");
    RecordingShell shell;
    ASSERT_TRUE(run(vercel_login(state, shell, tooling)));
    // Taken before the install starts, because the state then holds the install's operation and
    // the sign-in's child could no longer be reached through it.
    auto login = state->vercel_operation.get();
    ASSERT_TRUE(login);
    use_fake_npm(root.path() / "unused" / "vercel");

    auto installing = run(vercel_install(state, tooling));
    ASSERT_TRUE(installing);
    EXPECT_EQ(installing->to_json()["pending"], "install");
    // The sign-in's child was ended, and stopping it read the account again.
    EXPECT_FALSE(run(child_exit(login->child)).success());
    EXPECT_EQ(state->vercel_account.get(), "terminal-user");
    EXPECT_EQ(status()["pending"], "install");
}

// The background limit, to the nanosecond, with the stand-in still waiting.
struct OperationAge {
    const char* name;
    // In nanoseconds, so that a row can lie a single step beyond the limit.
    std::chrono::nanoseconds age;
    bool stopped;
};

class OperationLimitTable : public VercelStatusTest, public ::testing::WithParamInterface<OperationAge> {};

TEST_P(OperationLimitTable, StopsOnlyOperationsOlderThanFifteenMinutes) {
    RecordingShell shell;
    ASSERT_TRUE(run(vercel_login(state, shell, tooling)));
    auto login = state->vercel_operation.get();
    ASSERT_TRUE(login);
    // The stand-in's clock moves, the operation's start instant does not.
    clock_offset = GetParam().age;
    // One status request is enough to enforce the limit; the test waits for no timer.
    Json after = status();
    if (GetParam().stopped) {
        EXPECT_FALSE(after.contains("pending"));
        EXPECT_EQ(after["errorMessage"], "The Vercel CLI took too long and was stopped. Try again.");
        EXPECT_FALSE(state->vercel_operation.get());
        // An exit by signal shows that the child was ended from outside and did not finish by
        // itself.
        EXPECT_TRUE(run(child_exit(login->child)).signal.has_value()) << "the child is killed";
    } else {
        EXPECT_EQ(after["pending"], "login");
        EXPECT_FALSE(after.contains("errorMessage"));
        EXPECT_FALSE(login->child->exited());
    }
}

// 900 seconds are the 15 minutes. Exactly 900 seconds is still allowed and one nanosecond more is
// not, so the comparison must be strictly "older than".
INSTANTIATE_TEST_SUITE_P(Rows, OperationLimitTable,
                         ::testing::Values(OperationAge{"JustStarted", 0ns, false},
                                           OperationAge{"ExactlyFifteenMinutes", 900s, false},
                                           OperationAge{"OneNanosecondOver", 900s + 1ns, true},
                                           OperationAge{"OneSecondOver", 901s, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VercelStatusTest, ShortQueriesThatHangCountAsHavingProducedNothing) {
    tooling.query_limit = 300ms;
    fake("account", "someone");
    fake("teams.json", R"({"teams":[{"id":"t1","slug":"one","name":"One","current":true}]})");
    // Each of these files makes one subcommand hang, although the account and the team listing are
    // there to be read.
    for (const char* op : {"version", "whoami", "teams"}) fake(std::string("hang-") + op, "");

    // "installed" stays true because it depends on finding the command, not on an answer from it;
    // version and account come from the queries that timed out.
    EXPECT_EQ(run(vercel_refresh(state, tooling)).to_json().dump(), R"({"installed":true,"version":null,"account":null})");
    EXPECT_TRUE(run(list_vercel_scopes(tooling)).empty());

    // The same queries answer once the stand-in stops hanging.
    for (const char* op : {"version", "whoami", "teams"}) fs::remove(fake_state / (std::string("hang-") + op));
    EXPECT_EQ(run(vercel_refresh(state, tooling)).to_json().dump(),
              R"({"installed":true,"version":"33.0.1","account":"someone"})");
    EXPECT_EQ(run(list_vercel_scopes(tooling)).size(), 1u);
}

TEST_F(VercelStatusTest, ScopesComeFromTheTeamListingBehindItsProgressLine) {
    fake("account", "someone");
    // The entries probe the reading of the list: "current" given as the text "true" counts as
    // false, a team without a slug is left out, and a missing "current" means false. The braces in
    // the first name must not confuse the search for where the JSON starts and ends.
    fake("teams.json", R"({"teams":[
        {"id":"t1","slug":"personal","name":"Personal {home}","current":"true"},
        {"id":"t2","name":"No slug","current":true},
        {"id":"t3","slug":"acme","name":"Acme","current":true},
        {"id":"t4","slug":"solo","name":"Solo"}]})");
    auto scopes = run(list_vercel_scopes(tooling));
    // Three of the four teams remain, in the order of the listing.
    EXPECT_EQ(scopes, (std::vector<VercelScope>{{"t1", "personal", "Personal {home}", false},
                                                {"t3", "acme", "Acme", true},
                                                {"t4", "solo", "Solo", false}}));
    EXPECT_EQ(scopes[1].to_json().dump(), R"({"id":"t3","slug":"acme","name":"Acme","current":true})");
    EXPECT_EQ(calls_of("teams"), (std::vector<std::vector<std::string>>{{"teams", "ls", "--json", "--no-color"}}));

    fs::remove(fake_state / "account");  // the listing fails when signed out
    EXPECT_TRUE(run(list_vercel_scopes(tooling)).empty());
}

TEST_F(VercelStatusTest, RefreshSeesASignInMadeInATerminal) {
    // This first refresh finds nobody signed in, so the later difference comes from the account
    // file alone.
    EXPECT_EQ(run(vercel_refresh(state, tooling)).to_json()["account"], nullptr);
    fake("account", "terminal-user");
    // The status answers from the account held in the state, which only changes once the refresh
    // has asked the tool.
    EXPECT_EQ(status()["account"], nullptr) << "a plain status request does not read the account";
    EXPECT_EQ(run(vercel_refresh(state, tooling)).to_json()["account"], "terminal-user");
}

TEST_F(VercelStatusTest, DisconnectWithoutTheToolClearsAccountAndError) {
    use_cli(root.path() / "nowhere" / "vercel");
    // With a real tool present the lookup would fall back to it, and the disconnect would sign
    // that one out.
    if (locate_vercel_cli()) GTEST_SKIP() << "a real vercel is on the tool search path";
    state->vercel_account.set("someone");
    state->vercel_error.set("an older failure");
    EXPECT_EQ(run(vercel_disconnect(state, tooling)).to_json().dump(),
              R"({"installed":false,"version":null,"account":null})");
    // With no tool to call, signing out comes down to clearing the two values in the state.
    EXPECT_TRUE(calls().empty());
}

TEST_F(VercelStatusTest, DisconnectStopsASignInAndSignsOutThroughTheTool) {
    fake("account", "someone");
    RecordingShell shell;
    ASSERT_TRUE(run(vercel_login(state, shell, tooling)));
    // Kept so that the child can still be examined after the disconnect has removed the operation.
    auto login = state->vercel_operation.get();
    state->vercel_error.set("an older failure");

    // The exact text has neither "pending" nor "errorMessage", so the sign-in is gone and the
    // older failure was cleared.
    EXPECT_EQ(run(vercel_disconnect(state, tooling)).to_json().dump(),
              R"({"installed":true,"version":"33.0.1","account":null})");
    EXPECT_FALSE(run(child_exit(login->child)).success());
    EXPECT_EQ(calls_of("logout"), (std::vector<std::vector<std::string>>{{"logout"}}));
    EXPECT_FALSE(fs::exists(fake_state / "account"));
}

TEST_F(VercelStatusTest, ASignInWithoutTheToolFailsWithTheInstallHint) {
    use_cli(root.path() / "nowhere" / "vercel");
    if (locate_vercel_cli()) GTEST_SKIP() << "a real vercel is on the tool search path";
    RecordingShell shell;
    auto login = run(vercel_login(state, shell, tooling));
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error(),
              CoreError::process("The Vercel CLI is not installed. Install it with `npm install -g vercel`."));
    // A sign-in that could not start must leave no operation behind, or the status would show it
    // as pending.
    EXPECT_FALSE(state->vercel_operation.get());
}

TEST_F(VercelStatusTest, TheStandInRefusesToRunOutsideTheTests) {
    ::unsetenv("CORVANE_FAKE_VERCEL_STATE");
    auto whoami = run(read_vercel_account(tooling));
    EXPECT_FALSE(whoami);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
