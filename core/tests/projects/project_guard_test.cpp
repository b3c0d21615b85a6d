// What keeps one project from being damaged, through itself or another: the
// metadata file behind the file commands, the per-project lock, deeply nested
// metadata, and the temporary files of interrupted writes.
#include "base/bounded_json.hpp"
#include "tests/support/file_test_support.hpp"
#include "platform/files.hpp"
#include "projects/project_files.hpp"
#include "projects/projects.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

using namespace corvane;
using namespace corvane::test_support;

namespace {

std::string record_text(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"N","businessName":"B","createdAt":"2024-01-01T00:00:00+00:00",)"
           R"("updatedAt":"2024-01-01T00:00:00+00:00","status":"ready","deployment":{"status":"not-deployed"})" +
           extra + "}";
}

// A workspace holding the projects "p" and "victim", each with its record.
struct Guarded : Workspace {
    Guarded() {
        write_text(project / "corvane.json", record_text("p"));
        write_text(workspace / "projects" / "victim" / "corvane.json", record_text("victim"));
    }
    Json value(const std::string& command, Json args) {
        auto reply = call(command, std::move(args));
        auto* value = std::get_if<Json>(&reply);
        EXPECT_TRUE(value) << command << ": " << reply_text(reply);
        return value ? *value : Json();
    }
    CoreError error(const std::string& command, Json args) {
        auto reply = call(command, std::move(args));
        auto* error = std::get_if<CoreError>(&reply);
        EXPECT_TRUE(error) << command << ": " << reply_text(reply);
        return error ? *error : CoreError::unknown("no error");
    }
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& record : value("list_projects", Json::object())) ids.push_back(record["id"]);
        return ids;
    }
};

// ---- Deeply nested JSON -----------------------------------------------------------------

std::string nested(size_t depth, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    text.reserve(depth * (open.size() + close.size()));
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

struct DepthCase {
    const char* name;
    std::string text;
    bool accepted;
};

TEST(BoundedJson, RefusesTextNestedPastTheLimitByName) {
    const std::vector<DepthCase> cases = {
        {"flat_object", R"({"a":1,"b":[1,2,{"c":null}]})", true},
        {"arrays_at_the_limit", nested(kMaxJsonDepth), true},
        {"arrays_one_past_the_limit", nested(kMaxJsonDepth + 1), false},
        {"objects_one_past_the_limit", nested(kMaxJsonDepth + 1, R"({"a":)", "}"), false},
        {"mixed_one_past_the_limit", "{\"x\":" + nested(kMaxJsonDepth, "[", "]") + "}", false},
        {"sixty_thousand_arrays", nested(60000), false},
        {"unclosed_after_the_limit", std::string(100000, '['), false},
        {"brackets_inside_a_string_do_not_count", "\"" + std::string(100000, '[') + "\"", true},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bounded_json(c.text);
        EXPECT_EQ(std::holds_alternative<Json>(parsed), c.accepted) << c.name;
        if (!c.accepted)
            EXPECT_EQ(std::get<std::string>(parsed), "the JSON nests deeper than 256 levels") << c.name;
    }
    EXPECT_EQ(std::get<std::string>(parse_bounded_json("{\"a\":")).find("syntax error"), 0u);
}

// A record whose business value nests 100,000 deep is damaged metadata: the
// project is left out of the listing and reported, and nothing crashes.
TEST(ProjectGuard, DeeplyNestedMetadataIsReportedAsDamaged) {
    Guarded w;
    write_text(w.project / "corvane.json",
               record_text("p", ",\"business\":" + nested(100000, R"({"a":)", "}")));
    EXPECT_EQ(w.listed_ids(), std::vector<std::string>{"victim"});
    CoreError e = w.error("get_project", {{"projectId", "p"}});
    EXPECT_EQ(e.kind(), ErrorKind::Filesystem);
    EXPECT_EQ(e.message(), "The metadata for \u201Cp\u201D is damaged: the JSON nests deeper than 256 levels");
    e = w.error("update_project", {{"projectId", "p"}, {"patch", {{"status", "failed"}}}});
    EXPECT_EQ(e.message(), "The metadata for \u201Cp\u201D is damaged: the JSON nests deeper than 256 levels");
}

}  // namespace
