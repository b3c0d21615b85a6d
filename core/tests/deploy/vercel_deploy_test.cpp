// vercel_deploy end to end against the Vercel CLI stand-in: the folder it
// prepares, the scope it chooses, the argument vectors it passes, and every
// failure it reports.
#include "deploy/vercel_deploy.hpp"
#include "tests/support/vercel_test_support.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test_support;
using namespace std::chrono_literals;

namespace {

using Args = std::vector<std::string>;

// The default name of deploy() is cleaned into this one: "Café Lumière & Co." is lowercased, each
// run of other characters becomes a single dash and the final dot goes, which gives
// caf-lumi-re-co.
const Args kLink = {"link", "--project", "caf-lumi-re-co", "--yes", "--no-color"};
// No project name is passed here, so what gets deployed depends on the link made just before in
// the same folder.
const Args kDeploy = {"deploy", "--prod", "--yes", "--json", "--no-color"};

// Takes the fixed arguments by value, so kLink and kDeploy stay unchanged; an empty `more` gives
// them back as they are, which is how a row without a scope is checked.
Args plus(Args args, const Args& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Gives each test a project folder "demo" and a signed-in account, so that a test only has to
// script the one thing it wants to differ.
class VercelDeployTest : public VercelFixture {
protected:
    void SetUp() override {
        VercelFixture::SetUp();
        project = state->config.workspace_root / "projects" / "demo";
        fs::create_directories(project);
        // The old content serves two checks: a deployment that gets as far as linking must replace
        // it, and one refused earlier must leave it untouched.
        write_text(project / ".vercelignore", "stale content that must go\n");
        fake("account", "someone");
    }

    // The default name holds two-byte letters, spaces, an ampersand and a dot, so each test that
    // keeps it also runs the name cleaning. A scope of nullopt leaves the choice to vercel_deploy.
    Result<VercelDeployment> deploy(std::string id = "demo", std::string name = "Caf\xC3\xA9 Lumi\xC3\xA8re & Co.",
                                    std::optional<std::string> scope = std::nullopt) {
        return run(vercel_deploy(state, {.project_id = id, .project_name = name, .scope = scope}, tooling));
    }

    fs::path project;
};

TEST_F(VercelDeployTest, LinksThenDeploysInTheProjectFolderAndAnswersTheAddress) {
    auto deployed = deploy();
    ASSERT_TRUE(deployed) << deployed.error().message();
    // The whole text is compared, so a missing key, an additional key or another key order fails
    // too.
    EXPECT_EQ(deployed->to_json().dump(),
              R"({"url":"https://caf-lumi-re-co-abc123.vercel.app","deploymentId":"dpl_fake1",)"
              R"("projectId":"prj_caf-lumi-re-co","inspectorUrl":"https://vercel.com/fake/caf-lumi-re-co/dpl_fake1"})");
    // Equality, not a search, shows that the old file is overwritten and not appended to. The
    // entries keep installed packages, repository data and environment files out of the upload.
    EXPECT_EQ(read_text(project / ".vercelignore"), "node_modules\n.git\ncorvane.json\n.tmp\n.env\n.env.*\n");

    std::vector<FakeCall> linking_and_deploying;
    // Choosing a scope may also run a team listing, so only the two runs whose order matters are
    // kept.
    for (auto& c : calls())
        if (c.args[0] == "link" || c.args[0] == "deploy") linking_and_deploying.push_back(c);
    // Must be an ASSERT, because the lines below index both entries.
    ASSERT_EQ(linking_and_deploying.size(), 2u);
    EXPECT_EQ(linking_and_deploying[0].args, kLink);
    EXPECT_EQ(linking_and_deploying[1].args, kDeploy);
    // Linking leaves its record in the folder it runs in and deploying reads it there, so both
    // runs need the same working directory.
    for (const auto& c : linking_and_deploying) EXPECT_EQ(fs::path(c.cwd), project);
}

// Which scope reaches the tool, given the argument and the team listing.
struct ScopeRow {
    // Becomes the suffix of the test's name through the lambda at the end of the table, so it must
    // be unique and hold only letters, digits or underscores.
    std::string name;
    std::optional<std::string> scope;
    // With nullopt no teams.json is written, and the row covers an account for which no listing
    // can be had.
    std::optional<std::string> teams;  // the stand-in's team listing
    Args scope_args;                    // what follows the fixed arguments
};

class DeployScopeTable : public VercelDeployTest, public ::testing::WithParamInterface<ScopeRow> {};

TEST_P(DeployScopeTable, ChoosesTheScope) {
    const auto& row = GetParam();
    if (row.teams) fake("teams.json", *row.teams);
    auto deployed = deploy("demo", "Caf\xC3\xA9 Lumi\xC3\xA8re & Co.", row.scope);
    ASSERT_TRUE(deployed) << deployed.error().message();
    // Comparing with a list of one vector also proves that each command ran exactly once. Both
    // must carry the same scope, or the project would be linked in one team and deployed in
    // another.
    EXPECT_EQ(calls_of("link"), std::vector<Args>{plus(kLink, row.scope_args)});
    EXPECT_EQ(calls_of("deploy"), std::vector<Args>{plus(kDeploy, row.scope_args)});
}

// The current team is the second one, so code that simply took the first entry would fail.
const std::string kTwoTeams = R"({"teams":[{"id":"1","slug":"team-a","name":"A","current":false},)"
                              R"({"id":"2","slug":"team-b","name":"B","current":true}]})";

// The rows fix the order of choice: a given scope that is not blank wins after trimming, then the
// team marked current, then a team that is the only one. Two teams with neither marked leave the
// choice open, so no --scope is passed. The row with shell text must arrive as one argument,
// unsplit and unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeployScopeTable,
    ::testing::Values(
        ScopeRow{"GivenScopeTrimmed", " team-x ", kTwoTeams, {"--scope", "team-x"}},
        ScopeRow{"CurrentTeamWhenNoneGiven", std::nullopt, kTwoTeams, {"--scope", "team-b"}},
        ScopeRow{"BlankScopeAsksTheListing", "  ", kTwoTeams, {"--scope", "team-b"}},
        ScopeRow{"TwoTeamsNoneCurrent", std::nullopt,
                 R"({"teams":[{"id":"1","slug":"a","name":"A"},{"id":"2","slug":"b","name":"B"}]})", {}},
        ScopeRow{"OnlyTeamNotMarkedCurrent", std::nullopt, R"({"teams":[{"id":"1","slug":"solo","name":"S"}]})",
                 {"--scope", "solo"}},
        ScopeRow{"NoListing", std::nullopt, std::nullopt, {}},
        ScopeRow{"ShellTextStaysOneArgument", "my team; echo $(id) > /tmp/x", std::nullopt,
                 {"--scope", "my team; echo $(id) > /tmp/x"}}),
    [](const auto& info) { return info.param.name; });

// A value with a leading dash could be taken by the tool for an option of its own, so it is
// refused with a validation error before anything is linked.
TEST_F(VercelDeployTest, AScopeThatWouldReadAsAnOptionIsRefused) {
    auto deployed = deploy("demo", "x", "--token=stolen");
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deployed.error(), CoreError::validation("\u201C--token=stolen\u201D is not a valid Vercel scope."));
    EXPECT_TRUE(calls_of("link").empty());
}

TEST_F(VercelDeployTest, ATakenNameIsAValidationErrorWithTheSanitisedName) {
    fake("taken-names", "caf-lumi-re-co\n");
    auto deployed = deploy();
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deployed.error(), CoreError::validation("A Vercel project called \u201C" "caf-lumi-re-co"
                                                      "\u201D already exists in this account. Change the project "
                                                      "name and deploy again."));
    EXPECT_TRUE(calls_of("deploy").empty());
    // The first 13 characters are "node_modules" and its line break, enough to tell the new file
    // from the stale one.
    EXPECT_EQ(read_text(project / ".vercelignore").substr(0, 13), "node_modules\n") << "written before linking";
}

