#pragma once

#include "state/app_state.hpp"
#include "host/shell.hpp"
#include "platform/child.hpp"
#include "process/runner.hpp"

#include <deque>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What is known about one started preview server.
struct DevServerState {
    std::string package_manager;
    // The server's last output lines (both streams, oldest first), filled in
    // when the state is asked for.
    std::vector<std::string> logs;
    // The latest local address the server announced.
    std::optional<std::string> url;
    std::optional<uint32_t> pid;
    std::optional<uint16_t> port;
    // True from start until the server is stopped or exits on its own.
    bool running = false;

    // `running`, `port`, `url`, `pid`, `packageManager`, `logs`, absent
    // optional members left out.
    Json to_json() const;
};

// The record shared by the registry entry, the address hook and the
// commands; `mutex` is held only to read or write its fields.
struct DevServerRecord {
    mutable std::mutex mutex;
    DevServerState state;
    // The first local address ever seen for this start: the readiness signal.
    std::optional<std::string> first_address;

    DevServerState copy() const {
        std::lock_guard lock(mutex);
        return state;
    }
};

// One entry of the preview server registry. It owns the server's process,
// whose output readers run until the server's output ends.
struct PreviewServer {
    std::unique_ptr<ChildProcess> child;
    std::shared_ptr<DevServerRecord> record;
    std::shared_ptr<SharedLines> lines;  // both streams, for the early-exit message
};

// The address hook: the first "http://" address in a chunk of cleaned output
// that names localhost or 127.0.0.1, without trailing slashes.
std::optional<std::string> find_local_address(std::string_view chunk);

// The message for a server that exited before it announced an address,
// quoting the last twelve of its kept lines.
std::string early_exit_message(const std::deque<std::string>& kept);

// The package manager's arguments for the dev script on `port`: npm and yarn
// need "--" before the arguments meant for the script, pnpm passes them on.
std::vector<std::string> dev_server_arguments(const std::string& package_manager, uint16_t port);

// A port that is free at the moment of asking (5173 when none can be had).
uint16_t pick_free_port(boost::asio::any_io_executor executor);

// How long a start waits for the server's address, and how often it looks.
struct PreviewTiming {
    std::chrono::milliseconds ready_limit{45'000};
    std::chrono::milliseconds poll_interval{150};
};

boost::asio::awaitable<Result<Json>> start_dev_server(std::shared_ptr<AppState> state, Shell& shell,
                                                      std::string project_id, PreviewTiming timing = {});
// Ends the registered server's whole process tree and waits for it, at most
// 5 seconds, and ends any start of this project still waiting for its server
// (that start answers that it was stopped). The id is used as received.
boost::asio::awaitable<void> stop_dev_server(std::shared_ptr<AppState> state, std::string project_id);
// A copy of the registered server's record, or null: a server that has
// exited on its own is reported as not running, and the record carries the
// last lines of its output. The id is used as received.
Json get_dev_server_state(AppState& state, const std::string& project_id);

// Stops the project's registered preview server, if any, and waits for it.
// The id is used as received.
boost::asio::awaitable<void> stop_registered_preview(std::shared_ptr<AppState> state, std::string project_id);

}  // namespace corvane
