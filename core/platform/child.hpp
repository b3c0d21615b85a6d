#pragma once
// core/platform/: the operating system behind small interfaces (child
// processes, files, folders, the process environment, randomness); linux/
// holds the only OS calls.

#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class OutputStream { Stdout, Stderr };

struct ChildOptions {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    // Replaces PATH in the inherited environment; nothing keeps it unchanged.
    std::optional<std::string> path_value;
    // Called for every read of output (at most 4096 bytes) as it arrives, on
    // a worker thread. The two streams are read by separate tasks, so calls
    // for stdout and stderr may overlap.
    std::function<void(OutputStream, std::string_view)> on_output;
    // Called once the child has started, with its process id.
    std::function<void(int pid)> on_started;
};

// How a child ended. Exactly one of the three is set.
struct ChildStatus {
    // The exit code of a normal exit.
    std::optional<int> code;
    // The signal that ended the child.
    std::optional<int> signal;
    // The system's description of why the child could not be waited on.
    std::optional<std::string> wait_failure;
    // Only a normal exit with code 0 is a success: a child ended by a signal
    // can report the same number as an exit code, so the wait status decides.
    bool success() const { return code && *code == 0; }
};

struct ChildExit : ChildStatus {
    std::string out;
    std::string err;
};

// A started child whose two outputs are read, and whose exit is watched, by
// background tasks on the executor it was started on. The child leads its
// own process group and has closed standard input. Dropping the handle
// before the child has exited ends the child's whole tree, so an abandoned
// run never leaves a process behind.
class ChildProcess {
public:
    // Starts the child; the error text is the system's description of why it
    // could not be started.
    static Result<std::unique_ptr<ChildProcess>> start(boost::asio::any_io_executor executor, ChildOptions options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const;
    // True once the child has exited and its status is known.
    bool exited() const;

    boost::asio::awaitable<ChildStatus> wait_exit();
    // Waits until both outputs have ended (every process holding them has
    // closed them), which may be after the child itself exited.
    boost::asio::awaitable<void> wait_output_end();
    // Bounded forms: true when the event happened within `limit`.
    boost::asio::awaitable<bool> wait_exit_for(std::chrono::milliseconds limit);
    boost::asio::awaitable<bool> wait_output_end_for(std::chrono::milliseconds limit);

    // Ends the child's whole process tree; returns the process ids signalled
    // (see kill_process_tree). Once the child has exited only its process
    // group is signalled, because its process id may since have been reused.
    std::vector<int> kill_tree();

    struct Shared;

private:
    explicit ChildProcess(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

// Starts a child and waits for it to end without blocking the worker, keeping
// all of its output.
boost::asio::awaitable<Result<ChildExit>> run_child(ChildOptions options);

// Ends a running child's whole process tree, as taskkill /T /F does on
// Windows: the child, every descendant found through the parent links, and
// every process group that the child or a descendant leads (package managers
// start scripts in groups of their own). The tree is stopped before it is
// killed so that no process can escape by forking or being re-parented
// meanwhile. Returns the process ids that were signalled; the kill itself is
// asynchronous, so callers that need the processes gone wait with
// `processes_gone`.
std::vector<int> kill_process_tree(int pid);

// Called once at start, before any child: makes this process the subreaper
// of its descendants (one that detaches itself, in a new session with its
// parent gone, is re-parented here instead of to init, and its tree can still
// be ended), and ends every child tree on SIGTERM, SIGINT or SIGHUP before
// exiting with 128 + the signal's number. Every child also gets a
// parent-death signal, so even a SIGKILL of this process ends its children.
void take_charge_of_children();

// Starts the watchdog that ends every tree this process started once it has
// gone, however it ends (SIGKILL included); take_charge_of_children starts
// it too if it has not yet run. The watchdog is a fork of this process, so
// it keeps a copy of every page this process writes afterwards: called first
// thing in main, before the libraries and the core allocate, it shares
// nearly all it holds with this process instead.
void start_watchdog();

// Ends the tree of every child still running and of every descendant this
// process adopted, then waits up to `limit` until they are gone. For the
// end of the process: the window closing, the end of headless input.
void end_all_children(std::chrono::milliseconds limit);

// True when none of the processes still runs: each is absent, or every one
// of its threads is a zombie (a main thread alone can be a zombie while the
// others still hold its sockets).
bool processes_gone(const std::vector<int>& pids);

}  // namespace corvane
