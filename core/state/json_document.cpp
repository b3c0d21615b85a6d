/*
 * Loads, sets aside and replaces a JSON document, taking the file name, size limit, wording and
 * check from a DocumentKind. A load passes the bounded read, the bounded parse and the kind's
 * check in turn, and the first to refuse decides the failure. Nothing is remembered between calls
 * and storing does not inspect the old file, so after an `unreadable` load the caller must run
 * keep_damaged_document before store_document.
 */
#include "state/json_document.hpp"

#include "base/bounded_json.hpp"
#include "base/files.hpp"
#include "base/time.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

namespace corvane::state {

namespace fs = std::filesystem;

namespace {

CoreError damaged(const fs::path& file, const DocumentKind& kind, std::string_view reason) {
    return CoreError::filesystem(std::string(kind.read_failure) + display_path(file) + " is not " + std::string(kind.not_a) +
                                 " (" + std::string(reason) + ")");
}

}  // namespace

fs::path document_file(const fs::path& data_dir, const DocumentKind& kind) { return data_dir / kind.file_name; }

StoredDocument load_document(const fs::path& data_dir, const DocumentKind& kind) {
    const fs::path file = document_file(data_dir, kind);
    std::string text;
    if (auto ec = platform::read_regular_file(file, text, {.max_bytes = kind.max_bytes})) {
        // A missing file is no failure: value and failure both stay empty.
        if (ec == std::errc::no_such_file_or_directory) return {};
        // Only these two refusals concern the file itself; after any other error, such as denied
        // permission, the document may be intact, so it is not marked for moving aside.
        const bool content = ec == make_error_code(FileRefusal::TooLarge) || ec == make_error_code(FileRefusal::NotRegularFile);
        return {.value = std::nullopt, .failure = could_not_read(file, ec), .unreadable = content};
    }
    auto parsed = parse_bounded_json(text);
    if (auto* reason = std::get_if<std::string>(&parsed))
        return {.value = std::nullopt, .failure = damaged(file, kind, *reason), .unreadable = true};
    Json value = std::get<Json>(std::move(parsed));
    // Called without a null test, so each kind must set `check`.
    if (auto reason = kind.check(value))
        return {.value = std::nullopt, .failure = damaged(file, kind, *reason), .unreadable = true};
    return {.value = std::move(value), .failure = std::nullopt, .unreadable = false};
}

Result<void> keep_damaged_document(const fs::path& data_dir, const DocumentKind& kind) {
    std::string stamp = now_rfc3339();
    // Windows forbids colons in file names; 10:20:30 becomes 10-20-30.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const fs::path kept = data_dir / (std::string(kind.damaged_stem) + ".damaged-" + stamp + ".json");
    std::error_code ec;
    fs::rename(document_file(data_dir, kind), kept, ec);
    if (ec) return could_not_write(kept, ec);
    // If this flush fails, an error is returned although the rename has already happened.
    if (auto flushed = platform::flush_folder(data_dir)) return could_not_write(data_dir, flushed);
    return {};
}

Result<void> store_document(const fs::path& data_dir, const DocumentKind& kind, const std::string& text) {
    std::error_code ec;
    // An existing folder is not an error here.
    fs::create_directories(data_dir, ec);
    if (ec) return could_not_create(data_dir, ec);
    const fs::path file = document_file(data_dir, kind);
    if (auto e = platform::replace_file_contents(file, text, platform::FileAccess::Default, platform::Durability::FileAndFolder))
        return could_not_write(file, e);
    return {};
}

}  // namespace corvane::state
