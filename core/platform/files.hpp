#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::platform {

// Who may read a file that the core writes. `OwnerOnly` is for credentials:
// the file carries read and write access for its owner alone from the moment
// it exists, so no other user can open it even briefly.
enum class FileAccess { Default, OwnerOnly };

// How far a replaced file is made to last a crash of the system. The data is
// always flushed to the disk before the rename, so the name never points at a
// file whose data was lost; `FileAndFolder` also flushes the folder after the
// rename, so the new name itself survives (for records, such as a project's
// metadata, whose loss would lose more than one file).
enum class Durability { File, FileAndFolder };

// Replaces the whole content of `path` through a temporary file in the same
// folder and a rename, so the previous inode (maybe shared by hard links) is
// never written to. The parent folder must exist. The new file gets the
// permissions of `access`; the replaced file's permissions are not kept.
std::error_code replace_file_contents(const std::filesystem::path& path, std::string_view data,
                                      FileAccess access = FileAccess::Default,
                                      Durability durability = Durability::File);

// A batch of replacements pays for durability once rather than per file:
// every new content is written to its temporary file first, all of them are
// flushed to the disk together, and only then does each take its name, with
// each folder flushed once at the end. The guarantee of
// replace_file_contents holds for every file of the batch: after a crash of
// the system each name shows its old content or its whole new one.
struct StagedReplacement {
    std::filesystem::path target;
    std::filesystem::path temporary;
    // The temporary file, still open for its flush (so it is not looked up
    // again by name), or -1 once too many are open; commit_staged and
    // discard_staged close it.
    int fd = -1;
};

// Writes `data` to a new temporary file beside `path` (whose folder must
// exist), without waiting for the disk. On failure nothing is left behind.
// When `copy_from` is a descriptor open on a file whose first bytes are
// `data`, they are copied by the kernel from that file instead: for a large
// file that is several times cheaper than writing it from memory, and the
// caller must check that the file did not change meanwhile.
std::error_code stage_replacement(const std::filesystem::path& path, std::string_view data,
                                  StagedReplacement& staged, int copy_from = -1);

// Makes a batch of staged files durable. Each file handed to `add` starts on
// its way to the disk at once, on a thread of the flushing pool, while the
// caller writes the next one; `finish` then flushes every file, several at a
// time, and waits for all of them. Only after `finish` has succeeded may a
// file take its name. The destructor waits for any flush still running.
class StagedFlush {
public:
    StagedFlush();
    ~StagedFlush();
    StagedFlush(const StagedFlush&) = delete;
    StagedFlush& operator=(const StagedFlush&) = delete;

    void add(const StagedReplacement& staged);
    // The first failure of any file's flush; nothing is renamed here.
    std::error_code finish();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The same for files staged already: flushes every one of them and waits.
std::error_code flush_staged(const std::vector<StagedReplacement>& staged);
// Gives a staged (and flushed) file its name, replacing what was there.
std::error_code commit_staged(const StagedReplacement& staged);
// Removes a staged file that will not be committed.
void discard_staged(const StagedReplacement& staged);
// Flushes a folder's entries, so that renames inside it survive a crash.
std::error_code flush_folder(const std::filesystem::path& folder);

// Temporary files of replace_file_contents are named with this prefix, the
// writing process's id and a random part: short whatever the target's name,
// so a target name of up to the system's limit can still be written.
inline constexpr std::string_view kTemporaryFilePrefix = ".corvane-tmp-";
bool is_temporary_file_name(std::string_view name);
// A temporary file that no write is using any more, so it may be removed:
// its writer (named by the process id in its name) is gone, or it is older
// than a day. A file of a live process (another core on the same workspace
// in the middle of a save) is never stale, nor is one of this process.
bool is_stale_temporary_file(const std::filesystem::path& path);

// Makes `link` a hard link to `target`.
std::error_code hard_link(const std::filesystem::path& target, const std::filesystem::path& link);

// True when this process could create entries in `folder`, or, when the
// folder does not exist yet, in the nearest existing folder above it (which
// is where creating it would start). An existing file on the way means no.
bool folder_accepts_writes(const std::filesystem::path& folder);

// True when the error means the two paths are on different devices.
bool is_cross_device(const std::error_code& ec);

}  // namespace corvane::platform
