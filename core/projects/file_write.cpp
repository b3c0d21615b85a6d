/*
 * Creates the parent folder, then has the platform layer replace the file; the first failing step
 * ends the write.
 */
#include "projects/file_write.hpp"

#include "base/files.hpp"
#include "platform/files.hpp"

namespace corvane {

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view data,
                                  platform::Durability durability) {
    std::error_code ec;
    const auto parent = path.parent_path();
    // A bare name such as `a.txt` has an empty parent, which create_directories could not create.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return could_not_create(parent, ec);
    }
    if (auto e = platform::replace_file_contents(path, data, platform::FileAccess::Default, durability)) return could_not_write(path, e);
    return {};
}

}  // namespace corvane
