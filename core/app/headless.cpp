#include "app/headless.hpp"

#include "base/bounded_json.hpp"
#include "app/startup.hpp"
#include "base/exit_hooks.hpp"
#include "base/logging.hpp"
#include "commands/registry.hpp"
#include "platform/process_env.hpp"
#include "platform/child.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

namespace {

// Whole lines only: answers come from many worker threads at once.
class LineWriter {
public:
    void write(const Json& line) { write_text(line.dump(-1, ' ', false, Json::error_handler_t::replace)); }
    void write_text(std::string text) {
        text += '\n';
        write_parts({text});
    }
    // One line from its parts, each written as it is: a large answer is not
    // copied into a line of its own first.
    void write_parts(std::initializer_list<std::string_view> parts) {
        std::lock_guard lock(mutex_);
        for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

class HeadlessShell final : public Shell {
public:
    explicit HeadlessShell(LineWriter& out) : out_(out) {}

    void emit(std::string_view event, const Json& payload) override {
        Json line = Json::object();
        line["event"] = std::string(event);
        line["payload"] = payload;
        out_.write(line);
    }
    Result<void> show_web_window(const WebWindowOptions& options) override {
        return CoreError::unknown("Windows cannot be opened when Corvane runs without a window.");
    }
    void close_window(const std::string&) override {}
    Result<void> open_external(const std::string& uri) override {
        return CoreError::unknown("Addresses cannot be opened when Corvane runs without a window.");
    }

private:
    LineWriter& out_;
};

// How long the end of input waits for calls in flight before it ends their
// processes: CORVANE_HEADLESS_GRACE seconds, ten minutes when unset or not
// a number.
std::chrono::milliseconds headless_grace() {
    constexpr std::chrono::minutes fallback(10);
    const auto text = platform::env_var("CORVANE_HEADLESS_GRACE");
    if (!text) return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || !(seconds >= 0) || seconds > 86400) return fallback;
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

int run_headless(std::shared_ptr<AppState> state) {
    LineWriter out;
    HeadlessShell shell(out);
    auto dispatcher = std::make_unique<Dispatcher>(state, shell, build_command_table(), worker_thread_count());
    run_setup_hook(*dispatcher, state);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // The depth limit keeps a hostile line from overflowing the stack
        // when the value is later copied or written.
        auto parsed = parse_bounded_json(line);
        Json* request = std::get_if<Json>(&parsed);
        Json id = request && request->is_object() && request->contains("id") ? (*request)["id"] : Json(nullptr);
        if (!request || !request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string()) {
            Json answer = Json::object();
            answer["id"] = id;
            answer["ok"] = false;
            std::string error = "each line must be a JSON object with \"id\", \"cmd\" and \"args\"";
            if (auto* reason = std::get_if<std::string>(&parsed)) error += " (" + *reason + ")";
            answer["error"] = std::move(error);
            out.write(answer);
            continue;
        }
        // The arguments are moved, not copied: they can be large.
        Json args = Json::object();
        if (auto it = request->find("args"); it != request->end()) args = std::move(*it);
        dispatcher->dispatch((*request)["cmd"].get<std::string>(), std::move(args), [&out, id](CommandReply reply) {
            // The answer is written as text around the value's text, so that
            // a large value is neither parsed nor copied.
            bool ok = false;
            const std::string value = reply_to_text(std::move(reply), ok);
            std::string head = "{\"id\":";
            head += id.dump(-1, ' ', false, Json::error_handler_t::replace);
            head += ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
            out.write_parts({head, value, "}\n"});
        });
    }
    // Calls in flight are answered first, for as long as a sane install or
    // build takes; one that hangs (a build that never ends) would otherwise
    // keep the core alive for good, so after the grace period every child is
    // ended, which makes the calls that wait on them answer, and those
    // answers get a short while of their own.
    if (!dispatcher->drain_for(headless_grace())) {
        log_warn("corvane_lib::app", "The input ended and calls were still running after the grace period; ending their processes.");
        end_all_children(std::chrono::seconds(3));
        dispatcher->drain_for(std::chrono::seconds(10));
    }
    // The input has ended, so nobody can stop what is still running: every
    // tree the core started (installs, builds, preview servers, the template
    // preparation) ends with it.
    end_all_children(std::chrono::seconds(3));
    // The database is checkpointed and closed while the logger still runs.
    run_orderly_exit_hooks(std::chrono::seconds(3));
    std::fflush(stdout);
    shutdown_logger();
    std::fflush(stderr);
    // Background work such as the template preparation is not waited for;
    // its processes were ended above, as closing the window ends them.
    platform::exit_now(0);
}

}  // namespace corvane
