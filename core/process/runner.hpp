#pragma once
// core/process/: running Node.js tools as children, finding the tools, and
// reading their output as lines.

#include "state/app_state.hpp"
#include "base/error.hpp"
#include "host/shell.hpp"
#include "platform/child.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Removes terminal escape sequences: control sequences (ESC "[" up to a final
// byte in 0x40..0x7E), operating-system commands (ESC "]" up to BEL or
// ESC "\") and two-character escapes. An unterminated sequence runs to the
// end of the text and is removed with it.
std::string strip_terminal_escapes(std::string_view text);

// The last lines of one output, for the result of a run: blank lines are
// left out and only the newest `kMaxLines` are kept, so memory stays bounded
// whatever a tool prints. A read can end in the middle of a line; that
// unfinished line waits for the next read of the same source, so a line is
// never cut where a read ended.
class LineBuffer {
public:
    static constexpr size_t kMaxLines = 400;
    // An unfinished line longer than this counts as a line of its own, so a
    // tool that never ends its line cannot grow the buffer without bound.
    static constexpr size_t kMaxUnfinished = 64 * 1024;
    // Splits cleaned text at line feeds and keeps each non-blank line as it
    // is (a carriage return at its end stays). `source` (0 or 1) names the
    // output the text came from: the two outputs of one child may share a
    // buffer, and each continues only its own unfinished line.
    void append(std::string_view cleaned) { append(0, cleaned); }
    void append(int source, std::string_view cleaned);
    // The finished lines, oldest first, then the unfinished ones that are not
    // blank (stdout's before stderr's): what the output holds so far.
    std::deque<std::string> lines() const;
    std::string joined() const;

private:
    void keep(std::string_view line);
    std::deque<std::string> lines_;
    std::string unfinished_[2];
};

// A line buffer that both readers of a child may share; the mutex is held
// only to append or copy.
struct SharedLines {
    mutable std::mutex mutex;
    LineBuffer buffer;
    void append(std::string_view cleaned) { append(0, cleaned); }
    void append(int source, std::string_view cleaned) {
        std::lock_guard lock(mutex);
        buffer.append(source, cleaned);
    }
    std::deque<std::string> lines() const {
        std::lock_guard lock(mutex);
        return buffer.lines();
    }
    std::string joined() const {
        std::lock_guard lock(mutex);
        return buffer.joined();
    }
};

// Where a child's output goes: each read is decoded, cleaned, kept in the
// stream's line buffer and sent to the windows as a `process://output` event.
struct OutputTap {
    std::string project_id;
    Shell& shell;
    std::shared_ptr<SharedLines> stdout_lines;
    std::shared_ptr<SharedLines> stderr_lines;  // may be the same buffer as stdout_lines
    // Sees every cleaned chunk of standard output (the preview's address hook).
    std::function<void(std::string_view)> on_stdout_text;
};
std::function<void(OutputStream, std::string_view)> output_reader(OutputTap tap);

// The internal result of a run.
struct RunOutcome {
    bool success = false;  // a normal exit with code 0
    int exit_code = -1;    // -1 when the tool was ended by a signal
    // Ended by a signal: stopped by the user (cancel_project_process), by a
    // deletion of the project, or by the system, never a failure of its own.
    bool stopped = false;
    std::string stdout_text;
    std::string stderr_text;
    uint64_t duration_ms = 0;
};

struct ToolRun {
    std::string project_id;  // names the registry entry and the events
    std::filesystem::path folder;
    std::string tool;
    std::vector<std::string> args;
};

// Runs a Node.js tool to completion in a project folder, registering it in the
// process registry while it runs so that it can be cancelled.
boost::asio::awaitable<Result<RunOutcome>> run_tool(std::shared_ptr<AppState> state, Shell& shell, ToolRun run);

// Ends the whole process tree of every registered run of the project; false
// when nothing runs for the id (used as received, without the project id
// rules).
bool cancel_project_process(AppState& state, const std::string& project_id);

// Ends every registered run of the project and waits, for a few seconds at
// most, until their processes are gone; used before the project's folder is
// removed, so no install or build writes into a folder being deleted.
boost::asio::awaitable<void> end_project_runs(std::shared_ptr<AppState> state, std::string project_id);

// The last `count` lines of `text`, joined with "\n".
std::string last_lines(std::string_view text, size_t count);

}  // namespace corvane
