// Hostile and random input lines to the headless loop of the real binary:
// every line is answered, and the core is alive at the end.
#include "base/error.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/process_helpers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>

using namespace corvane;
using namespace corvane::test_support;

namespace {

std::vector<std::string> binary_env(const TempDir& home) {
    return {"HOME=" + home.path().string(), "PATH=" + (home.path() / "no-tools").string(), "-XDG_DATA_HOME",
            "-CORVANE_WORKSPACE", "-CORVANE_LOG", "-DISPLAY", "-WAYLAND_DISPLAY"};
}

// A line that used to crash the core: 60,000 arrays as a project id. It is
// answered with an error naming the limit, and the core goes on serving.
TEST(HeadlessInput, ADeeplyNestedLineIsAnsweredAndTheCoreGoesOn) {
    TempDir home("corvane-deep");
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    const std::string input = R"({"id":1,"cmd":"get_project","args":{"projectId":)" + deep + "}}\n" +
                              R"({"id":2,"cmd":"get_project","args":{"projectId":)" + std::string(200, '[') +
                              std::string(200, ']') + "}}\n" + R"({"id":3,"cmd":"list_projects","args":{}})" + "\n";
    auto run = corvane::testing::run_process({CORVANE_BINARY, "--headless"}, binary_env(home), input, 60);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Json> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::map<Json, Json> by_id;
    for (auto& l : lines) by_id[l["id"]] = l;
    EXPECT_EQ(by_id[Json(nullptr)]["error"],
              "each line must be a JSON object with \"id\", \"cmd\" and \"args\" (the JSON nests deeper than 256 levels)");
    EXPECT_EQ(by_id[Json(2)]["ok"], false);
    EXPECT_EQ(by_id[Json(2)]["error"].get<std::string>().rfind("invalid args `projectId`", 0), 0u);
    EXPECT_EQ(by_id[Json(3)].dump(), R"({"id":3,"ok":true,"value":[]})");
}

// Random and deeply nested lines, a bounded number of them: every line gets
// exactly one answer, and the core is alive at the end to answer the last.
TEST(HeadlessInput, RandomLinesAreEachAnsweredAndTheCoreSurvives) {
    TempDir home("corvane-fuzz");
    std::mt19937 random(17);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const std::vector<std::string> commands = {"get_project", "list_projects", "update_project", "delete_project",
                                               "read_project_file", "list_project_files", "get_conversation",
                                               "get_dev_server_state", "no_such_command", ""};
    // Ways to open a level, each with the text that closes it again.
    const std::vector<std::pair<std::string, std::string>> levels = {
        {"[", "]"}, {"{\"a\":", "}"}, {"[{\"b\":[", "]}]"}, {"{\"c\":[1,", "]}"}};
    std::function<std::string(int)> random_value = [&](int depth) -> std::string {
        switch (pick(depth > 4 ? 5 : 8)) {
            case 0: return "null";
            case 1: return std::to_string(static_cast<int64_t>(random()) - (1ll << 31));
            case 2: return "\"" + std::string(pick(20), 'x') + "\\u00e9\"";
            case 3: return pick(2) ? "true" : "false";
            case 4: return "1e" + std::to_string(pick(400));
            case 5: {
                std::string s = "[";
                for (size_t i = 0, n = pick(4); i < n; ++i) s += (i ? "," : "") + random_value(depth + 1);
                return s + "]";
            }
            default: {
                std::string s = "{";
                for (size_t i = 0, n = pick(4); i < n; ++i)
                    s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + random_value(depth + 1);
                return s + "}";
            }
        }
    };
    std::string input;
    size_t lines = 0;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        switch (pick(5)) {
            case 0: {  // random bytes, never a line break
                for (size_t k = 0, n = 1 + pick(200); k < n; ++k) {
                    char b = static_cast<char>(random() & 0xFF);
                    line += (b == '\n' || b == '\r') ? ' ' : b;
                }
                if (line.find_first_not_of(" \t") == std::string::npos) line = "x";
                break;
            }
            case 1: {  // a command whose arguments nest deeply, closed or not
                const auto& [open, close] = levels[pick(levels.size())];
                const size_t depth = 200 + pick(20000);
                std::string value;
                for (size_t k = 0; k < depth; ++k) value += open;
                if (pick(2)) {
                    value += "0";
                    for (size_t k = 0; k < depth; ++k) value += close;
                }
                line = "{\"id\":" + std::to_string(i) + ",\"cmd\":\"" + commands[pick(commands.size())] +
                       "\",\"args\":{\"projectId\":" + value + "}}";
                break;
            }
            case 2:  // a command with random arguments
                line = "{\"id\":" + std::to_string(i) + ",\"cmd\":\"" + commands[pick(commands.size())] +
                       "\",\"args\":" + random_value(0) + "}";
                break;
            case 3:  // a random JSON value
                line = random_value(0);
                break;
            default: {  // a valid line cut short
                std::string whole = R"({"id":)" + std::to_string(i) + R"(,"cmd":"get_project","args":{"projectId":"p"}})";
                line = whole.substr(0, 1 + pick(whole.size() - 1));
                break;
            }
        }
        input += line + "\n";
        ++lines;
    }
    input += R"({"id":"last","cmd":"list_projects","args":{}})" "\n";
    ++lines;

    auto run = corvane::testing::run_process({CORVANE_BINARY, "--headless"}, binary_env(home), input, 120);
    ASSERT_EQ(run.status, 0) << "the core did not end normally";
    size_t answers = 0;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        Json j = Json::parse(line);
        ASSERT_TRUE(j.contains("ok")) << line;
        ++answers;
    }
    EXPECT_EQ(answers, lines);
    EXPECT_NE(run.out.find(R"({"id":"last","ok":true,"value":[]})"), std::string::npos);
}

}  // namespace
