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

// Why a file was not read although the system could have opened it: the
// core reads only regular files, and only up to a size that suits what the
// file is for, so a named pipe, a device or an endless file can neither stall
// a worker thread nor fill the memory. The system's own reasons keep their
// codes; these two are the core's.
enum class FileRefusal { NotRegularFile = 1, TooLarge = 2 };
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal refusal);

// Size limits for the small files the core reads whole.
inline constexpr std::size_t kUnlimitedFileSize = static_cast<std::size_t>(-1);

}  // namespace corvane

template <>
struct std::is_error_code_enum<corvane::FileRefusal> : std::true_type {};

namespace corvane {

}  // namespace corvane
