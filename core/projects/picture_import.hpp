#pragma once

#include "base/error.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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
    // The bytes as they came and as they were stored, which differ when the
    // picture was made ready for the web (see core/pictures/).
    std::uint64_t original_size = 0;
    std::uint64_t stored_size = 0;
    Json to_json() const;
};

// Standard Base64 (RFC 4648: "+" and "/", "=" padding) after every Unicode
// white-space character is removed, so line-broken text decodes. Padding must
// be complete and the unused bits of the last character zero; anything else
// gives nothing.
std::optional<std::string> decode_base64(std::string_view text);

// Takes the project's lock, for the steps of an import that touch the
// project; an empty one takes none.
using HoldProject = std::function<std::unique_lock<std::mutex>()>;

// Checks that the path is a picture path under public/, that the data is a
// picture of the kind its extension names and not too large, makes it ready
// for the web (upright, without metadata, no larger than a page needs; see
// core/pictures/) and writes it as a whole new file. Nothing of the picture
// as it came is kept inside the project, which is what gets deployed.
// The checks and the preparation run without the project's lock, so that
// pictures of one project are prepared side by side; `hold` is taken only
// to write the file and to give it its name, and the wait for the disk
// between the two holds it neither.
Result<ImportedAsset> import_project_asset(const std::filesystem::path& workspace_root, std::string_view project_id,
                                           std::string_view path, std::string_view data_base64,
                                           const HoldProject& hold = {});

// The same import for picture bytes that reached the core as a file rather
// than as Base64 text: the page's request body, streamed by the window
// shell to `file` (outside the project). `received_bytes` is how many bytes
// the body had, which may be more than the file holds: a body over the
// limit is counted to the end but not stored. The file is only read; the
// caller removes it.
Result<ImportedAsset> import_project_asset_file(const std::filesystem::path& workspace_root,
                                                std::string_view project_id, std::string_view path,
                                                const std::filesystem::path& file, std::uint64_t received_bytes,
                                                const HoldProject& hold = {});

// The same import for a picture the user chose on their disk for the page
// (see shell/picked_files.hpp): read straight from `source`, whose links
// are already resolved, after checking that it is still the file that was
// chosen (`chosen` is how it was then: same size, time of change, inode and
// device). A file changed since is refused, naming `name`, and so is one
// that changes while it is read. The file is only read.
Result<ImportedAsset> import_project_asset_chosen(const std::filesystem::path& workspace_root,
                                                  std::string_view project_id, std::string_view path,
                                                  std::string_view name, const std::filesystem::path& source,
                                                  const platform::FileStamp& chosen, const HoldProject& hold = {});

}  // namespace corvane
