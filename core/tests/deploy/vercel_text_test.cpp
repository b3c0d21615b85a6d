// How the Vercel CLI's output is read: version, account, device address,
// JSON objects among banners, the project name rule, failure explanations
// and the deployment address. Each table names its rows.
#include "deploy/vercel.hpp"
#include "deploy/vercel_text.hpp"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Runs table-driven checks over the readers of Vercel CLI and npm output, comparing whole results
// with EXPECT_EQ so that a partial match fails. A row holds a name, the raw input and the expected
// result; TEST_P feeds it to one reader and INSTANTIATE_TEST_SUITE_P supplies the rows. The
// account and version suites need a whole VercelRun, made by finished, ended_by or killed, while
// the others pass plain text. row_name serves as the name generator of the suites, so a row type
// needs a member "name" that converts to std::string, and GoogleTest accepts only non-empty,
// unique names of letters, digits and underscores.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// Builds a run that came to its own end with the given exit code. Standard output comes before
// standard error here, so a row about standard error must pass "" first, as in finished(0, "",
// "Vercel CLI 33.0.1\n> jane\n").
VercelRun finished(int code, std::string out, std::string err = "") {
    VercelRun run;
    run.end = VercelRun::End::Finished;
    run.status.code = code;
    run.out = std::move(out);
    run.err = std::move(err);
    return run;
}

// Sets nothing but the way the run ended; status and both outputs keep the defaults of VercelRun.
// It suits rows such as NotStarted and OverTime, where no exit code is supplied.
VercelRun ended_by(VercelRun::End end) {
    VercelRun run;
    run.end = end;
    return run;
}

// Models a process ended by signal 9 after it had already printed something. Its end stays
// Finished, so a reader can tell it from a success only by the status.
VercelRun killed(std::string out) {
    VercelRun run = finished(0, std::move(out));
    // The 0 set through finished has to go, or the run would carry a success code next to its
    // signal and the KilledBySignal row would no longer test a missing exit code.
    run.status.code.reset();
    run.status.signal = 9;
    return run;
}

// --- whoami -----------------------------------------------------------------

struct AccountRow {
    std::string name;
    VercelRun run;
    // nullopt means that no account may be reported, even if the output holds something like a
    // name, as in the NameButFailed row.
    std::optional<std::string> account;
};

// The empty class ties the suite to its row type: TEST_P and INSTANTIATE_TEST_SUITE_P must both
// name it, and GetParam() then returns an AccountRow.
class AccountTable : public ::testing::TestWithParam<AccountRow> {};

TEST_P(AccountTable, Reads) { EXPECT_EQ(account_of(GetParam().run), GetParam().account); }

// A name counts only after exit code 0, and the NotLoggedInWithSuccess row shows that code 0 alone
// is not enough. Leading marks and Unicode spaces are stripped: ">> ", a no-break space, "jane",
// an ideographic space and "\r" give "jane". The hint "Run `vercel login`" is skipped but
// "Runner-team" is kept, so a bare prefix test on "Run" would break a row. In new rows, mind that
// a \x escape swallows all hex digits after it; "\xA0jane" works because j is not one.
INSTANTIATE_TEST_SUITE_P(
    Rows, AccountTable,
    ::testing::Values(
        AccountRow{"BannerEmptyLineThenMarkedName", finished(0, "Vercel CLI 33.0.1\n\n> jane-doe\n"), "jane-doe"},
        AccountRow{"NameOnStandardErrorAfterABanner", finished(0, "", "Vercel CLI 33.0.1\n> jane\n"), "jane"},
        AccountRow{"OutputThenErrorWithoutSeparator", finished(0, "Vercel CLI 1\n", "jane\n"), "jane"},
        AccountRow{"SeveralMarksAndUnicodeSpaces", finished(0, ">> \xC2\xA0jane\xE3\x80\x80\r\n"), "jane"},
        AccountRow{"RunHintSkipped", finished(0, "Run `vercel login` to sign in.\n> jane\n"), "jane"},
        AccountRow{"WordStartingWithRunIsAName", finished(0, "Runner-team\n"), "Runner-team"},
        AccountRow{"NotLoggedInWithFailure", finished(1, "", "Error: You are not logged in.\n"), std::nullopt},
        AccountRow{"NotLoggedInWithSuccess", finished(0, "", "Error: You are not logged in.\n"), std::nullopt},
        AccountRow{"LoggedOutNotice", finished(0, "> Logged out\n"), std::nullopt},
        AccountRow{"OnlyBannerAndBlanks", finished(0, "Vercel CLI 33.0.1\n \n>\n"), std::nullopt},
        AccountRow{"NameButFailed", finished(1, "> jane\n"), std::nullopt},
        AccountRow{"KilledBySignal", killed("> jane\n"), std::nullopt},
        AccountRow{"NotStarted", ended_by(VercelRun::End::NotStarted), std::nullopt},
        AccountRow{"OverTime", ended_by(VercelRun::End::OverTime), std::nullopt}),
    row_name<AccountRow>);

