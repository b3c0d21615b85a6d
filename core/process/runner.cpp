#include "process/runner.hpp"

#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "process/tools.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace corvane {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_lib::process";
constexpr std::chrono::milliseconds kOutputGrace{5'000};

// The length of the UTF-8 sequence that starts with `lead`; a stray
// continuation byte counts as one.
size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

bool is_final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

std::string strip_terminal_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] != '\x1b') {
            out += text[i++];
            continue;
        }
        if (i + 1 >= n) break;  // an escape at the very end is dropped
        const char kind = text[i + 1];
        size_t j = i + 2;
        if (kind == '[') {
            while (j < n && !is_final_byte(static_cast<unsigned char>(text[j]))) ++j;
            i = j < n ? j + 1 : n;
        } else if (kind == ']') {
            for (; j < n; ++j) {
                if (text[j] == '\x07') {
                    j += 1;
                    break;
                }
                if (text[j] == '\x1b' && j + 1 < n && text[j + 1] == '\\') {
                    j += 2;
                    break;
                }
            }
            i = std::min(j, n);
        } else {
            // The character after the escape goes with it, whole: removing
            // only its first byte would leave broken UTF-8 behind.
            i = std::min(n, i + 1 + sequence_length(static_cast<unsigned char>(kind)));
        }
    }
    return out;
}

void LineBuffer::keep(std::string_view line) {
    if (trim(line).empty()) return;
    lines_.emplace_back(line);
    while (lines_.size() > kMaxLines) lines_.pop_front();
}

void LineBuffer::append(int source, std::string_view cleaned) {
    std::string& unfinished = unfinished_[source == 0 ? 0 : 1];
    size_t start = 0;
    for (size_t nl; (nl = cleaned.find('\n', start)) != std::string_view::npos; start = nl + 1) {
        std::string_view piece = cleaned.substr(start, nl - start);
        if (unfinished.empty()) {
            keep(piece);
        } else {
            unfinished.append(piece);
            keep(unfinished);
            unfinished.clear();
        }
    }
    unfinished.append(cleaned.substr(start));
    if (unfinished.size() > kMaxUnfinished) {
        keep(unfinished);
        unfinished.clear();
    }
}

std::deque<std::string> LineBuffer::lines() const {
    std::deque<std::string> out = lines_;
    for (const auto& unfinished : unfinished_)
        if (!trim(unfinished).empty()) out.push_back(unfinished);
    while (out.size() > kMaxLines) out.pop_front();
    return out;
}

std::string LineBuffer::joined() const {
    const auto all = lines();
    std::string out;
    for (size_t k = 0; k < all.size(); ++k) {
        if (k > 0) out += '\n';
        out += all[k];
    }
    return out;
}

std::function<void(OutputStream, std::string_view)> output_reader(OutputTap tap) {
    return [tap = std::move(tap)](OutputStream stream, std::string_view raw) {
        // Each read is decoded on its own: a character split between two
        // reads comes out as replacement characters, never as broken text.
        const std::string cleaned = strip_terminal_escapes(lossy_utf8(raw));
        const bool is_stdout = stream == OutputStream::Stdout;
        if (const auto& lines = is_stdout ? tap.stdout_lines : tap.stderr_lines) lines->append(is_stdout ? 0 : 1, cleaned);
        if (is_stdout && tap.on_stdout_text) tap.on_stdout_text(cleaned);
        if (cleaned.empty()) return;
        Json payload = Json::object();
        payload["projectId"] = tap.project_id;
        payload["stream"] = is_stdout ? "stdout" : "stderr";
        payload["chunk"] = cleaned;
        // A window that cannot take the event must not stop the reader: the
        // output is still kept for the result.
        try {
            tap.shell.emit("process://output", payload);
        } catch (const std::exception& e) {
            log_warn(kTarget, std::string("could not emit process output: ") + e.what());
        }
    };
}

std::string last_lines(std::string_view text, size_t count) {
    if (count == 0) return {};
    size_t start = text.size();
    size_t seen = 0;
    while (start > 0) {
        size_t nl = text.rfind('\n', start - 1);
        if (nl == std::string_view::npos) return std::string(text);
        if (++seen == count) return std::string(text.substr(nl + 1));
        start = nl;
    }
    return std::string(text);
}

