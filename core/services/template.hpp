#pragma once

#include "../app_state.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace corvane {

// Prepares the shared project template in the background and settles the
// template readiness when it ends, successfully or not.
boost::asio::awaitable<void> prepare_shared_template(std::shared_ptr<AppState> state);

}  // namespace corvane
