#pragma once

#include "base/error.hpp"
#include "base/json.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::state {

// A JSON document that the core keeps whole in one file of the data folder
// (the generation queue, the settings). It is read within a size limit and
// checked on every read; it is replaced whole through the atomic write with
// the folder flushed; a file that is there but is not such a document is
// never written over: it is renamed aside first, so it can still be read by
// hand.
struct DocumentKind {
    std::string_view file_name;     // "generation-queue.json"
    std::string_view damaged_stem;  // kept aside as "{stem}.damaged-{time}.json"
    std::string_view read_failure;  // "The generation queue could not be read: "
    std::string_view not_a;         // "a queue", as in "{path} is not a queue ({reason})"
    std::size_t max_bytes = 0;
    // Why a parsed value is not such a document, or nothing when it is one.
    std::optional<std::string> (*check)(const Json&) = nullptr;
};

// What `load_document` found: the document, nothing when there is no file,
// or why the file cannot be used. `unreadable` tells a file that is there
// but is not a document (kept aside before the next write) from a failure
// to reach the file at all, which a write must not paper over.
struct StoredDocument {
    std::optional<Json> value;
    std::optional<CoreError> failure;
    bool unreadable = false;
};

std::filesystem::path document_file(const std::filesystem::path& data_dir, const DocumentKind& kind);

StoredDocument load_document(const std::filesystem::path& data_dir, const DocumentKind& kind);

// Renames a damaged document aside and flushes the folder.
Result<void> keep_damaged_document(const std::filesystem::path& data_dir, const DocumentKind& kind);

// Replaces the document's file whole with `text`, durably.
Result<void> store_document(const std::filesystem::path& data_dir, const DocumentKind& kind, const std::string& text);

}  // namespace corvane::state
