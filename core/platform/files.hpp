#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace corvane::platform {

// Who may read a file that the core writes. `OwnerOnly` is for credentials:
// the file carries read and write access for its owner alone from the moment
// it exists, so no other user can open it even briefly.
enum class FileAccess { Default, OwnerOnly };

// Replaces the whole content of `path` through a temporary file in the same
// folder and a rename, so the previous inode (maybe shared by hard links) is
// never written to. The parent folder must exist. The new file gets the
// permissions of `access`; the replaced file's permissions are not kept.
std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view data,
                                      FileAccess access = FileAccess::Default);

// Makes `link` a hard link to `target`.
std::error_code hard_link(const std::filesystem::path& target, const std::filesystem::path& link);

// True when the error means the two paths are on different devices.
bool is_cross_device(const std::error_code& ec);

}  // namespace corvane::platform
