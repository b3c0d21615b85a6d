#pragma once
// core/deploy/: deployment with the Vercel command-line tool. Finding and
// installing it, signing in, status, deploying and reading its output.
//
// The Vercel command-line tool: finding and installing it, signing in and
// out, the status the interface polls, and the scopes a deployment can go
// to. Corvane never talks to Vercel itself and never sees a credential; the
// tool keeps its own sign-in.

#include "state/app_state.hpp"
#include "base/error.hpp"
#include "deploy/vercel_text.hpp"
#include "host/shell.hpp"
#include "platform/child.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the deployment services take from the machine, gathered so that
// tests can replace the clock, shorten the time limits and point at
// stand-in tools. `system()` is what the commands use.
struct VercelTooling {
    std::function<std::optional<std::filesystem::path>()> locate_cli;
    std::function<std::optional<std::filesystem::path>()> locate_npm;
    // The PATH of every child started here, the tool's own runs included:
    // the tool and npm are `#!/usr/bin/env node` scripts, and node is often
    // only in a folder that the search adds (nvm, fnm, ~/.local).
    std::function<std::string()> child_path;
    // Where npm installs the tool for this user alone when its global folder
    // is not writable (a system Node.js): npm's `--prefix`, whose `bin`
    // folder the tool search covers. None when the home folder is unknown.
    std::function<std::optional<std::filesystem::path>()> user_prefix;
    // Called after an install of the tool succeeded, so that the new folder
    // it went to is searched.
    std::function<void()> after_install;
    // The monotonic clock that times background operations.
    std::function<std::chrono::steady_clock::time_point()> now;
    // `--version`, `whoami` and the team listing.
    std::chrono::milliseconds query_limit{20000};
    // Linking and deploying; the failure messages always name the real limit.
    std::chrono::milliseconds link_deploy_limit{900000};
    // An install or sign-in older than this is stopped by the next status check.
    std::chrono::nanoseconds operation_limit{std::chrono::seconds(900)};
    // How long `vercel_login` waits for the device address.
    std::chrono::milliseconds login_wait{5000};

    static const VercelTooling& system();
};

inline constexpr const char* kVercelCommandsTarget = "corvane_lib::commands::vercel";
inline constexpr const char* kVercelServiceTarget = "corvane_lib::services::vercel";

// Device sign-in addresses found by the output readers of a sign-in, kept
// until the status check takes them. The readers push from their own tasks;
// `mutex` guards the members, and `wake` is signalled after each push.
struct DeviceUrlChannel;

enum class VercelOperationKind { Install, Login };
std::string_view operation_kind_name(VercelOperationKind kind);

// The one background operation (an npm install of the tool, or a sign-in).
// It lives in `AppState::vercel_operation`; `login_url` is read and written
// only under that slot's lock.
struct SharedLines;

struct VercelOperation {
    VercelOperationKind kind = VercelOperationKind::Install;
    std::shared_ptr<ChildProcess> child;
    std::chrono::steady_clock::time_point started;
    std::optional<std::string> login_url;
    std::shared_ptr<DeviceUrlChannel> urls;  // sign-ins only
    // The last lines the child printed, kept for the log and, for an
    // install, for the message should it fail.
    std::shared_ptr<SharedLines> output;
    std::string path_value;  // the PATH the child runs with
};

// How one run of the tool went.
struct VercelRun {
    enum class End { Finished, NotStarted, OverTime };
    End end = End::NotStarted;
    ChildStatus status;       // when Finished
    std::string out, err;     // decoded output, when Finished
    std::string start_error;  // the system's description, when NotStarted
    // The tool exists but its interpreter was not found: `env` exited with
    // 127, or the system could not start the script at all.
    bool interpreter_missing = false;
    std::string path_value;  // the PATH it ran with, for the message
    bool succeeded() const { return end == End::Finished && status.success(); }
};

// What happens to a run that passes its limit.
enum class OverTime {
    // The tree is ended: a short query that produced nothing in time would
    // otherwise stay behind on every status poll.
    Kill,
    // The run is left to finish on its own and only reaped; a deploy may
    // still be uploading.
    Abandon,
};

struct VercelRunOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // each one argument of the tool, never shell text
    std::optional<std::filesystem::path> cwd;
    std::optional<std::chrono::milliseconds> limit;  // none: wait for the end
    std::optional<std::string> path_value;           // the child's PATH
    OverTime over_time = OverTime::Kill;
    // Sees every complete line of standard error as it arrives.
    std::function<void(const std::string&)> on_error_line;
};

// Runs the tool with its environment inherited and PATH set to
// `path_value`, standard input closed and both outputs captured. The exit
// decides the end: once the tool has exited its outputs get a few seconds
// more, so a helper it left holding them cannot stretch the run.
boost::asio::awaitable<VercelRun> run_vercel(VercelRunOptions options);

// Interpretations of finished runs; a run that did not start, ran over time
// or failed gives none.
std::optional<std::string> version_of(const VercelRun& run);
std::optional<std::string> account_of(const VercelRun& run);
std::vector<VercelScope> scopes_of(const VercelRun& run);

// The tool's path, or the process error telling the user to install it.
Result<std::filesystem::path> require_vercel_cli(const VercelTooling& tooling = VercelTooling::system());

boost::asio::awaitable<std::optional<std::string>> read_vercel_version(VercelTooling tooling);
boost::asio::awaitable<std::optional<std::string>> read_vercel_account(VercelTooling tooling);
// The `whoami` run itself, for callers that must tell a missing Node.js from
// a signed-out tool; none when the tool is not found.
boost::asio::awaitable<std::optional<VercelRun>> run_vercel_whoami(VercelTooling tooling);
boost::asio::awaitable<std::vector<VercelScope>> list_vercel_scopes(VercelTooling tooling);

// What the interface is told about the tool.
struct VercelStatus {
    bool installed = false;
    std::optional<std::string> version;
    std::optional<std::string> account;
    std::optional<VercelOperationKind> pending;
    std::optional<std::string> login_url;
    std::optional<std::string> error_message;
    Json to_json() const;
};

struct VercelLoginResult {
    std::optional<std::string> url;
    Json to_json() const;
};

// Settles the background operation when its child has ended or has run too
// long, then describes the tool.
boost::asio::awaitable<VercelStatus> resolve_vercel_status(std::shared_ptr<AppState> state,
                                                           VercelTooling tooling);
// Ends the pending background operation, if any, and reads the account again.
boost::asio::awaitable<void> stop_pending_operation(std::shared_ptr<AppState> state, VercelTooling tooling);

boost::asio::awaitable<VercelStatus> vercel_status(std::shared_ptr<AppState> state,
                                                   VercelTooling tooling = VercelTooling::system());
boost::asio::awaitable<VercelStatus> vercel_refresh(std::shared_ptr<AppState> state,
                                                    VercelTooling tooling = VercelTooling::system());
boost::asio::awaitable<Result<VercelStatus>> vercel_install(std::shared_ptr<AppState> state,
                                                            VercelTooling tooling = VercelTooling::system());
// `shell` shows the device page; without one the address is only returned.
boost::asio::awaitable<Result<VercelLoginResult>> vercel_login(std::shared_ptr<AppState> state, Shell& shell,
                                                               VercelTooling tooling = VercelTooling::system());
boost::asio::awaitable<VercelStatus> vercel_disconnect(std::shared_ptr<AppState> state,
                                                       VercelTooling tooling = VercelTooling::system());

}  // namespace corvane
