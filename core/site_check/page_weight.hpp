#pragma once
// The weight of a checked page by kind. The preview runs the development
// server, whose scripts and styles are unbundled and unminified; what a
// visitor downloads is the build. So scripts and styles are counted from the
// built files, and pictures and fonts from what the page actually loaded,
// taking the built file's size where the same path was built.

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::site_check {

// One file of the build output: its path from the output folder, with "/".
struct BuiltFile {
    std::string path;
    std::uint64_t size = 0;
};

// `resources`: the page's resource entries, objects with `url`, `initiator`
// and `bytes` (zero when the page could not tell, as for a picture from
// another site). Answers {scripts, styles, images, fonts, document, total,
// unmeasured}: bytes by kind, and how many loaded resources had no size.
Json page_weight(const Json& resources, const std::vector<BuiltFile>& built);

}  // namespace corvane::site_check
