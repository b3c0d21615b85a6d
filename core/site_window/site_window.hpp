#pragma once
// core/site_window/: the separate window for outside sites, and prewarming
// them.
//
// The separate web window in which the user opens outside sites (a business's
// own website, a deployed project, the Vercel device page), its loading
// overlay, and the prewarming of addresses the user is likely to open.

#include "base/error.hpp"
#include "host/shell.hpp"
#include "http/client.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr const char* kSiteWindowLabel = "site-preview";
inline constexpr const char* kSiteWindowTitle = "Business website";
inline constexpr const char* kLoginWindowLabel = "vercel-login";
inline constexpr const char* kLoginWindowTitle = "Sign in to Vercel";

// The script that covers a page with a loading layer until the page has
// loaded (or for 20 seconds at most). It runs in the main frame at the start
// of every page load in the window, and at once in the current page when the
// window is reused.
const std::string& loading_overlay_script();

// An address that may be opened in a window: an absolute http or https URL.
struct SiteAddress {
    std::string text;  // the trimmed text as given, fragment included
    std::string href;  // the parsed URL for the HTTP client (no fragment)
};

// Trims and parses the address; refuses anything but http and https.
Result<SiteAddress> check_site_address(std::string_view text);

// Opens the address in the window with that label, creating it with the
// site window's settings (size, background, overlay, no command bridge) or
// reusing it.
Result<void> show_web_window(Shell& shell, std::string label, std::string title, const SiteAddress& address);

// The three site window commands. `shell` is null when there is no window
// system to ask.
Result<void> open_site_window(Shell& shell, std::string_view url);
Result<void> close_site_window(Shell& shell);
// Starts a prewarm on `executor` and returns at once; an invalid address is
// ignored silently.
void prewarm_site(boost::asio::any_io_executor executor, std::shared_ptr<HttpClient> http, std::string_view url);

// One prewarm: a HEAD request, and when that gets no response a ranged GET
// for the first byte, each with `limit`. Failures only reach the debug log.
boost::asio::awaitable<void> prewarm_address(std::shared_ptr<HttpClient> http, SiteAddress address,
                                             std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

}  // namespace corvane