// --- --version --------------------------------------------------------------

struct VersionRow {
    std::string name;
    VercelRun run;
    std::optional<std::string> version;
};

class VersionTable : public ::testing::TestWithParam<VersionRow> {};

TEST_P(VersionTable, Reads) { EXPECT_EQ(version_of(GetParam().run), GetParam().version); }

// The expected version is a line of standard output that starts with a digit once its blanks are
// trimmed: "   33.0.1  \r" gives "33.0.1". The banner, which holds the same number later in its
// line, and "v33" don't qualify. Unlike the account, a version on standard error is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionTable,
    ::testing::Values(VersionRow{"PlainVersion", finished(0, "33.0.1\n"), "33.0.1"},
                      VersionRow{"BannerThenIndentedVersion", finished(0, "Vercel CLI 33.0.1\n   33.0.1  \r\n"), "33.0.1"},
                      VersionRow{"NoLineStartsWithADigit", finished(0, "Vercel CLI\nv33\n"), std::nullopt},
                      VersionRow{"VersionOnlyOnStandardError", finished(0, "", "33.0.1\n"), std::nullopt},
                      VersionRow{"NonZeroExit", finished(1, "33.0.1\n"), std::nullopt},
                      VersionRow{"OverTime", ended_by(VercelRun::End::OverTime), std::nullopt}),
    row_name<VersionRow>);

// --- device sign-in address -------------------------------------------------

struct DeviceRow {
    std::string name;
    std::string line;
    // Holds the address exactly as cut out of the line, without the punctuation around it; nullopt
    // if the line offers none.
    std::optional<std::string> url;
};

class DeviceUrlTable : public ::testing::TestWithParam<DeviceRow> {};

TEST_P(DeviceUrlTable, Finds) { EXPECT_EQ(find_device_url(GetParam().line), GetParam().url); }

// Shared by input and expectation, so a row shows just what surrounds the address.
const std::string kDevice = "https://vercel.com/oauth/device?user_code=ABCD-EFGH";