asio::awaitable<Result<RunOutcome>> run_tool(std::shared_ptr<AppState> state, Shell& shell, ToolRun run) {
    std::error_code ec;
    if (!fs::is_directory(run.folder, ec))
        co_return CoreError::not_found("The project folder is missing: " + display_path(run.folder));
    auto program = locate_tool(run.tool);
    if (!program) co_return missing_tool(run.tool);

    auto out_lines = std::make_shared<SharedLines>();
    auto err_lines = std::make_shared<SharedLines>();
    ChildOptions options{.program = *program,
                         .args = run.args,
                         .cwd = run.folder,
                         .path_value = child_path_value(),
                         .on_output = output_reader(OutputTap{.project_id = run.project_id,
                                                              .shell = shell,
                                                              .stdout_lines = out_lines,
                                                              .stderr_lines = err_lines})};
    auto executor = co_await asio::this_coro::executor;
    const auto started_at = std::chrono::steady_clock::now();
    auto started = ChildProcess::start(executor, std::move(options));
    if (!started)
        co_return CoreError::process("`" + run.tool + "` could not be started: " + started.error().message() +
                                     ". Is Node.js installed and on PATH?");
    // Dropping the handle before the child has exited (an abandoned run)
    // ends the child's tree.
    std::unique_ptr<ChildProcess> child = std::move(started).value();
    const int pid = child->pid();

    // The registry lists every run per project; it is locked only to change
    // this run's own entry, never across the wait.
    state->processes.with([&](auto& runs) { runs[run.project_id].push_back(pid); });
    const ChildStatus status = co_await child->wait_exit();
    state->processes.with([&](auto& runs) {
        // Only this run's own id goes; other runs of the project stay listed.
        auto it = runs.find(run.project_id);
        if (it == runs.end()) return;
        std::erase(it->second, pid);
        if (it->second.empty()) runs.erase(it);
    });
    if (status.wait_failure) co_return CoreError::process("The command could not be waited on: " + *status.wait_failure);
    // The run is over when its tool exits: whatever the tool left behind (a
    // server started in the background by a build script) is ended now, not
    // when the application exits, since nothing could reach it any more.
    child->kill_tree();

    // The outputs end once every process holding them has gone, normally
    // together with the tool. A process the tool left running in the
    // background may hold them open for good; the run must not hang on it
    // (it could no longer be cancelled), so it reports what it has.
    co_await child->wait_output_end_for(kOutputGrace);
    RunOutcome outcome;
    outcome.success = status.success();
    outcome.stopped = status.signal.has_value();
    outcome.exit_code = status.code.value_or(-1);
    outcome.stdout_text = out_lines->joined();
    outcome.stderr_text = err_lines->joined();
    outcome.duration_ms = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at).count());
    co_return outcome;
}


bool cancel_project_process(AppState& state, const std::string& project_id) {
    const std::vector<int> pids = state.processes.with([&](auto& runs) -> std::vector<int> {
        auto it = runs.find(project_id);
        return it == runs.end() ? std::vector<int>{} : it->second;
    });
    if (pids.empty()) return false;
    // Every run of the project is ended, not only the newest: a second
    // install must not keep running after the user pressed stop. The entries
    // stay; each run removes its own once its process has exited, and then
    // reports the stopped run as a failure.
    for (int pid : pids) kill_process_tree(pid);
    return true;
}

asio::awaitable<void> end_project_runs(std::shared_ptr<AppState> state, std::string project_id) {
    constexpr std::chrono::seconds kLimit{5};
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::vector<int> signalled;
    for (int pid : state->processes.with([&](auto& runs) -> std::vector<int> {
             auto it = runs.find(project_id);
             return it == runs.end() ? std::vector<int>{} : it->second;
         })) {
        auto ended = kill_process_tree(pid);
        signalled.insert(signalled.end(), ended.begin(), ended.end());
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto still_listed = [&] {
        return state->processes.with([&](auto& runs) { return runs.count(project_id) > 0; });
    };
    while ((still_listed() || !processes_gone(signalled)) && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(20));
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

}  // namespace corvane