// Failures of the tool's two runs, scripted through the stand-in.
struct ToolFailureRow {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fake_files;
    CoreError error;
};

class DeployFailureTable : public VercelDeployTest, public ::testing::WithParamInterface<ToolFailureRow> {};

TEST_P(DeployFailureTable, Reports) {
    // Lets the two hanging rows end after half a second. It holds for the other rows too, and the
    // expected text still says 15 minutes because the wording does not follow this value.
    tooling.link_deploy_limit = 500ms;
    for (const auto& [file, content] : GetParam().fake_files) fake(file, content);
    auto deployed = deploy();
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deployed.error(), GetParam().error);
    EXPECT_EQ(read_text(project / ".vercelignore"), std::string(kVercelIgnore)) << "stays after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeployFailureTable,
    ::testing::Values(
        ToolFailureRow{"LinkRejected",
                       {{"link-stderr", "Vercel CLI 33.0.1\n\xC2\xB7 Learn more: https://vercel.link/x\n"
                                        "> Error: You have reached the project limit.\n"}},
                       CoreError::process("The project could not be linked to Vercel: Vercel rejected the "
                                          "deployment: You have reached the project limit.")},
        ToolFailureRow{"LinkOverTime", {{"hang-link", ""}},
                       CoreError::process("Vercel took too long to link this project. Try again.")},
        ToolFailureRow{"DeployOverTime", {{"hang-deploy", ""}},
                       CoreError::process("The deployment did not finish within 15 minutes. It may still be "
                                          "building on Vercel.")},
        ToolFailureRow{"DeployBuildFailed",
                       {{"deploy-stderr", "\xE2\x9C\x95 Error: Command \"vite build\" exited with 1\n"},
                        {"deploy-stdout", "{\n  \"error\": true\n}\n"},
                        {"exit-deploy", "1"}},
                       CoreError::process("Vercel rejected the deployment: Command \"vite build\" exited with 1")},
        ToolFailureRow{"DeployWithoutAddress",
                       {{"deploy-stdout", R"({"id":"dpl_1","url":"demo.vercel.app"})"}},
                       CoreError::process("The deployment finished but Vercel did not report a URL. Check the "
                                          "Vercel dashboard.")}),
    [](const auto& info) { return info.param.name; });

