#include "projects/picture_import.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "pictures/web_picture.hpp"
#include "platform/paths.hpp"
#include "projects/file_write.hpp"
#include "projects/project_files.hpp"
#include "projects/project_id.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPublicFolder = "public/";
constexpr std::array<std::string_view, 8> kAllowedExtensions = {"png", "jpg", "jpeg", "webp",
                                                                 "gif", "avif", "ico", "svg"};

// The bytes a picture of each kind carries at a fixed offset. `jpeg`, `ico`
// and `svg` have no entry and are accepted without a look at their bytes.
struct Signature {
    std::string_view extension;
    size_t offset;
    std::string_view bytes;
};
constexpr std::array<Signature, 5> kSignatures = {{
    {"png", 0, std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {"jpg", 0, "\xFF\xD8\xFF"},
    {"gif", 0, "GIF8"},
    {"webp", 8, "WEBP"},
    {"avif", 8, "avif"},
}};

bool content_matches(std::string_view extension, std::string_view data) {
    for (const auto& s : kSignatures) {
        if (s.extension != extension) continue;
        if (data.size() < s.offset + s.bytes.size()) return false;
        return data.substr(s.offset, s.bytes.size()) == s.bytes;
    }
    return true;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string mebibytes(size_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

// write_file_replacing words a failed write as the shared "{path} could not
// be written: {cause}" sentence, while asset import reports the same failure
// as "The image could not be saved: {cause}"; the cause is what follows that
// sentence's fixed beginning. Any other failure (a parent folder that went
// missing in between) keeps its own sentence.
CoreError image_not_saved(const fs::path& target, const CoreError& write_error) {
    const std::string prefix = display_path(target) + " could not be written: ";
    const std::string& message = write_error.message();
    if (!message.starts_with(prefix)) return write_error;
    return CoreError::filesystem("The image could not be saved: " + message.substr(prefix.size()));
}

}  // namespace

Json ImportedAsset::to_json() const {
    Json j = Json::object();
    j["path"] = path;
    j["url"] = url;
    j["originalSize"] = original_size;
    j["storedSize"] = stored_size;
    return j;
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (size_t w = white_space_width(text, i)) {
            i += w;
            continue;
        }
        compact += text[i++];
    }
    if (compact.size() % 4 != 0) return std::nullopt;

    size_t padding = 0;
    if (!compact.empty() && compact.back() == '=') {
        ++padding;
        if (compact.size() >= 2 && compact[compact.size() - 2] == '=') ++padding;
    }

    std::string out;
    out.reserve(compact.size() / 4 * 3);
    for (size_t group = 0; group < compact.size(); group += 4) {
        const bool last = group + 4 == compact.size();
        const size_t symbols = last ? 4 - padding : 4;
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k) {
            int v = 0;
            if (k < symbols) {
                v = base64_value(compact[group + k]);
                if (v < 0) return std::nullopt;  // also a "=" before the end
            }
            bits = (bits << 6) | static_cast<uint32_t>(v);
        }
        const size_t bytes = symbols - 1;  // 4 symbols: 3 bytes, 3: 2, 2: 1
        // Unused low bits of the last symbol must be zero, so that each byte
        // sequence has exactly one encoding.
        if (bytes < 3 && (bits & ((1u << (8 * (3 - bytes))) - 1)) != 0) return std::nullopt;
        for (size_t b = 0; b < bytes; ++b) out += static_cast<char>((bits >> (16 - 8 * b)) & 0xFF);
    }
    return out;
}

namespace {

// The checks of a picture's path that come before its bytes are looked at.
struct PicturePath {
    std::string id;
    std::string normalized;
    std::string extension;
};

Result<PicturePath> check_picture_path(std::string_view project_id, std::string_view path) {
    auto id = checked_project_id(project_id);
    if (!id) return id.error();
    auto normalized = normalize_project_path(path);
    if (!normalized) return normalized.error();
    if (!normalized->starts_with(kPublicFolder))
        return CoreError::validation("Images can only be added to " + std::string(kPublicFolder) + ".");

    const size_t dot = normalized->rfind('.');
    const std::string extension = dot == std::string::npos ? "" : unicode_lower(normalized->substr(dot + 1));
    if (std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), extension) == kAllowedExtensions.end()) {
        const std::string what = extension.empty() ? "this file" : "." + extension;
        return CoreError::validation(what +
                                     " is not an image this app can add. Use PNG, JPEG, WebP, GIF, AVIF or SVG.");
    }
    return PicturePath{std::move(id).value(), std::move(normalized).value(), extension};
}

std::optional<CoreError> check_picture_size(std::uint64_t size) {
    if (size == 0) return CoreError::validation("That image was empty.");
    if (size > kMaxAssetBytes)
        return CoreError::validation("That image is " + mebibytes(size) + " MB. The limit is " +
                                     mebibytes(kMaxAssetBytes) + " MB — resize it or use a smaller one.");
    return std::nullopt;
}

std::unique_lock<std::mutex> held(const HoldProject& hold) { return hold ? hold() : std::unique_lock<std::mutex>(); }

// Everything after the bytes are in hand, whichever road they came by.
// The file on disk that a picture's bytes were read from, when the core read
// them itself: a picture kept as it came is copied from it by the kernel,
// and `unchanged` says, once it is copied, whether the file still is what
// was read and checked.
struct PictureSource {
    int fd = -1;
    std::function<std::optional<CoreError>()> unchanged;
};

