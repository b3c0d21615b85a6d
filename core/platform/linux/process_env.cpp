#include "platform/process_env.hpp"

#include "base/exit_hooks.hpp"

#include <cstdlib>
#include <unistd.h>

namespace corvane::platform {

std::optional<std::string> env_var(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool set_env_if_unset(const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
        return false;
    return ::setenv(name.c_str(), value.c_str(), 0) == 0;
}

void exit_now(int status) {
    // Whatever must be closed cleanly is closed first, on every orderly way
    // out; a second call (the signal thread racing the window) does nothing.
    run_orderly_exit_hooks(std::chrono::seconds(3));
    ::_exit(status);
}

}  // namespace corvane::platform
