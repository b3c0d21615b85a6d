#pragma once

#include "base/error.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

// UTC time as RFC 3339 text with the offset written as +00:00 and as many
// fractional digits as the value needs (none, 3, 6 or 9). Because every time
// the core stores has this one form, comparing the texts orders the times.
std::string rfc3339(std::chrono::system_clock::time_point tp);
std::string now_rfc3339();

// How every core message shows a path: "~/rest/" inside the home folder,
// otherwise the path unchanged. The home folder is the one resolved at start.
std::string display_path(const fs::path& path, const fs::path& home);
std::string display_path(const fs::path& path);  // uses the process's home folder
void set_display_home(fs::path home);

// The system's one-line description of an error code, as used after ": ".
std::string describe(const std::error_code& ec);

// The four file messages shared by the whole core (kind filesystem).
CoreError could_not_create(const fs::path& path, const std::error_code& ec);
CoreError could_not_read(const fs::path& path, const std::error_code& ec);
CoreError could_not_write(const fs::path& path, const std::error_code& ec);
CoreError could_not_delete(const fs::path& path, const std::error_code& ec);

// Reads a whole file as bytes; on failure `ec` holds the system's reason.
std::optional<std::string> read_file(const fs::path& path, std::error_code& ec);

// Number of Unicode scalar values in valid UTF-8 text.
size_t utf8_length(std::string_view text);
bool is_valid_utf8(std::string_view text);

std::string trim(std::string_view text);

}  // namespace corvane