// An address needs both "vercel.com/oauth/device" and a user_code within the same unbroken run of
// text; a space between them, as in UserCodeAfterTheAddressEnds, gives nothing. In "> " + kDevice
// + ".;, then wait" the space ends the address and then ".;," is taken off its tail. With two
// addresses in a line, the start is the scheme nearest before the marker, not the first in the
// line.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceUrlTable,
    ::testing::Values(
        DeviceRow{"SentenceEndingWithAFullStop", "Visit " + kDevice + ".", kDevice},
        DeviceRow{"SeveralTrailingMarks", "> " + kDevice + ".;, then wait", kDevice},
        DeviceRow{"DoubleQuoted", "Open \"" + kDevice + "\" now", kDevice},
        DeviceRow{"SingleQuoted", "Open '" + kDevice + "' now", kDevice},
        DeviceRow{"InParentheses", "(" + kDevice + ")", kDevice},
        DeviceRow{"InAngleBrackets", "<" + kDevice + ">", kDevice},
        DeviceRow{"EndsAtUnicodeSpace", kDevice + "\xE3\x80\x80(press Enter)", kDevice},
        DeviceRow{"LastSchemeBeforeTheMarkerWins", "see https://example.com and " + kDevice, kDevice},
        DeviceRow{"WithoutSchemeStartsAtTheLineStart", "vercel.com/oauth/device?user_code=X1",
                  "vercel.com/oauth/device?user_code=X1"},
        DeviceRow{"MarkerWithoutUserCode", "Visit https://vercel.com/oauth/device to continue.", std::nullopt},
        DeviceRow{"UserCodeWithoutMarker", "Visit https://example.com/oauth/device?user_code=X.", std::nullopt},
        DeviceRow{"UserCodeAfterTheAddressEnds", "https://vercel.com/oauth/device next user_code=X", std::nullopt}),
    row_name<DeviceRow>);

// --- JSON objects among banners ---------------------------------------------

struct JsonRow {
    std::string name;
    std::string text;
    std::vector<std::string> objects;  // compact dumps
};

class JsonObjectsTable : public ::testing::TestWithParam<JsonRow> {};

TEST_P(JsonObjectsTable, Extracts) {
    std::vector<std::string> dumps;
    // dump() without an indent writes no whitespace, so an object spread over several lines
    // compares equal to {"a":1}.
    for (const auto& o : extract_json_objects(GetParam().text)) dumps.push_back(o.dump());
    // Comparing the whole vectors checks the number and order of the objects too, and an empty
    // list in a row demands that nothing was extracted.
    EXPECT_EQ(dumps, GetParam().objects);
}

// Braces count only outside JSON strings: in {"a":"}{","b":"\"{\\"} the quoted braces, the escaped
// quote and the escaped backslash must not end the object early. Outside an object a quote has no
// such effect, or the lone one in Say "hi would hide the object behind it. Balanced braces are not
// enough either: {1/3} is dropped because it does not parse, and reading goes on to {"a":1}.
INSTANTIATE_TEST_SUITE_P(
    Rows, JsonObjectsTable,
    ::testing::Values(
        JsonRow{"BannerAndProgressAround", "Vercel CLI 33.0.1\nFetching teams\n{\n  \"a\": 1\n}\nDone.\n", {R"({"a":1})"}},
        JsonRow{"BracesAndEscapedQuotesInStrings", R"(x {"a":"}{","b":"\"{\\"} y)", {R"({"a":"}{","b":"\"{\\"})"}},
        JsonRow{"TwoObjectsInOrder", R"({"a":1} then {"b":{"c":[]}})", {R"({"a":1})", R"({"b":{"c":[]}})"}},
        JsonRow{"BracedProgressTextDropped", R"(Uploading {1/3} {"a":1})", {R"({"a":1})"}},
        JsonRow{"LoneQuoteInABannerHidesNothing", R"(Say "hi {"a":1})", {R"({"a":1})"}},
        JsonRow{"StrayClosingBraceIgnored", R"(} {"a":1})", {R"({"a":1})"}},
        JsonRow{"ObjectInsideATopLevelArray", R"([{"a":1}])", {R"({"a":1})"}},
        JsonRow{"UnclosedObject", R"({"a": 1)", {}},
        JsonRow{"NoBraces", "Error: nothing here\n", {}}),
    row_name<JsonRow>);

// --- the Vercel project name ------------------------------------------------

struct NameRow {
    std::string name;
    std::string wished;
    std::string project;
};

class ProjectNameTable : public ::testing::TestWithParam<NameRow> {};

TEST_P(ProjectNameTable, Sanitises) { EXPECT_EQ(vercel_project_name(GetParam().wished), GetParam().project); }

