#pragma once

#include "state/app_state.hpp"
#include "base/error.hpp"

#include <memory>

namespace corvane {

// Builds AppState: creates the folders, the HTTP client, loads the key and
// opens the conversation database. A failure ends the start-up.
Result<std::shared_ptr<AppState>> build_app_state(Config config);

}  // namespace corvane
