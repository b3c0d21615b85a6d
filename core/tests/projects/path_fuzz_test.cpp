// Property test of the path rules: random path texts, built from the pieces
// that make paths dangerous, are run against a real project folder holding
// symbolic links that point outside it. No accepted path may lie outside the
// project or cross a link, and no operation may change anything outside.

#include "base/text.hpp"
#include "projects/install_build.hpp"
#include "projects/picture_import.hpp"
#include "projects/project_files.hpp"
#include "tests/support/file_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace corvane {
namespace {

using namespace test_support;
using namespace std::string_literals;

// Pieces of path text: separators, dots, NUL, drive-letter material, white
// space, non-ASCII and invalid bytes, and the names of the fixture's links.
const std::vector<std::string> kPieces = {
    ".", "..", "...", "/", "/", "\\", "\\", "\0"s, "a", "é", ":", "C", " ", "\t", "\u00A0", "~", "😀", "\xFF",
    "%2e", "src", "public", "out", "loop", "up", "escape", "linked", "file-link", "dangling", "q", "projects",
    "App.jsx", "x.png", "secret.txt", "sub", "x"};

// Every link of the fixture, relative to the project folder, with its target.
struct LinkSpec {
    std::string at;
    fs::path target;
};

class PathFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(outside / "secret.txt", "outside secret");
        write_text(outside / "sub" / "x", "outside x");
        write_text(ws.workspace / "projects" / "q" / "secret.txt", "other project");
        links = {
            {"out", outside},
            {"src/linked", outside},
            {"loop", "."},
            {"up", ".."},
            {"public/escape", "../../q"},
            {"file-link", outside / "secret.txt"},
            {"dangling", ws.root.path() / "nowhere"},
        };
        build_project();
        before = snapshot_outside_project();
    }

    void build_project() {
        std::error_code ec;
        fs::remove_all(ws.project, ec);  // removes links, never what they point to
        test_support::make_project(ws.workspace, "p");
        write_text(ws.project / "src" / "App.jsx", "app");
        fs::create_directories(ws.project / "public");
        for (const auto& l : links) fs::create_symlink(l.target, ws.project / l.at);
    }

    bool project_intact() const {
        for (const auto& l : links) {
            std::error_code ec;
            if (!fs::is_symlink(fs::symlink_status(ws.project / l.at, ec)) ||
                fs::read_symlink(ws.project / l.at, ec) != l.target)
                return false;
        }
        return true;
    }

    // Everything under the temporary root except the project folder: kind and
    // content of each entry, links read but not followed.
    std::map<std::string, std::string> snapshot_outside_project() const {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(ws.root.path()); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path() == ws.project) {
                it.disable_recursion_pending();
                continue;
            }
            const auto status = it->symlink_status();
            std::string value;
            if (fs::is_symlink(status))
                value = "link:" + fs::read_symlink(it->path()).string();
            else if (fs::is_directory(status))
                value = "dir";
            else
                value = "file:" + read_text(it->path());
            out[it->path().string()] = value;
        }
        return out;
    }

    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[rng() % from.size()];
    }

    // One random path text. A third are loose runs of pieces; the rest walk
    // the real tree, links followed, so that texts often name files that
    // exist behind a link, mixed with pieces, "." and "..", odd separators and
    // odd beginnings and ends.
    std::string random_path() {
        std::string text;
        if (rng() % 3 == 0) {
            const size_t count = rng() % 9;
            for (size_t i = 0; i < count; ++i) text += pick(kPieces);
            return text;
        }
        static const std::vector<std::string> kSeparators = {"/", "/", "/", "\\", "//", "/./", "\\.\\"};
        static const std::vector<std::string> kStarts = {"", "", "", "./", " ", "/", "C:", ".\\", "\0"s};
        static const std::vector<std::string> kEnds = {"", "", "", "/", " ", "\0"s, "\u00A0"};
        text = pick(kStarts);
        fs::path here = ws.project;
        const size_t depth = 1 + rng() % 4;
        for (size_t d = 0; d < depth; ++d) {
            if (d > 0) text += pick(kSeparators);
            std::vector<std::string> names;
            std::error_code ec;
            for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec))
                names.push_back(it->path().filename().string());
            const unsigned roll = rng() % 10;
            std::string name;
            if (roll < 6 && !names.empty())
                name = pick(names);
            else if (roll < 9)
                name = pick(kPieces);
            else
                name = "..";
            text += name;
            here /= name;
        }
        return text + pick(kEnds);
    }

    Workspace ws;
    fs::path outside = ws.root.path() / "outside";
    std::vector<LinkSpec> links;
    std::map<std::string, std::string> before;
    std::mt19937 rng{20240611};  // fixed: every run tries the same texts
};

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\0' ? "\\0"s : std::string(1, c);
    return "\"" + out + "\"";
}

