/*
 * Adds up a page's bytes by kind in two passes. The first goes over the build: it records each
 * file's size by path and sums scripts, styles and the top-level index.html. The second sorts the
 * loaded resources by the ending of their path and looks their sizes up in that record, so the
 * build has to be read first. Pictures and fonts in the build count only if the page loaded them.
 */
#include "site_check/page_weight.hpp"

#include "base/text.hpp"

#include <array>
#include <map>
#include <string_view>

namespace corvane::site_check {
namespace {

enum class Kind { Script, Style, Image, Font, Other };

constexpr std::array<std::string_view, 6> kScripts{".js", ".mjs", ".cjs", ".jsx", ".ts", ".tsx"};
constexpr std::array<std::string_view, 9> kImages{".png", ".jpg", ".jpeg", ".gif", ".webp", ".avif", ".svg", ".ico", ".bmp"};
constexpr std::array<std::string_view, 5> kFonts{".woff2", ".woff", ".ttf", ".otf", ".eot"};

template <size_t N>
bool ends_with_any(std::string_view path, const std::array<std::string_view, N>& endings) {
    for (auto ending : endings)
        if (path.ends_with(ending)) return true;
    return false;
}

// Endings are compared exactly, so the path must come in lower case and without query or fragment:
// "/a.JPG" or "/a.jpg?v=1" would give Other.
Kind kind_of_path(std::string_view path) {
    if (ends_with_any(path, kScripts)) return Kind::Script;
    if (path.ends_with(".css")) return Kind::Style;
    if (ends_with_any(path, kImages)) return Kind::Image;
    if (ends_with_any(path, kFonts)) return Kind::Font;
    return Kind::Other;
}

// The path of an address ("http://127.0.0.1:5173/uploads/a.jpg?v=1" gives
// "/uploads/a.jpg"), lower-cased for the kind; the original for lookups.
std::string path_of(std::string_view url) {
    size_t start = 0;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        // Starts past "://" so that its slashes are not taken for the path: in the example above
        // "://" is at 4, the search begins at 7 and finds the slash at 21.
        start = url.find('/', scheme + 3);
        if (start == std::string_view::npos) return "/";
    }
    size_t end = url.find_first_of("?#", start);
    return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

Json page_weight(const Json& resources, const std::vector<BuiltFile>& built) {
    std::map<std::string, std::uint64_t> built_sizes;
    std::uint64_t scripts = 0, styles = 0, document = 0;
    for (const auto& file : built) {
        // The leading slash gives the key the form path_of returns; letter case is kept, so
        // lookups are case-sensitive.
        built_sizes["/" + file.path] = file.size;
        const std::string lower = ascii_lower(file.path);
        if (lower == "index.html") document = file.size;
        else if (kind_of_path(lower) == Kind::Script) scripts += file.size;
        else if (kind_of_path(lower) == Kind::Style) styles += file.size;
    }
    const bool have_build = !built.empty();

    std::uint64_t images = 0, fonts = 0, unmeasured = 0;
    if (resources.is_array()) {
        for (const Json& entry : resources) {
            if (!entry.is_object()) continue;
            const std::string url = entry.value("url", std::string());
            const std::string initiator = entry.value("initiator", std::string());
            // A missing, negative or fractional count becomes zero here.
            const std::uint64_t bytes = entry.contains("bytes") && entry["bytes"].is_number_unsigned()
                                            ? entry["bytes"].get<std::uint64_t>()
                                            : 0;
            const std::string path = path_of(url);
            Kind kind = kind_of_path(ascii_lower(path));
            // Catches pictures served without a known ending, such as "/photo?id=3"; other unknown
            // kinds are dropped and do not count as unmeasured.
            if (kind == Kind::Other && initiator == "img") kind = Kind::Image;
            if (kind == Kind::Other) continue;
            auto in_build = built_sizes.find(path);
            const std::uint64_t size = in_build != built_sizes.end() ? in_build->second : bytes;
            // Development scripts and styles stand for the built ones
            // counted above; without a build they are the best measure.
            if ((kind == Kind::Script || kind == Kind::Style) && have_build) continue;
            // Tested after the lookup, so an entry with zero bytes still counts as measured when
            // its built file has a size.
            if (size == 0) ++unmeasured;
            switch (kind) {
                case Kind::Script: scripts += size; break;
                case Kind::Style: styles += size; break;
                case Kind::Image: images += size; break;
                case Kind::Font: fonts += size; break;
                case Kind::Other: break;
            }
        }
    }
    Json out = Json::object();
    out["scripts"] = scripts;
    out["styles"] = styles;
    out["images"] = images;
    out["fonts"] = fonts;
    out["document"] = document;
    out["total"] = scripts + styles + images + fonts + document;
    out["unmeasured"] = unmeasured;
    return out;
}

}  // namespace corvane::site_check