Result<ImportedAsset> store_picture(const fs::path& workspace_root, const PicturePath& picture, std::string_view raw_path,
                                    std::string_view data, const HoldProject& hold,
                                    const PictureSource* source = nullptr) {
    if (auto refused = check_picture_size(data.size())) return *refused;
    if (picture.extension != "svg" && !content_matches(picture.extension, data))
        return CoreError::validation("That file is not a valid image, or its format does not match its extension.");

    // Looked at before the picture is prepared, so that a missing project or
    // a linked path is named as such and costs no decoding; looked at again
    // under the lock, since either may change meanwhile.
    const fs::path project = project_folder(workspace_root, picture.id);
    if (auto missing = require_project(workspace_root, picture.id)) return *missing;
    auto target = resolve_unlinked_project_path(project, raw_path);
    if (!target) return target.error();

    // Made ready for the web before anything is written, so a picture that
    // cannot be read changes nothing in the project. This is the long step,
    // and it holds no lock.
    auto web = make_web_picture(data, picture.extension);
    if (!web) return web.error();
    const std::string_view stored = web->changed ? std::string_view(web->bytes) : data;
    const int copy_from = source != nullptr && !web->changed ? source->fd : -1;

    // Written through the open project folder, as every file command writes:
    // a `public` folder swapped for a link after the checks above is refused
    // rather than followed out of the project.
    auto staged = [&]() -> Result<StagedProjectFile> {
        const auto lock = held(hold);
        if (auto missing = require_project(workspace_root, picture.id)) return *missing;
        return stage_file_in_project(project, raw_path, stored, copy_from);
    }();
    if (!staged) return image_not_saved(*target, staged.error());
    // A file written to while it was copied would be stored half old and
    // half new; the staged copy is dropped unnamed instead.
    if (copy_from >= 0)
        if (auto changed = source->unchanged()) return *changed;
    // The wait for the disk holds no lock either: the flushes of pictures
    // imported together go into the file system's same journal commit.
    if (auto ec = staged->flush()) return image_not_saved(*target, could_not_write(*target, ec));
    {
        const auto lock = held(hold);
        // A project deleted meanwhile is not brought back by its picture.
        if (auto missing = require_project(workspace_root, picture.id)) return *missing;
        if (auto committed = staged->commit(); !committed) return image_not_saved(*target, committed.error());
    }

    return ImportedAsset{.path = picture.normalized,
                         .url = "/" + picture.normalized.substr(kPublicFolder.size()),
                         .original_size = data.size(),
                         .stored_size = stored.size()};
}

}  // namespace

Result<ImportedAsset> import_project_asset(const fs::path& workspace_root, std::string_view project_id,
                                           std::string_view path, std::string_view data_base64,
                                           const HoldProject& hold) {
    auto picture = check_picture_path(project_id, path);
    if (!picture) return picture.error();
    auto data = decode_base64(data_base64);
    if (!data) return CoreError::validation("The image data could not be read.");
    return store_picture(workspace_root, *picture, path, *data, hold);
}

Result<ImportedAsset> import_project_asset_file(const fs::path& workspace_root, std::string_view project_id,
                                                std::string_view path, const fs::path& file,
                                                std::uint64_t received_bytes, const HoldProject& hold) {
    auto picture = check_picture_path(project_id, path);
    if (!picture) return picture.error();
    // The size is judged on what was sent, so a picture of 40 MB is named
    // as such although only the first bytes were kept.
    if (auto refused = check_picture_size(received_bytes)) return *refused;
    std::string data;
    if (auto ec = platform::read_regular_file(file, data, {.max_bytes = kMaxAssetBytes}))
        return CoreError::validation("The image data could not be read.");
    return store_picture(workspace_root, *picture, path, data, hold);
}

namespace {

bool same_file(const platform::FileStamp& a, const platform::FileStamp& b) {
    return a.kind == b.kind && a.size == b.size && a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds && a.inode == b.inode && a.device == b.device;
}

}  // namespace

Result<ImportedAsset> import_project_asset_chosen(const fs::path& workspace_root, std::string_view project_id,
                                                  std::string_view path, std::string_view name, const fs::path& source,
                                                  const platform::FileStamp& chosen, const HoldProject& hold) {
    auto picture = check_picture_path(project_id, path);
    if (!picture) return picture.error();
    const auto changed = [&] {
        return CoreError::validation("“" + std::string(name) +
                                     "” changed on disk after it was chosen. Choose it again.");
    };
    const platform::FileStamp now = platform::file_stamp(source);
    if (now.kind == platform::NodeKind::Missing)
        return CoreError::not_found("“" + std::string(name) + "” is no longer where it was chosen. Choose it again.");
    if (!same_file(now, chosen)) return changed();
    if (auto refused = check_picture_size(now.size)) return *refused;
    std::string data;
    platform::KeptFile kept;
    if (auto ec = platform::read_kept_file(source, data, kept, {.max_bytes = kMaxAssetBytes}))
        return CoreError::validation("“" + std::string(name) + "” could not be read: " + ec.message() + ".");
    // Looked at once more after the read, so that a file written to while
    // it was read is not imported half old and half new.
    if (data.size() != chosen.size || !same_file(platform::file_stamp(source), chosen) ||
        !same_file(kept.stamp(), chosen))
        return changed();
    // A picture kept as it came is copied from the open file by the kernel,
    // several times cheaper than writing its bytes from memory.
    const PictureSource from_disk{
        .fd = kept.fd(),
        .unchanged = [&]() -> std::optional<CoreError> {
            if (same_file(kept.stamp(), chosen)) return std::nullopt;
            return changed();
        }};
    return store_picture(workspace_root, *picture, path, data, hold, &from_disk);
}

}  // namespace corvane