// Runs of other characters become one dash, and dashes at the ends go: in "Café Lumière & Co." the
// two bytes of é and the space after it make a single dash, giving "caf-lumi-re-co". If nothing is
// left, the name is "project". The cut to 64 comes last: 63 letters b plus " c" become 65
// characters ending in "-c", and the cut leaves a dash at the end, which the last row pins down.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProjectNameTable,
    ::testing::Values(NameRow{"AccentsAndAmpersand", "Caf\xC3\xA9 Lumi\xC3\xA8re & Co.", "caf-lumi-re-co"},
                      NameRow{"OnlyPunctuation", "!!! ... ???", "project"},
                      NameRow{"Empty", "", "project"},
                      NameRow{"LeadingAndTrailingRuns", "  --Hello,   World--  ", "hello-world"},
                      NameRow{"DigitsKept", "Studio 54 NYC", "studio-54-nyc"},
                      NameRow{"ShellTextBecomesPlainWords", "x; rm -rf / $(id)", "x-rm-rf-id"},
                      NameRow{"EightyLettersCutTo64", std::string(80, 'a'), std::string(64, 'a')},
                      NameRow{"CutAfterTheDashRule", std::string(63, 'b') + " c", std::string(63, 'b') + "-"}),
    row_name<NameRow>);

// --- failure explanations ---------------------------------------------------

struct ExplainRow {
    std::string name;
    // Standard error stands before standard output in this row, the reverse of the order finished
    // takes.
    std::string err;
    std::string out;
    std::string message;
};

class ExplainTable : public ::testing::TestWithParam<ExplainRow> {};

TEST_P(ExplainTable, Explains) {
    EXPECT_EQ(explain_vercel_failure({GetParam().err, GetParam().out}), GetParam().message);
}

// Prefix for messages that quote a cause found in the output; the fallback for an unknown reason
// goes without it.
const std::string kRejected = "Vercel rejected the deployment: ";

// The message is the first usable line, with standard error searched before standard output. Marks
// may be mixed and repeated before the text, and "Error:" is removed after them, so "> !▲>·
// Error:Quota reached" leaves "Quota reached". Lines left empty by this, banners, "Learn more"
// lines and lines of JSON are passed over; in JsonLinesSkipped that covers the object's lines and
// "[1]" before "Plain cause" is reached.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExplainTable,
    ::testing::Values(
        ExplainRow{"CrossAndErrorAfterABanner", "Vercel CLI 33.0.1\n\xE2\x9C\x95 Error: Build failed with 1 error\n", "",
                   kRejected + "Build failed with 1 error"},
        ExplainRow{"Triangle", "\xE2\x96\xB2 Something is off\n", "", kRejected + "Something is off"},
        ExplainRow{"MiddleDotLearnMoreSkipped",
                   "\xC2\xB7 Learn more: https://vercel.link/x\n\xC3\x97 The name is reserved\n", "",
                   kRejected + "The name is reserved"},
        ExplainRow{"MarksMixedBeforeTheText", "> !\xE2\x96\xB2>\xC2\xB7 Error:Quota reached\n", "",
                   kRejected + "Quota reached"},
        ExplainRow{"ErrorWithNothingAfterIsSkipped", "Error:\n! Error:   \nReal cause\n", "", kRejected + "Real cause"},
        ExplainRow{"JsonLinesSkipped", "", "{\n  \"error\": {\n    \"code\": \"x\"\n  }\n}\n[1]\nPlain cause\n",
                   kRejected + "Plain cause"},
        ExplainRow{"MarkedBannerSkipped", ">> Vercel CLI 33\nCause here\n", "", kRejected + "Cause here"},
        ExplainRow{"StandardErrorFirst", "From stderr\n", "From stdout\n", kRejected + "From stderr"},
        ExplainRow{"StandardOutputWhenErrorSaysNothing", "Vercel CLI 33\n\n", "From stdout\n",
                   kRejected + "From stdout"},
        ExplainRow{"NothingUsable", "Vercel CLI 33\n\xE2\x9C\x95\n", "{}\nLearn more\n",
                   "The deployment failed for an unknown reason."}),
    row_name<ExplainRow>);

