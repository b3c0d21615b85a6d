#pragma once

#include "base/error.hpp"
#include "platform/files.hpp"

#include <filesystem>
#include <string_view>

namespace corvane {

// Writes `data` as the whole new content of `path`, creating missing parent
// folders. The data goes to a temporary file beside the target, which then
// replaces it by rename: the old file's inode is never written to, so a
// project file that is a hard link to the shared template (or to another
// project) is detached instead of changed, and a crash leaves either the old
// or the new content, never a mix. Failures give the shared file messages.
Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view data,
                                  platform::Durability durability = platform::Durability::File);

}  // namespace corvane
