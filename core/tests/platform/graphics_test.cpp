#include "platform/graphics.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test_support::TempDir;

platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
    // The lambda holds its own copy of the map, so it stays valid after `vars` is gone.
    return [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // An unset name gives nullopt, while one set to "" gives an empty string; the table has
        // cases for both.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(GpuRendering, FollowsTheRenderNodeAndMesasSoftwareSwitch) {
    struct Case {
        const char* what;
        std::vector<std::string> nodes;  // files made in the dri folder
        std::map<std::string, std::string> env;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a render node", {"card0", "renderD128"}, {}, true},
        {"a card node only", {"card0"}, {}, false},
        {"an empty folder", {}, {}, false},
        {"software asked for", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, false},
        {"software asked for by another word", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, false},
        {"software switched off", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true},
        {"software switch empty", {"renderD128"}, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so a renderD128 made earlier cannot turn a later false
        // case true.
        TempDir dri;
        // Plain empty files stand in for device nodes.
        for (const auto& node : c.nodes) test_support::write_text(dri.path() / node, "");
        EXPECT_EQ(platform::gpu_rendering_available(env_of(c.env), dri.path()), c.expected) << c.what;
    }
}

TEST(GpuRendering, NoDriFolderMeansNoGpu) {
    TempDir parent;
    // "dri" is never created under the parent, unlike the empty folder case above, where the
    // folder exists.
    EXPECT_FALSE(platform::gpu_rendering_available(env_of({}), parent.path() / "dri"));
}

}  // namespace
}  // namespace corvane
