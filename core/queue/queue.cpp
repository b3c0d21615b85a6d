/*
 * Keeps one JSON queue document in a data folder: reading it, replacing or removing it whole, and
 * changing a single item. Nothing is held in memory between calls, so each operation loads the
 * document again. Both ways of writing pass the complete queue through check_queue before store
 * serialises it, so a queue that fails the check is refused before the file is touched. Expected
 * failures come back as a Result carrying a message.
 */
#include "queue/queue.hpp"

#include "base/files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "state/json_document.hpp"

#include <algorithm>
#include <set>
#include <system_error>

namespace corvane::queue {

namespace {

namespace fs = std::filesystem;

// Loading, storing and setting aside a damaged file all take this one description, so the file
// name, size limit and check cannot drift apart between reading and writing.
const state::DocumentKind kQueueDocument{.file_name = kQueueFileName,
                                          .damaged_stem = "generation-queue",
                                          .read_failure = "The generation queue could not be read: ",
                                          .not_a = "a queue",
                                          .max_bytes = kMaxQueueFileBytes,
                                          .check = check_queue};

constexpr std::string_view kOptionalTexts[] = {"style", "projectId", "cause", "startedAt", "finishedAt", "liveUrl"};

bool known_state(const std::string& state) {
    return std::find(std::begin(kItemStates), std::end(kItemStates), state) != std::end(kItemStates);
}

// `ids` belongs to check_queue and gathers the ids of the items already passed, which is how a
// repeat is noticed across calls. Positions in messages count from one: index 0 is reported as
// "item 1".
std::optional<std::string> check_item(const Json& item, size_t index, std::set<std::string>& ids) {
    const std::string where = "item " + std::to_string(index + 1);
    if (!item.is_object()) return where + " is not an object";
    auto id = item.find("id");
    if (id == item.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return where + " has no `id`";
    // insert answers false in `second` when the id is already in the set. The test above has shown
    // that the id is a string, so get cannot throw here.
    if (!ids.insert(id->get<std::string>()).second) return where + " repeats the id “" + id->get<std::string>() + "”";
    auto state = item.find("state");
    if (state == item.end() || !state->is_string() || !known_state(state->get<std::string>()))
        return where + " has no known `state` (waiting, running, ready, failed or skipped)";
    auto business = item.find("business");
    if (business == item.end() || !business->is_object()) return where + " has no `business` object";
    // An absent member and a null one both pass; a number such as `"startedAt": 5` is refused.
    for (std::string_view name : kOptionalTexts) {
        auto member = item.find(name);
        if (member != item.end() && !member->is_null() && !member->is_string())
            return where + ": `" + std::string(name) + "` must be text or null";
    }
    return std::nullopt;
}

Result<Json> store(const fs::path& data_dir, const Json& queue) {
    // The size is measured on the very text that is written, indentation included, so it has to be
    // serialised before the limit is tested. A text of exactly the limit is still accepted.
    const std::string text = queue.dump(1);
    if (text.size() > kMaxQueueFileBytes)
        return CoreError::validation("The generation queue is too large to be kept: at most " +
                                     std::to_string(kMaxQueueFileBytes / (1024 * 1024)) + " MB");
    if (auto stored = state::store_document(data_dir, kQueueDocument, text); !stored) return stored.error();
    return queue;
}

}  // namespace

// Answers the first problem found, or nothing when the queue is sound. The shape of each member is
// tested before its content is used, so the order of the tests matters.
std::optional<std::string> check_queue(const Json& queue) {
    if (!queue.is_object()) return "the queue is not an object";
    auto batch = queue.find("batchId");
    if (batch == queue.end() || !batch->is_string() || batch->get_ref<const std::string&>().empty())
        return "the queue has no `batchId`";
    auto paused = queue.find("paused");
    if (paused == queue.end() || !paused->is_boolean()) return "the queue has no boolean `paused`";
    auto options = queue.find("options");
    if (options != queue.end() && !options->is_null() && !options->is_object()) return "`options` must be an object";
    auto items = queue.find("items");
    if (items == queue.end() || !items->is_array()) return "the queue has no `items` list";
    // Tested before the loop, so an oversized list is refused without looking at its items: 1000
    // pass, 1001 do not.
    if (items->size() > kMaxQueueItems) return "the queue holds more than " + std::to_string(kMaxQueueItems) + " items";
    std::set<std::string> ids;
    for (size_t i = 0; i < items->size(); ++i)
        if (auto reason = check_item((*items)[i], i, ids)) return reason;
    return std::nullopt;
}

Result<Json> read_queue(const fs::path& data_dir) {
    state::StoredDocument stored = state::load_document(data_dir, kQueueDocument);
    if (stored.failure) return *stored.failure;
    // No stored queue is a successful null, which callers can tell apart from a failed read.
    return stored.value ? std::move(*stored.value) : Json(nullptr);
}

Result<Json> replace_queue(const fs::path& data_dir, const Json& queue) {
    // Null asks for removal and would fail check_queue as a non-object, so it skips the check.
    if (!queue.is_null()) {
        if (auto reason = check_queue(queue)) return CoreError::validation("The generation queue was not kept: " + *reason);
    }
    state::StoredDocument stored = state::load_document(data_dir, kQueueDocument);
    // Only a failure marked `unreadable` lets the replacement go on; after any other the stored
    // file is left alone.
    if (stored.failure && !stored.unreadable) return *stored.failure;
    if (stored.unreadable) {
        // This must come before the store or the removal below, which would otherwise destroy the
        // damaged content. If it cannot be kept, nothing is replaced.
        if (auto kept = state::keep_damaged_document(data_dir, kQueueDocument); !kept) return kept.error();
    }
    if (!queue.is_null()) return store(data_dir, queue);
    if (!stored.value) return Json(nullptr);
    const fs::path file = state::document_file(data_dir, kQueueDocument);
    std::error_code ec;
    // A file that has vanished since the load sets no error, so the removal still succeeds.
    fs::remove(file, ec);
    if (ec) return could_not_delete(file, ec);
    // The deletion is a change to the folder, so the folder is flushed before success is reported.
    if (auto flushed = platform::flush_folder(data_dir)) return could_not_delete(file, flushed);
    return Json(nullptr);
}

Result<Json> update_queue_item(const fs::path& data_dir, std::string_view item_id, const Json& changes) {
    if (!changes.is_object()) return CoreError::validation("The queue item was not changed: the changes are not an object");
    if (changes.contains("id")) return CoreError::validation("The queue item was not changed: its `id` cannot change");
    state::StoredDocument stored = state::load_document(data_dir, kQueueDocument);
    if (stored.failure) return *stored.failure;
    if (!stored.value) return CoreError::not_found("There is no generation queue.");
    Json queue = std::move(*stored.value);
    auto& items = queue["items"];
    // The iterator points into the local `queue`, so the edit below changes the copy that is
    // checked and stored.
    auto item = std::find_if(items.begin(), items.end(), [&](const Json& i) { return i["id"] == item_id; });
    if (item == items.end()) return CoreError::not_found("The generation queue has no item “" + std::string(item_id) + "”.");
    // Members are replaced whole, not merged: a new `business` drops the old one entirely. A null
    // is stored as null and does not remove the member.
    for (const auto& [name, value] : changes.items()) (*item)[name] = value;
    if (auto reason = check_queue(queue)) return CoreError::validation("The queue item was not changed: " + *reason);
    return store(data_dir, queue);
}

}  // namespace corvane::queue
