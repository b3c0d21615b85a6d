/*
 * Declares two coroutines that share ownership of the application state and produce JSON, and a
 * plain call that only borrows it.
 */
#pragma once

#include "state/app_state.hpp"
#include "host/shell.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace corvane {

boost::asio::awaitable<Json> check_environment(std::shared_ptr<AppState> state);
boost::asio::awaitable<Json> get_workspace_info(std::shared_ptr<AppState> state);
Result<void> open_workspace_folder(AppState& state, Shell& shell);

}  // namespace corvane
