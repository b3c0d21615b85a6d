#pragma once
// The running process itself: its environment and ending it at once.

#include <optional>
#include <string>

namespace corvane::platform {

// The value of one variable of this process's environment, or nothing.
std::optional<std::string> env_var(const std::string& name);

// Sets a variable unless it is already set; false when the environment
// cannot hold the name or value (an "=" in the name, a NUL in either).
bool set_env_if_unset(const std::string& name, const std::string& value);

// Ends the process with `status` without running destructors or waiting for
// threads: background work is not waited for, as when the window closes. The
// orderly-exit hooks (base/exit_hooks.hpp) run first.
[[noreturn]] void exit_now(int status);

}  // namespace corvane::platform
