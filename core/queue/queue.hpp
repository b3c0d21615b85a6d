#pragma once
// core/queue/: the generation queue that runs many businesses one after the
// other. The interface drives the runs; the core only keeps the queue, in one
// file of the data folder, so that a closed or killed window finds it again
// where it stood.

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::queue {

// The file in the data folder that holds the queue. It is always replaced
// whole through a temporary file and a rename, with the folder flushed, so a
// crash leaves the previous queue or the new one, never a mix.
inline constexpr std::string_view kQueueFileName = "generation-queue.json";

// A queue of a few hundred businesses takes a few hundred kilobytes; a file
// larger than this is not read, and a queue that would be larger is refused,
// so whatever is stored can be read again.
inline constexpr std::size_t kMaxQueueFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxQueueItems = 1000;

// The states an item goes through. The interface moves items between them;
// the core only refuses states it does not know.
inline constexpr std::string_view kItemStates[] = {"waiting", "running", "ready", "failed", "skipped"};

// Checks a queue as the interface sends it: an object with a non-empty
// `batchId`, a boolean `paused`, an optional object `options`, and `items`,
// each an object with a unique non-empty `id`, a known `state`, an object
// `business`, and the optional text members (`style`, `projectId`, `cause`,
// `startedAt`, `finishedAt`, `liveUrl`) as text or null. Members the core does
// not know are kept as they are. The reason says which member is wrong.
std::optional<std::string> check_queue(const Json& queue);

// The stored queue, or null when there is none. A file that is not a queue
// (damaged from outside, or cut short by a failing disk) is an error that says
// so; the file is left as it is.
Result<Json> read_queue(const std::filesystem::path& data_dir);

// Replaces the stored queue with `queue` (checked first), or removes it when
// `queue` is null, and answers what is now stored. A stored file that cannot
// be read as a queue is first kept beside it under a name of its own
// ("generation-queue.damaged-{time}.json"), so that nothing stored is lost.
Result<Json> replace_queue(const std::filesystem::path& data_dir, const Json& queue);

// Sets the members in `changes` on the item `item_id` of the stored queue and
// stores the result, answering the whole queue. `id` cannot be changed; the
// result is checked as a whole queue is.
Result<Json> update_queue_item(const std::filesystem::path& data_dir, std::string_view item_id, const Json& changes);

}  // namespace corvane::queue
