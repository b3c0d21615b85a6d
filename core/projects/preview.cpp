#include "projects/preview.hpp"

#include "base/files.hpp"
#include "process/tools.hpp"
#include "projects/install_build.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::chrono::milliseconds kStopLimit{5'000};
// After an early exit the last output may still be in the pipes; this is how
// long the message waits for it.
constexpr std::chrono::milliseconds kLastOutputLimit{2'000};
constexpr size_t kEarlyExitLines = 12;
// How many of the last output lines the state of a server carries.
constexpr size_t kStateLogLines = 50;

uint64_t stop_count(AppState& state, const std::string& project_id) {
    return state.preview_stops.with([&](auto& stops) { return stops[project_id]; });
}

CoreError stopped_while_starting() {
    return CoreError::process("The preview server was stopped before it was ready.");
}

// Takes the project's registered server out of the registry and ends it.
asio::awaitable<void> take_and_end(std::shared_ptr<AppState> state, const std::string& project_id);

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Ends a server's whole tree and waits, within the stop limit, until its
// processes are gone, so that its port is free when this returns.
asio::awaitable<void> end_and_wait(std::shared_ptr<PreviewServer> server) {
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    const std::vector<int> signalled = server->child->kill_tree();
    co_await server->child->wait_exit_for(kStopLimit);
    while (!processes_gone(signalled) && std::chrono::steady_clock::now() < deadline)
        co_await sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(server->record->mutex);
    server->record->state.running = false;
}

// Ends a replaced server without waiting for it.
void end_replaced(const std::shared_ptr<PreviewServer>& server) {
    server->child->kill_tree();
    std::lock_guard lock(server->record->mutex);
    server->record->state.running = false;
}

}  // namespace

std::string early_exit_message(const std::deque<std::string>& kept) {
    std::string message = "The preview server exited before it was ready";
    if (kept.empty()) return message + ".";
    // The last twelve lines, newest first: the line that explains the
    // failure is usually last. An error's own continuation lines (a stack
    // trace's indented "at ..." lines, a code frame) stay below the line
    // they belong to, so a trace still reads from the top.
    const size_t first = kept.size() > kEarlyExitLines ? kept.size() - kEarlyExitLines : 0;
    std::vector<std::vector<std::string>> entries;
    for (size_t k = first; k < kept.size(); ++k) {
        const std::string& line = kept[k];
        // Trace and code-frame lines are indented by a tab or at least two
        // spaces; a single space (pnpm's " ELIFECYCLE") starts a line of its own.
        const bool continues = line.starts_with('\t') || line.starts_with("  ");
        if (continues && !entries.empty())
            entries.back().push_back(line);
        else
            entries.push_back({line});
    }
    message += "\n\n";
    bool first_line = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        for (const auto& line : *entry) {
            if (!first_line) message += '\n';
            message += line;
            first_line = false;
        }
    }
    return message + ".";
}

Json DevServerState::to_json() const {
    Json out = Json::object();
    out["running"] = running;
    if (port) out["port"] = *port;
    if (url) out["url"] = *url;
    if (pid) out["pid"] = *pid;
    out["packageManager"] = package_manager;
    out["logs"] = logs;
    return out;
}

std::optional<std::string> find_local_address(std::string_view chunk) {
    size_t pos = 0;
    while ((pos = chunk.find("http://", pos)) != std::string_view::npos) {
        size_t end = pos;
        while (end < chunk.size() && !is_space(chunk[end]) && chunk[end] != '"') ++end;
        std::string_view candidate = chunk.substr(pos, end - pos);
        if (candidate.find("localhost") != std::string_view::npos ||
            candidate.find("127.0.0.1") != std::string_view::npos) {
            while (candidate.ends_with('/')) candidate.remove_suffix(1);
            return std::string(candidate);
        }
        // Network addresses and other hosts are not where the preview loads.
        pos = end;
    }
    return std::nullopt;
}

std::vector<std::string> dev_server_arguments(const std::string& package_manager, uint16_t port) {
    std::vector<std::string> args{"run", "dev"};
    if (package_manager != "pnpm") args.emplace_back("--");
    args.insert(args.end(), {"--port", std::to_string(port), "--strictPort"});
    return args;
}

uint16_t pick_free_port(asio::any_io_executor executor) {
    constexpr uint16_t kFallback = 5173;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address("127.0.0.1", ec);
    if (ec) return kFallback;
    const asio::ip::tcp::endpoint endpoint(address, 0);
    asio::ip::tcp::acceptor acceptor(executor);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) return kFallback;
    const auto bound = acceptor.local_endpoint(ec);
    if (ec) return kFallback;
    acceptor.close(ec);
    return bound.port();
}

