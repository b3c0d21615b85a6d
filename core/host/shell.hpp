#pragma once
// core/host/: the window-host interface that features call to emit events and
// open windows; shell/ implements it.

#include "base/error.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

struct WebWindowOptions {
    std::string label;
    std::string title;
    std::string url;
    // Script run at document start of every page load in that window, in
    // its main frame only.
    std::string init_script;
    // The inner size and minimum inner size in logical pixels, used when the
    // window is created; zero leaves the window system's choice.
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    // The opaque colour shown before a page paints, as "#rrggbb"; empty
    // leaves the web view's default.
    std::string background;
};

// A page to check in a hidden view: loaded at this size, given at most
// `timeout` from the start of the load to the end of the measurements.
struct PageCheckRequest {
    std::string url;
    int width = 1280, height = 900;
    std::chrono::milliseconds timeout{30000};
};

// All that services and commands see of the window system. Every method may
// be called from any thread; implementations hop onto their UI thread.
class Shell {
public:
    virtual ~Shell() = default;

    // Sends an event to the windows that show the application's own pages.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Shows (or reuses, by label) a window with its own content and no command bridge.
    virtual Result<void> show_web_window(const WebWindowOptions& options) = 0;
    virtual void close_window(const std::string& label) = 0;
    // Opens a URL or folder in the system's handler.
    virtual Result<void> open_external(const std::string& uri) = 0;

    // Loads a page in a view nobody sees, runs the bundled axe-core and the
    // page measurements in it, and calls `done` exactly once, on any thread,
    // with their JSON answer (violations, pictures, search facts, resources)
    // or the failure. A shell without a window system cannot do this; that
    // is its answer here.
    virtual void check_page(const PageCheckRequest& request, std::function<void(Result<Json>)> done) {
        (void)request;
        done(CoreError::unknown("The site check needs Corvane's window: it cannot run without a display."));
    }
};

}  // namespace corvane
