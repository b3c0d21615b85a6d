#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The key stored in api-key.json, trimmed; nothing when the file is absent,
// unreadable, malformed or holds no key. No shape check is made here.
std::optional<std::string> load_stored_key(const std::filesystem::path& data_dir);

}  // namespace corvane
