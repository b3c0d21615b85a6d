#include "deploy/vercel.hpp"

#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/tasks.hpp"
#include "base/text.hpp"
#include "process/tools.hpp"
#include "site_window/site_window.hpp"
#include "process/runner.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct DeviceUrlChannel {
    explicit DeviceUrlChannel(asio::any_io_executor ex) : wake(std::move(ex), 1) {}

    void push(std::string url) {
        {
            std::lock_guard lock(mutex);
            if (!first) first = url;
            queued.push_back(std::move(url));
        }
        // A full wake channel already holds a signal that nobody has taken.
        wake.try_send(boost::system::error_code{});
    }
    std::vector<std::string> take_all() {
        std::lock_guard lock(mutex);
        std::vector<std::string> all(std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
        queued.clear();
        return all;
    }
    std::optional<std::string> first_url() {
        std::lock_guard lock(mutex);
        return first;
    }

    std::mutex mutex;
    // Every address sent and not yet taken by a status check, oldest first.
    std::deque<std::string> queued;
    // The first address ever sent; `vercel_login` waits for it, and a status
    // check that drained the queue meanwhile cannot take it away.
    std::optional<std::string> first;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

namespace {

// Splits one output stream into lines without their line ends (a carriage
// return before the line feed goes too). Calls for one stream come from its
// reader task one at a time, but the last line is flushed by whichever task
// sees the output end first, so the buffer has its own lock.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {}

    void feed(std::string_view chunk) {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(mutex_);
            partial_.append(chunk);
            size_t start = 0;
            for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
                lines.push_back(line_of(std::string_view(partial_).substr(start, nl - start)));
            partial_.erase(0, start);
            // A tool that never ends its line must not grow the buffer
            // without bound; what it printed so far counts as a line.
            if (partial_.size() > kMaxLine) lines.push_back(line_of(std::exchange(partial_, {})));
        }
        for (const auto& line : lines) on_line_(line);
    }
    void finish() {
        std::string last;
        {
            std::lock_guard lock(mutex_);
            last = std::exchange(partial_, {});
        }
        if (!last.empty()) on_line_(line_of(last));
    }

private:
    static constexpr size_t kMaxLine = 256 * 1024;
    static std::string line_of(std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        return lossy_utf8(raw);
    }
    std::mutex mutex_;
    std::string partial_;
    std::function<void(const std::string&)> on_line_;
};

// Both output streams of a sign-in, each read as lines.
struct LoginReaders {
    LoginReaders(std::shared_ptr<DeviceUrlChannel> channel, std::shared_ptr<SharedLines> kept)
        : out(on_line(channel, kept)), err(on_line(channel, kept)) {}
    static std::function<void(const std::string&)> on_line(std::shared_ptr<DeviceUrlChannel> channel,
                                                           std::shared_ptr<SharedLines> kept) {
        return [channel, kept](const std::string& line) {
            log_info(kVercelServiceTarget, "vercel login: " + line);
            kept->append(line + "\n");
            if (auto url = find_device_url(line)) channel->push(std::move(*url));
        };
    }
    void feed(OutputStream stream, std::string_view chunk) { (stream == OutputStream::Stdout ? out : err).feed(chunk); }
    void finish() {
        out.finish();
        err.finish();
    }
    LineSplitter out, err;
};

// The reader task of a sign-in: once both streams have ended, their last
// unfinished lines are read too.
asio::awaitable<void> finish_login_readers(std::shared_ptr<ChildProcess> child, std::shared_ptr<LoginReaders> readers) {
    co_await child->wait_output_end();
    readers->finish();
}

// A run that passed its limit and is left to end on its own; holding the
// handle until then keeps the child from being ended and reaps it after.
asio::awaitable<void> reap_abandoned(std::unique_ptr<ChildProcess> child) { co_await child->wait_exit(); }