// --- the deployment's address -----------------------------------------------

struct DeploymentRow {
    std::string name;
    std::string text;
    // Compared as text, so the order of the keys matters as well: url, deploymentId, projectId,
    // inspectorUrl, with missing ones left out rather than written as null.
    std::optional<std::string> json;  // the expected result as JSON, or nothing found
};

class DeploymentTable : public ::testing::TestWithParam<DeploymentRow> {};

TEST_P(DeploymentTable, Finds) {
    auto found = find_deployment(GetParam().text);
    std::optional<std::string> got;
    // Without a find, got stays nullopt and so equals a row that expects nothing.
    if (found) got = found->to_json().dump();
    EXPECT_EQ(got, GetParam().json);
}

// JSON goes before plain text, and a "deployment" member before the outer object. A member of the
// wrong type is passed over: projectId 5 yields to project "p2", and an alias list to
// productionUrl. A string that is no https address stops the JSON reading instead, so in
// BareHostEndsTheJsonReading the productionUrl is not taken and the last address in the text wins.
// Results keep just scheme and host. Plain text must name a host on the deployment domain, whereas
// JSON may give prod.example.com.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeploymentTable,
    ::testing::Values(
        DeploymentRow{"DeploymentMember",
                      "Vercel CLI 33\n" R"({"deployment":{"url":"https://demo-1.vercel.app/","id":"dpl_1",)"
                      R"("projectId":"prj_1","inspectorUrl":"https://vercel.com/i/1"},"url":"https://outer.vercel.app"})",
                      R"({"url":"https://demo-1.vercel.app","deploymentId":"dpl_1","projectId":"prj_1",)"
                      R"("inspectorUrl":"https://vercel.com/i/1"})"},
        DeploymentRow{"IdentifiersInPreferenceOrder",
                      R"({"url":"https://a.vercel.app","deploymentId":"d1","id":"d2","projectId":5,"project":"p2"})",
                      R"({"url":"https://a.vercel.app","deploymentId":"d1","projectId":"p2"})"},
        DeploymentRow{"AliasListPassedOverForProductionUrl",
                      R"({"deployment":{"alias":["https://x.vercel.app"],"productionUrl":"https://prod.example.com/p?q#f"}})",
                      R"({"url":"https://prod.example.com"})"},
        DeploymentRow{"BareHostEndsTheJsonReading",
                      R"({"deployment":{"url":"my-app.vercel.app","productionUrl":"https://prod.vercel.app"}})"
                      "\nReady: https://my-app-abc.vercel.app/done",
                      R"({"url":"https://my-app-abc.vercel.app"})"},
        DeploymentRow{"PlainHttpRefused", R"({"url":"http://a.vercel.app"})", std::nullopt},
        DeploymentRow{"PlainTextLastLineWithPath",
                      "Inspect: https://vercel.com/acme/demo/abc [1s]\nProduction: https://demo-9.vercel.app/some/path [2s]\n",
                      R"({"url":"https://demo-9.vercel.app"})"},
        DeploymentRow{"PlainTextInPunctuation", "Done (<https://demo.vercel.app>).", R"({"url":"https://demo.vercel.app"})"},
        DeploymentRow{"HostWithoutDot", R"({"url":"https://localhost/x"})", std::nullopt},
        DeploymentRow{"PlainTextOffTheDeploymentDomain", "See https://example.com/x\n", std::nullopt},
        DeploymentRow{"Nothing", "Vercel CLI 33\n", std::nullopt}),
    row_name<DeploymentRow>);

// ---- npm's failures when it installs the tool ---------------------------------------------

struct NpmFailureRow {
    // A plain C string is enough here because row_name converts it to std::string on return.
    const char* name;
    std::string output;
    int code;
    std::string message;
};

class NpmFailureTable : public ::testing::TestWithParam<NpmFailureRow> {};

TEST_P(NpmFailureTable, OutputToMessage) {
    EXPECT_EQ(npm_install_failure(GetParam().output, GetParam().code), GetParam().message);
}

// Ends without punctuation because the messages go on in two ways: ": npm ..." for a stated cause
// and ". Check your internet connection ..." for network trouble.
const std::string kCannotInstall = "The Vercel CLI could not be installed";

// Both prefixes, "npm error" and "npm ERR!", must be understood, and the cause may stand on an
// errno line without a code line, as in ProxyRefused. Order matters for NpmTooNewForNode: its
// output contains EACCES, yet the Node.js message must win over the permission one. For an
// unrecognised code such as ERESOLVE the descriptive line is quoted, not the "code" line or the
// log path. The exit code appears in the message only when npm printed nothing: "" with 7 gives
// "npm ended with code 7."
INSTANTIATE_TEST_SUITE_P(
    Rows, NpmFailureTable,
    ::testing::Values(
        NpmFailureRow{"PermissionNpm10",
                      "npm error code EACCES\nnpm error syscall mkdir\nnpm error path /usr/local/lib/node_modules/vercel\n"
                      "npm error errno -13\nnpm error Error: EACCES: permission denied, mkdir '/usr/local/lib/node_modules/vercel'\n",
                      243, kCannotInstall + ": npm was not allowed to write to the folder it installs into (permission denied)."},
        NpmFailureRow{"PermissionNpm9", "npm ERR! code EPERM\nnpm ERR! syscall symlink\n", 1,
                      kCannotInstall + ": npm was not allowed to write to the folder it installs into (permission denied)."},
        NpmFailureRow{"NoSuchVersion",
                      "npm error code ETARGET\nnpm error notarget No matching version found for vercel@99.0.0.\n", 1,
                      kCannotInstall + ": npm could not find the vercel package in the version it asked for."},
        NpmFailureRow{"NotInTheRegistry", "npm ERR! code E404\nnpm ERR! 404 Not Found - GET https://registry.npmjs.org/vercel\n", 1,
                      kCannotInstall + ": npm could not find the vercel package in the version it asked for."},
        NpmFailureRow{"NoNetwork",
                      "npm error code ENOTFOUND\nnpm error syscall getaddrinfo\nnpm error errno ENOTFOUND\n"
                      "npm error network request to https://registry.npmjs.org/vercel failed, reason: getaddrinfo ENOTFOUND registry.npmjs.org\n",
                      1, kCannotInstall + ". Check your internet connection and try again."},
        NpmFailureRow{"NameServerBusy", "npm ERR! code EAI_AGAIN\n", 1, kCannotInstall + ". Check your internet connection and try again."},
        NpmFailureRow{"ProxyRefused", "npm ERR! errno ECONNREFUSED\n", 1, kCannotInstall + ". Check your internet connection and try again."},
        // npm 11 on Node.js 16 warns, then crashes on syntax it does not know;
        // the crash mentions a permission word that must not win.
        NpmFailureRow{"NpmTooNewForNode",
                      "npm v11.6.2 is known not to run on Node.js v16.20.2. This version of npm supports the following "
                      "node versions: `^20.17.0 || >=22.9.0`.\n/usr/lib/node_modules/npm/lib/cli.js:1\nSyntaxError: "
                      "Unexpected token '?'\n    at EACCES (x)\n",
                      1, kCannotInstall + ": this npm does not run on the installed Node.js. Install Node.js 18 or newer, which brings an npm that matches it."},
        NpmFailureRow{"AnythingElseQuotesNpm",
                      "npm error code ERESOLVE\nnpm error ERESOLVE could not resolve\nnpm error A complete log of this run can be found in: /x.log\n",
                      1, kCannotInstall + ": npm reported \u201CERESOLVE could not resolve\u201D."},
        NpmFailureRow{"Silence", "", 7, kCannotInstall + ": npm ended with code 7."}),
    row_name<NpmFailureRow>);

}  // namespace
