#pragma once
// core/app/: the main wiring. Start-up, configuration, the .env file, headless
// mode and the application state every layer reads.

#include "state/app_state.hpp"
#include "commands/registry.hpp"

#include <memory>

namespace corvane {

// Steps shared by every way of starting the core: logger, .env, configuration
// and AppState. Returns the exit status to end with on failure.
struct Startup {
    std::shared_ptr<AppState> state;
    int exit_status = 0;
};
Startup start_core();

// The setup hook: runs once when the shell is ready and starts the template
// preparation on the worker pool without waiting for it.
void run_setup_hook(Dispatcher& dispatcher, const std::shared_ptr<AppState>& state);

size_t worker_thread_count();

}  // namespace corvane