// Puts a new operation into the slot. An operation that slipped in since the
// caller stopped the previous one is ended here, so no child is ever lost
// track of.
void put_operation(AppState& state, std::shared_ptr<VercelOperation> operation) {
    auto displaced =
        state.vercel_operation.with([&](std::shared_ptr<VercelOperation>& slot) { return std::exchange(slot, operation); });
    if (displaced) {
        displaced->child->kill_tree();
        log_info(kVercelCommandsTarget, "stopped an earlier Vercel CLI operation");
    }
}

// Takes `operation` out of the slot if it is still the one there. Only the
// caller that takes it out settles it, so two status checks never both do.
bool take_operation(AppState& state, const std::shared_ptr<VercelOperation>& operation) {
    return state.vercel_operation.with([&](std::shared_ptr<VercelOperation>& slot) {
        if (slot != operation) return false;
        slot.reset();
        return true;
    });
}

// A short query: 20 seconds, then the run counts as having produced nothing.
VercelRunOptions query_options(std::filesystem::path cli, std::vector<std::string> args, const VercelTooling& tooling) {
    VercelRunOptions options;
    options.program = std::move(cli);
    options.args = std::move(args);
    options.limit = tooling.query_limit;
    options.path_value = tooling.child_path();
    return options;
}

asio::awaitable<std::optional<VercelRun>> run_vercel_version(const VercelTooling& tooling) {
    auto cli = tooling.locate_cli();
    if (!cli) co_return std::nullopt;
    std::vector<std::string> args{"--version"};
    co_return co_await run_vercel(query_options(*cli, std::move(args), tooling));
}

// Step one of every status answer: the tool, its version and the two cached
// values, without `pending`. A tool that is there but cannot run for want
// of Node.js says so, rather than showing as installed with no version and
// no reason.
asio::awaitable<VercelStatus> describe_tool(AppState& state, const VercelTooling& tooling) {
    VercelStatus status;
    status.installed = tooling.locate_cli().has_value();
    std::optional<VercelRun> version_run = co_await run_vercel_version(tooling);
    if (version_run) status.version = version_of(*version_run);
    status.account = state.vercel_account.get();
    status.error_message = state.vercel_error.get();
    if (!status.error_message && version_run && version_run->interpreter_missing)
        status.error_message = vercel_node_missing(version_run->path_value);
    co_return status;
}

// npm's global prefix, from `npm prefix -g`; none when npm does not say.
asio::awaitable<std::optional<std::filesystem::path>> npm_global_prefix(const std::filesystem::path& npm,
                                                                        const VercelTooling& tooling) {
    VercelRunOptions options;
    options.program = npm;
    options.args = {"prefix", "-g"};
    options.limit = tooling.query_limit;
    options.path_value = tooling.child_path();
    VercelRun run = co_await run_vercel(std::move(options));
    if (!run.succeeded()) co_return std::nullopt;
    std::string prefix = trim(run.out);
    if (auto nl = prefix.rfind('\n'); nl != std::string::npos) prefix = trim(std::string_view(prefix).substr(nl + 1));
    if (prefix.empty() || prefix.front() != '/') co_return std::nullopt;
    co_return std::filesystem::path(prefix);
}

}  // namespace

std::string_view operation_kind_name(VercelOperationKind kind) {
    return kind == VercelOperationKind::Install ? "install" : "login";
}

const VercelTooling& VercelTooling::system() {
    static const VercelTooling tooling{
        .locate_cli = [] { return locate_vercel_cli(); },
        .locate_npm = [] { return locate_tool("npm"); },
        .child_path = [] { return child_path_value(); },
        .user_prefix = []() -> std::optional<std::filesystem::path> {
            auto home = platform::profile_folder(platform::process_env());
            if (!home) return std::nullopt;
            return *home / ".local";
        },
        .after_install = [] { rebuild_tool_search_dirs(); },
        .now = [] { return steady_clock::now(); },
    };
    return tooling;
}