asio::awaitable<Result<Json>> start_dev_server(std::shared_ptr<AppState> state, Shell& shell, std::string project_id,
                                               PreviewTiming timing) {
    auto project = existing_project_folder(*state, project_id);
    if (!project) co_return project.error();
    if (auto ready = require_node_modules(project->folder); !ready) co_return ready.error();
    if (auto node = co_await require_supported_node(); !node) co_return node.error();
    // The previous server goes, but this is no stop: a second start at the
    // same time is not ended by it (the later registration wins instead).
    co_await take_and_end(state, project->id);
    const uint64_t stops_at_start = stop_count(*state, project->id);

    const std::string manager = choose_package_manager(project->folder);
    std::error_code ec;
    if (!fs::is_directory(project->folder, ec))
        co_return CoreError::not_found("The project folder is missing: " + display_path(project->folder));
    auto executor = co_await asio::this_coro::executor;
    const uint16_t port = pick_free_port(executor);
    auto program = locate_tool(manager);
    if (!program) co_return missing_tool(manager);

    auto server = std::make_shared<PreviewServer>();
    server->record = std::make_shared<DevServerRecord>();
    server->lines = std::make_shared<SharedLines>();
    {
        std::lock_guard lock(server->record->mutex);
        server->record->state.package_manager = manager;
        server->record->state.port = port;
        server->record->state.running = true;
    }
    auto address_hook = [record = server->record](std::string_view chunk) {
        auto address = find_local_address(chunk);
        if (!address) return;
        std::lock_guard lock(record->mutex);
        if (!record->first_address) record->first_address = *address;
        record->state.url = std::move(*address);
    };
    ChildOptions options{.program = *program,
                         .args = dev_server_arguments(manager, port),
                         .cwd = project->folder,
                         .path_value = child_path_value(),
                         .on_output = output_reader(OutputTap{.project_id = project->id,
                                                              .shell = shell,
                                                              .stdout_lines = server->lines,
                                                              .stderr_lines = server->lines,
                                                              .on_stdout_text = address_hook})};
    auto started = ChildProcess::start(executor, std::move(options));
    if (!started)
        co_return CoreError::process("The preview server could not be started: " + started.error().message() +
                                     ". Is Node.js installed?");
    server->child = std::move(started).value();
    {
        std::lock_guard lock(server->record->mutex);
        server->record->state.pid = static_cast<uint32_t>(server->child->pid());
    }

    // The registry lock is not held here: the wait can take many seconds.
    const auto deadline = std::chrono::steady_clock::now() + timing.ready_limit;
    for (;;) {
        {
            std::lock_guard lock(server->record->mutex);
            if (server->record->first_address) break;
        }
        if (server->child->exited()) {
            // Whatever the server left running goes too; then its last words
            // are read to the end before they are quoted.
            server->child->kill_tree();
            co_await server->child->wait_output_end_for(kLastOutputLimit);
            co_return CoreError::process(early_exit_message(server->lines->lines()));
        }
        if (stop_count(*state, project->id) != stops_at_start) {
            server->child->kill_tree();
            co_return stopped_while_starting();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            server->child->kill_tree();
            co_return CoreError::process(
                "The preview server did not start listening in time. Check the build log for errors.");
        }
        co_await sleep_for(timing.poll_interval);
    }

    // The stop count is read under the registry's lock: a stop raises it
    // before it looks into the registry, so either this start sees the stop
    // and does not register, or the stop finds this server and ends it.
    bool stopped = false;
    std::shared_ptr<PreviewServer> replaced = state->preview_servers.with([&](auto& servers) {
        if (stop_count(*state, project->id) != stops_at_start) {
            stopped = true;
            return std::shared_ptr<PreviewServer>();
        }
        auto& slot = servers[project->id];
        std::shared_ptr<PreviewServer> previous = std::move(slot);
        slot = server;
        return previous;
    });
    if (stopped) {
        server->child->kill_tree();
        co_return stopped_while_starting();
    }
    // Another start for the same project registered in between; the newer
    // registration wins and the older server is ended.
    if (replaced) end_replaced(replaced);

    const DevServerState current = server->record->copy();
    Json result = Json::object();
    result["port"] = port;
    result["url"] = current.url.value_or("");
    result["pid"] = *current.pid;
    result["packageManager"] = manager;
    co_return result;
}

asio::awaitable<void> stop_dev_server(std::shared_ptr<AppState> state, std::string project_id) {
    // Raised before the registry is looked at (see the registration above).
    state->preview_stops.with([&](auto& stops) { return ++stops[project_id]; });
    co_await take_and_end(std::move(state), project_id);
}

namespace {

asio::awaitable<void> take_and_end(std::shared_ptr<AppState> state, const std::string& project_id) {
    std::shared_ptr<PreviewServer> server = state->preview_servers.with([&](auto& servers) {
        std::shared_ptr<PreviewServer> found;
        if (auto it = servers.find(project_id); it != servers.end()) {
            found = std::move(it->second);
            servers.erase(it);
        }
        return found;
    });
    if (!server) co_return;
    co_await end_and_wait(server);
}

}  // namespace

Json get_dev_server_state(AppState& state, const std::string& project_id) {
    std::shared_ptr<PreviewServer> server = state.preview_servers.with([&](auto& servers) {
        auto it = servers.find(project_id);
        return it == servers.end() ? nullptr : it->second;
    });
    if (!server) return Json(nullptr);
    DevServerState current = server->record->copy();
    // A server that crashed or quit is not running, whatever the record
    // last said; its last lines say why.
    if (server->child->exited()) current.running = false;
    const auto lines = server->lines->lines();
    const size_t skip = lines.size() > kStateLogLines ? lines.size() - kStateLogLines : 0;
    current.logs.assign(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end());
    return current.to_json();
}

asio::awaitable<void> stop_registered_preview(std::shared_ptr<AppState> state, std::string project_id) {
    co_await stop_dev_server(std::move(state), std::move(project_id));
}

}  // namespace corvane
