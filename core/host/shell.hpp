#pragma once
// core/host/: the window-host interface that features call to emit events and
// open windows; shell/ implements it.

#include "base/error.hpp"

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
};

}  // namespace corvane