// The components of `relative`, in order.
std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(relative.substr(start, slash - start));
    parts.push_back(relative.substr(start));
    return parts;
}

// Whether the project folder joined with a leading part of `relative` is a
// symbolic link, checked with std::filesystem alone.
bool crosses_link(const fs::path& project, const std::string& relative) {
    fs::path at = project;
    for (const auto& c : components(relative)) {
        at /= c;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
    }
    return false;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (const auto& part : prefix) {
        if (part.empty()) continue;
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

TEST_F(PathFuzz, ResolutionStaysInsideAndNeverCrossesALink) {
    const fs::path real_project = fs::canonical(ws.project);
    size_t accepted = 0, refused_for_links = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::string input = random_path();
        SCOPED_TRACE(printable(input));
        auto normalised = normalize_project_path(input);
        if (normalised) {
            for (const auto& c : components(*normalised)) {
                ASSERT_FALSE(c.empty() || c == "." || c == "..") << *normalised;
                ASSERT_EQ(c.find('\0'), std::string::npos);
                ASSERT_EQ(c.find('\\'), std::string::npos);
            }
            // Trimming applies to the whole text before it is split, so "a\t/"
            // normalises to "a\t", whose tab a second pass would trim; apart
            // from such edges, normalising again changes nothing.
            if (trim(*normalised) == *normalised) {
                ASSERT_EQ(normalize_project_path(*normalised).value(), *normalised) << "normalising twice";
            }
        }

        auto resolved = resolve_unlinked_project_path(ws.project, input);
        if (!normalised) {
            ASSERT_FALSE(resolved.ok());
            ASSERT_EQ(resolved.error(), normalised.error());
            continue;
        }
        // Refused exactly when a link really is on the way, by an independent look.
        ASSERT_EQ(resolved.ok(), !crosses_link(ws.project, *normalised))
            << (resolved ? resolved->string() : resolved.error().message());
        if (!resolved) {
            if (resolved.error().message().find("link") != std::string::npos) ++refused_for_links;
            continue;
        }
        ++accepted;
        ASSERT_EQ(*resolved, ws.project / *normalised);
        const fs::path relative = resolved->lexically_relative(ws.project);
        ASSERT_FALSE(relative.empty());
        for (const auto& part : relative) ASSERT_NE(part, "..");
        // Where the path really leads once the system resolves it.
        ASSERT_TRUE(starts_with_components(fs::weakly_canonical(*resolved), real_project)) << resolved->string();
    }
    // The generator must reach both outcomes, or the test proves nothing.
    EXPECT_GT(accepted, 1000u);
    EXPECT_GT(refused_for_links, 1000u);
}

TEST_F(PathFuzz, OperationsNeverChangeAnythingOutsideTheProject) {
    // The Base64 form of a PNG signature followed by "data".
    const std::string kPng = "iVBORw0KGgpkYXRh";
    ASSERT_EQ(*decode_base64(kPng), "\x89PNG\r\n\x1A\n"s + "data");
    size_t succeeded = 0;
    for (int i = 0; i < 6000; ++i) {
        const std::string input = random_path();
        SCOPED_TRACE(printable(input));
        bool ok = false;
        switch (rng() % 5) {
            case 0: ok = write_project_file(ws.workspace, "p", input, "written").ok(); break;
            case 1: ok = write_project_files(ws.workspace, "p", {{input, "written"}}, {}).ok(); break;
            case 2: ok = write_project_files(ws.workspace, "p", {}, {input}).ok(); break;
            case 3: ok = delete_project_file(ws.workspace, "p", input).ok(); break;
            case 4: ok = import_project_asset(ws.workspace, "p", "public/" + input + ".png", kPng).ok(); break;
        }
        if (ok) ++succeeded;
        ASSERT_EQ(snapshot_outside_project(), before);
        // A deletion may remove one of the links themselves, which is allowed;
        // put the fixture back so later texts still meet every link.
        if (!project_intact()) build_project();
    }
    EXPECT_GT(succeeded, 500u);
}

}  // namespace
}  // namespace corvane
