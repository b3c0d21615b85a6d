#pragma once
// The site check of a project: its preview page checked in the window
// system's hidden view (axe-core, pictures, search facts, resources), and
// the page's weight counted against its build output.

#include "host/shell.hpp"
#include "state/app_state.hpp"
#include "base/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace corvane {

// How long the hidden view may take from the start of the load to the end
// of the measurements.
inline constexpr std::chrono::seconds kSiteCheckTimeLimit{30};

// Needs the project's preview server to be running. Answers {url,
// checkedAt, durationMs, violations (serious and critical rules only),
// pictures, search, weight}.
boost::asio::awaitable<Result<Json>> check_site(std::shared_ptr<AppState> state, Shell& shell,
                                                std::string project_id);

// The hidden view's answer for `url`, on the caller's executor.
boost::asio::awaitable<Result<Json>> check_page(Shell& shell, PageCheckRequest request);

}  // namespace corvane
