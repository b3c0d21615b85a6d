#pragma once

#include "../app_state.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace corvane {

// Stops the project's registered preview server, if any, and waits for it.
// The id is used as received.
boost::asio::awaitable<void> stop_registered_preview(std::shared_ptr<AppState> state, std::string project_id);

}  // namespace corvane