TEST_F(VercelDeployTest, PlainTextOutputOnEitherStreamGivesTheAddress) {
    // The address is cut back to its host, so "/some/path" disappears, and as plain text holds no
    // ids the answer has the single key url.
    fake("deploy-stdout", "Deploying...\nhttps://demo-xyz.vercel.app/some/path\n");
    auto deployed = deploy();
    ASSERT_TRUE(deployed) << deployed.error().message();
    EXPECT_EQ(deployed->to_json().dump(), R"({"url":"https://demo-xyz.vercel.app"})");

    // Standard output is emptied so that the address can only come from the error stream; the
    // "[4s]" behind it must not become part of it.
    fake("deploy-stdout", "");
    fake("deploy-stderr", "Production: https://demo-err.vercel.app [4s]\n");
    deployed = deploy();
    ASSERT_TRUE(deployed) << deployed.error().message();
    EXPECT_EQ(deployed->url, "https://demo-err.vercel.app");
}

// What is checked before the tool runs at all.
struct EarlyFailureRow {
    std::string name;
    std::string id;
    // False removes the account file that SetUp wrote; `tool` set to false makes the lookup find
    // no command at all.
    bool signed_in;
    bool tool;
    CoreError error;
};

class DeployEarlyFailureTable : public VercelDeployTest, public ::testing::WithParamInterface<EarlyFailureRow> {};

TEST_P(DeployEarlyFailureTable, RefusesBeforeLinking) {
    const auto& row = GetParam();
    if (!row.signed_in) fs::remove(fake_state / "account");
    if (!row.tool) tooling.locate_cli = [] { return std::optional<fs::path>(); };
    auto deployed = deploy(row.id);
    ASSERT_FALSE(deployed);
    EXPECT_EQ(deployed.error(), row.error);
    EXPECT_TRUE(calls_of("link").empty());
    // The file read is the one in "demo", also for rows that name another id, so a refused request
    // must not have touched that project either.
    EXPECT_EQ(read_text(project / ".vercelignore"), "stale content that must go\n") << "nothing written";
}

// Each row breaks one condition and leaves the others intact, so the error can only come from that
// one. An id of two spaces counts as empty, and "../demo" is refused for its characters before it
// could be used as a path.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeployEarlyFailureTable,
    ::testing::Values(
        EarlyFailureRow{"EmptyId", "  ", true, true, CoreError::validation("A project id is required.")},
        EarlyFailureRow{"IdWithSlash", "../demo", true, true,
                        CoreError::validation("That project id contains characters that are not allowed.")},
        EarlyFailureRow{"MissingProject", "gone", true, true,
                        CoreError::not_found("The project \u201Cgone\u201D does not exist.")},
        EarlyFailureRow{"ToolMissing", "demo", true, false,
                        CoreError::process("The Vercel CLI is not installed. Install it with `npm install -g vercel`.")},
        EarlyFailureRow{"SignedOut", "demo", false, true,
                        CoreError::auth("Sign in to Vercel first. Press \u201CLogin with Vercel\u201D to connect your "
                                        "account.")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
