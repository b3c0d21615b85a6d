#pragma once
// Reading whole files, and the one way every core message shows a path or a
// file failure.

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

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

}  // namespace corvane