asio::awaitable<VercelRun> run_vercel(VercelRunOptions options) {
    // Once the tool has exited, this is how long its outputs may stay open:
    // a helper it started may hold them for good.
    constexpr milliseconds kOutputGrace{5'000};
    auto ex = co_await asio::this_coro::executor;
    // The readers append while the run may already be collecting (after the
    // grace above), so the texts have a lock.
    struct Captured {
        std::mutex mutex;
        std::string out, err;
        std::optional<LineSplitter> error_lines;
    };
    auto captured = std::make_shared<Captured>();
    if (options.on_error_line) captured->error_lines.emplace(std::move(options.on_error_line));

    VercelRun run;
    run.path_value = options.path_value.value_or(std::string());
    ChildOptions child_options;
    child_options.program = options.program;
    child_options.args = std::move(options.args);
    child_options.cwd = std::move(options.cwd);
    child_options.path_value = std::move(options.path_value);
    child_options.on_output = [captured](OutputStream stream, std::string_view chunk) {
        {
            std::lock_guard lock(captured->mutex);
            (stream == OutputStream::Stdout ? captured->out : captured->err).append(chunk);
        }
        if (stream == OutputStream::Stderr && captured->error_lines) captured->error_lines->feed(chunk);
    };
    auto started = ChildProcess::start(ex, std::move(child_options));
    if (!started) {
        run.end = VercelRun::End::NotStarted;
        run.start_error = started.error().message();
        // The file was found, so "no such file" can only be about the
        // interpreter its first line names.
        std::error_code ec;
        run.interpreter_missing = run.start_error == std::generic_category().message(ENOENT) &&
                                  std::filesystem::is_regular_file(options.program, ec);
        co_return run;
    }
    std::unique_ptr<ChildProcess> child = std::move(started).value();

    const bool ended = options.limit ? co_await child->wait_exit_for(*options.limit) : true;
    if (!ended) {
        run.end = VercelRun::End::OverTime;
        if (options.over_time == OverTime::Kill)
            child->kill_tree();
        else
            spawn_detached(ex, reap_abandoned(std::move(child)), "reaping an abandoned Vercel CLI run");
        co_return run;
    }
    run.end = VercelRun::End::Finished;
    run.status = co_await child->wait_exit();
    co_await child->wait_output_end_for(kOutputGrace);
    if (captured->error_lines) captured->error_lines->finish();
    {
        std::lock_guard lock(captured->mutex);
        run.out = lossy_utf8(captured->out);
        run.err = lossy_utf8(captured->err);
    }
    // `env` answers 127 when the interpreter named after it is nowhere on
    // the PATH it was given.
    run.interpreter_missing = run.status.code == 127;
    co_return run;
}

std::optional<std::string> version_of(const VercelRun& run) {
    if (!run.succeeded()) return std::nullopt;
    return version_from_output(run.out);
}

std::optional<std::string> account_of(const VercelRun& run) {
    if (!run.succeeded()) return std::nullopt;
    return account_from_output(run.out + run.err);
}

std::vector<VercelScope> scopes_of(const VercelRun& run) {
    if (!run.succeeded()) return {};
    return scopes_from_output(run.out);
}

Result<std::filesystem::path> require_vercel_cli(const VercelTooling& tooling) {
    if (auto cli = tooling.locate_cli()) return *cli;
    return CoreError::process("The Vercel CLI is not installed. Install it with `npm install -g vercel`.");
}

asio::awaitable<std::optional<std::string>> read_vercel_version(VercelTooling tooling) {
    auto run = co_await run_vercel_version(tooling);
    if (!run) co_return std::nullopt;
    co_return version_of(*run);
}

asio::awaitable<std::optional<VercelRun>> run_vercel_whoami(VercelTooling tooling) {
    auto cli = tooling.locate_cli();
    if (!cli) co_return std::nullopt;
    std::vector<std::string> args{"whoami"};
    co_return co_await run_vercel(query_options(*cli, std::move(args), tooling));
}

asio::awaitable<std::optional<std::string>> read_vercel_account(VercelTooling tooling) {
    auto run = co_await run_vercel_whoami(std::move(tooling));
    if (!run) co_return std::nullopt;
    co_return account_of(*run);
}

asio::awaitable<std::vector<VercelScope>> list_vercel_scopes(VercelTooling tooling) {
    auto cli = tooling.locate_cli();
    if (!cli) co_return std::vector<VercelScope>{};
    std::vector<std::string> args{"teams", "ls", "--json", "--no-color"};
    co_return scopes_of(co_await run_vercel(query_options(*cli, std::move(args), tooling)));
}

Json VercelStatus::to_json() const {
    Json j = Json::object();
    j["installed"] = installed;
    j["version"] = version ? Json(*version) : Json(nullptr);
    j["account"] = account ? Json(*account) : Json(nullptr);
    if (pending) j["pending"] = std::string(operation_kind_name(*pending));
    if (login_url) j["loginUrl"] = *login_url;
    if (error_message) j["errorMessage"] = *error_message;
    return j;
}

Json VercelLoginResult::to_json() const {
    Json j = Json::object();
    j["url"] = url ? Json(*url) : Json(nullptr);
    j["started"] = true;
    return j;
}

asio::awaitable<VercelStatus> resolve_vercel_status(std::shared_ptr<AppState> state, VercelTooling tooling) {
    VercelStatus status = co_await describe_tool(*state, tooling);

    // The slot's lock is held only to look at the operation and to take it
    // out, never while a child is awaited.
    std::shared_ptr<VercelOperation> operation;
    std::optional<std::string> login_url;
    state->vercel_operation.with([&](std::shared_ptr<VercelOperation>& slot) {
        if (!slot) return;
        if (slot->urls)
            for (auto& url : slot->urls->take_all()) slot->login_url = std::move(url);
        operation = slot;
        login_url = slot->login_url;
    });
    if (!operation) co_return status;

    if (operation->child->exited()) {
        const ChildStatus ended = co_await operation->child->wait_exit();
        if (ended.wait_failure) {
            log_error(kVercelCommandsTarget, "the Vercel CLI process could not be checked: " + *ended.wait_failure);
        } else {
            if (!take_operation(*state, operation)) co_return co_await describe_tool(*state, tooling);
            // The exit can be seen before the readers have taken the last
            // output from the pipes, and that output explains a failure; it
            // gets a moment, bounded in case a helper holds the pipes open.
            co_await operation->child->wait_output_end_for(milliseconds(2'000));
            const std::string printed =
                operation->output ? last_lines(operation->output->joined(), 20) : std::string();
            if (ended.success()) {
                state->vercel_error.set(std::nullopt);
                // npm may have made the folder it installed into just now.
                if (operation->kind == VercelOperationKind::Install && tooling.after_install) tooling.after_install();
                if (operation->kind == VercelOperationKind::Login) {
                    auto account = co_await read_vercel_account(tooling);
                    state->vercel_account.set(account);
                    // The tool can end a sign-in it could not complete with
                    // code 0 and no word (it does so without a network): only
                    // an account proves that it worked.
                    if (!account) {
                        state->vercel_error.set("The Vercel sign-in was not completed. Try again.");
                        log_warn(kVercelServiceTarget,
                                 "vercel login ended with code 0 but no account is signed in; its last lines: " +
                                     (printed.empty() ? std::string("(nothing)") : printed));
                    }
                }
            } else if (ended.code == 127) {
                // `env` found no node for the script: not a sign-in or
                // network problem, and the user must hear which it is.
                state->vercel_error.set(vercel_node_missing(operation->path_value));
            } else if (operation->kind == VercelOperationKind::Login) {
                state->vercel_error.set("The Vercel sign-in was not completed. Try again.");
            } else {
                const std::string output = operation->output ? operation->output->joined() : std::string();
                state->vercel_error.set(npm_install_failure(output, ended.code.value_or(-1)));
                log_warn(kVercelCommandsTarget, "npm could not install the Vercel CLI; its last lines: " +
                                                    (printed.empty() ? std::string("(nothing)") : printed));
            }
            co_return co_await describe_tool(*state, tooling);
        }
    }

    if (tooling.now() - operation->started > tooling.operation_limit) {
        if (take_operation(*state, operation)) {
            operation->child->kill_tree();
            state->vercel_error.set("The Vercel CLI took too long and was stopped. Try again.");
        }
        co_return co_await describe_tool(*state, tooling);
    }

    status.pending = operation->kind;
    status.login_url = login_url;
    co_return status;
}

asio::awaitable<void> stop_pending_operation(std::shared_ptr<AppState> state, VercelTooling tooling) {
    auto operation = state->vercel_operation.with(
        [](std::shared_ptr<VercelOperation>& slot) { return std::exchange(slot, nullptr); });
    if (!operation) co_return;
    // After the child has ended this only clears what it left in its group.
    operation->child->kill_tree();
    log_info(kVercelCommandsTarget, "stopped an earlier Vercel CLI operation");
    state->vercel_account.set(co_await read_vercel_account(tooling));
}

asio::awaitable<VercelStatus> vercel_status(std::shared_ptr<AppState> state, VercelTooling tooling) {
    co_return co_await resolve_vercel_status(std::move(state), std::move(tooling));
}

asio::awaitable<VercelStatus> vercel_refresh(std::shared_ptr<AppState> state, VercelTooling tooling) {
    state->vercel_account.set(co_await read_vercel_account(tooling));
    co_return co_await resolve_vercel_status(std::move(state), std::move(tooling));
}

asio::awaitable<Result<VercelStatus>> vercel_install(std::shared_ptr<AppState> state, VercelTooling tooling) {
    co_await stop_pending_operation(state, tooling);
    state->vercel_error.set(std::nullopt);

    auto npm = tooling.locate_npm();
    if (!npm) co_return CoreError::process("Node.js and npm were not found, so the Vercel CLI cannot be installed.");
    // The tool needs the same Node.js as the sites do; on an older one the
    // install ends with engine warnings and a tool that does not run.
    if (auto node = co_await require_supported_node(); !node) co_return node.error();

    // A system Node.js (Debian's packages) keeps its global folder for the
    // administrator; npm would fail there with EACCES. The user's own prefix
    // is then used, whose `bin` folder the tool search already covers.
    std::vector<std::string> args{"install", "-g"};
    if (auto prefix = co_await npm_global_prefix(*npm, tooling);
        prefix && !platform::folder_accepts_writes(*prefix / "lib" / "node_modules")) {
        if (auto own = tooling.user_prefix()) {
            log_info(kVercelCommandsTarget, "npm's global folder " + display_path(*prefix) +
                                                " is not writable; installing the Vercel CLI into " +
                                                display_path(*own));
            args.emplace_back("--prefix");
            args.push_back(own->string());
        }
    }
    args.emplace_back("vercel");

    // Both outputs are read continuously so that npm never blocks on a full
    // pipe; their last lines explain a failure.
    auto output = std::make_shared<SharedLines>();
    ChildOptions install;
    install.program = *npm;
    install.args = std::move(args);
    install.path_value = tooling.child_path();
    install.on_output = [output](OutputStream stream, std::string_view chunk) {
        output->append(stream == OutputStream::Stdout ? 0 : 1, lossy_utf8(chunk));
    };
    const std::string path_value = *install.path_value;
    auto started = ChildProcess::start(co_await asio::this_coro::executor, std::move(install));
    if (!started) co_return CoreError::process("The Vercel CLI could not be installed: " + started.error().message());

    auto operation = std::make_shared<VercelOperation>();
    operation->kind = VercelOperationKind::Install;
    operation->child = std::shared_ptr<ChildProcess>(std::move(started).value());
    operation->started = tooling.now();
    operation->output = output;
    operation->path_value = path_value;
    put_operation(*state, operation);
    co_return co_await resolve_vercel_status(std::move(state), std::move(tooling));
}

asio::awaitable<Result<VercelLoginResult>> vercel_login(std::shared_ptr<AppState> state, Shell& shell,
                                                        VercelTooling tooling) {
    co_await stop_pending_operation(state, tooling);
    state->vercel_error.set(std::nullopt);

    auto cli = require_vercel_cli(tooling);
    if (!cli) co_return cli.error();

    auto ex = co_await asio::this_coro::executor;
    auto channel = std::make_shared<DeviceUrlChannel>(ex);
    auto output = std::make_shared<SharedLines>();
    auto readers = std::make_shared<LoginReaders>(channel, output);
    ChildOptions login;
    login.program = *cli;
    login.args = std::vector<std::string>{"login", "--no-color"};
    login.path_value = tooling.child_path();
    login.on_output = [readers](OutputStream stream, std::string_view chunk) { readers->feed(stream, chunk); };
    const std::string path_value = *login.path_value;
    auto started = ChildProcess::start(ex, std::move(login));
    if (!started) {
        std::error_code ec;
        if (started.error().message() == std::generic_category().message(ENOENT) &&
            std::filesystem::is_regular_file(*cli, ec))
            co_return CoreError::process(vercel_node_missing(path_value));
        co_return CoreError::process("`vercel login` could not be started: " + started.error().message());
    }
    std::shared_ptr<ChildProcess> child(std::move(started).value());
    spawn_detached(ex, finish_login_readers(child, readers), "reading the Vercel sign-in output");

    auto operation = std::make_shared<VercelOperation>();
    operation->kind = VercelOperationKind::Login;
    operation->child = child;
    operation->started = tooling.now();
    operation->urls = channel;
    operation->output = output;
    operation->path_value = path_value;
    put_operation(*state, operation);

    // The first address, for a few seconds at most, or until both outputs
    // have ended without one.
    const auto deadline = steady_clock::now() + tooling.login_wait;
    std::optional<std::string> url;
    for (;;) {
        if ((url = channel->first_url())) break;
        auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0)) break;
        auto woke = co_await (channel->wake.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                              child->wait_output_end_for(left));
        if (woke.index() == 1) {
            // The streams ended (or time ran out): their last unfinished
            // lines may still hold the address.
            if (std::get<1>(woke)) readers->finish();
            url = channel->first_url();
            break;
        }
    }
    if (!url) co_return VercelLoginResult{};

    state->vercel_operation.with([&](std::shared_ptr<VercelOperation>& slot) {
        if (slot == operation && !slot->login_url) slot->login_url = url;
    });
    // The address comes from the tool's output, so it is shown and handed to
    // the system's opener only when it is a web address.
    if (auto address = check_site_address(*url)) {
        (void)show_web_window(shell, kLoginWindowLabel, kLoginWindowTitle, *address);
        if (shell.open_external(address->text))
            log_info(kVercelCommandsTarget, "opened the Vercel device page in the system browser");
    }
    co_return VercelLoginResult{url};
}

asio::awaitable<VercelStatus> vercel_disconnect(std::shared_ptr<AppState> state, VercelTooling tooling) {
    co_await stop_pending_operation(state, tooling);
    // Signing out has no time limit: the tool only forgets its credential.
    if (auto cli = tooling.locate_cli()) {
        VercelRunOptions logout;
        logout.program = *cli;
        logout.args.emplace_back("logout");
        logout.path_value = tooling.child_path();
        (void)co_await run_vercel(std::move(logout));
    }
    state->vercel_error.set(std::nullopt);
    state->vercel_account.set(std::nullopt);
    co_return co_await resolve_vercel_status(std::move(state), std::move(tooling));
}

}  // namespace corvane
