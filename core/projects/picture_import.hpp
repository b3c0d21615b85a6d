#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The largest picture accepted, in decoded bytes (12 MiB); exactly this many
// is still accepted.
inline constexpr std::size_t kMaxAssetBytes = 12 * 1024 * 1024;

// A picture written into the project, and the address the built site serves
// it under.
struct ImportedAsset {
    std::string path;  // normalised, relative to the project folder
    std::string url;   // "/" + the path without its leading "public/"
    Json to_json() const;
};

// Standard Base64 (RFC 4648: "+" and "/", "=" padding) after every Unicode
// white-space character is removed, so line-broken text decodes. Padding must
// be complete and the unused bits of the last character zero; anything else
// gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

// Checks that the path is a picture path under public/, that the data is a
// picture of the kind its extension names and not too large, then writes it
// as a whole new file.
Result<ImportedAsset> import_project_asset(const std::filesystem::path& workspace_root, std::string_view project_id,
                                           std::string_view path, std::string_view data_base64);

}  // namespace corvane
