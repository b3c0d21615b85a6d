#pragma once

#include "state/app_state.hpp"

#include <memory>

namespace corvane {

// Serves the command table as JSON lines on standard input and output, with
// no window. Returns when input ends and every call has answered.
int run_headless(std::shared_ptr<AppState> state);

}  // namespace corvane
