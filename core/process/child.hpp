#pragma once

#include "../error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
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
    // Called for every chunk of output as it arrives, on a worker thread.
    std::function<void(OutputStream, std::string_view)> on_output;
    // Called once the child has started, with its process id.
    std::function<void(int pid)> on_started;
};

struct ChildExit {
    // The exit code of a normal exit; none when a signal ended the child.
    std::optional<int> code;
    std::optional<int> signal;
    std::string out;
    std::string err;
    bool success() const { return code && *code == 0; }
};

// Starts a child with closed standard input and captured output, as the
// leader of its own process group (so that its whole tree can be ended), and
// waits for it without blocking the worker. The error text is the system's
// description of why it could not be started.
boost::asio::awaitable<Result<ChildExit>> run_child(ChildOptions options);

// Ends a child's whole process tree (its process group).
void kill_process_tree(int pid);

// Decodes captured output as UTF-8, replacing malformed bytes with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace corvane
