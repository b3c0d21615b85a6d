#pragma once

#include "state/app_state.hpp"

#include <memory>

namespace corvane {

struct ShellOptions {
    // Allows WebKit automation so that WebKitWebDriver can drive the window.
    // Such a run is never unique: tests start many side by side.
    bool automation = false;
};

// Chooses how WebKit paints pages on this machine, through the environment
// its web processes inherit; so it runs before the program starts a thread.
void choose_web_painting();

// Claims the application id on the session bus before the core starts.
// Returns true when another Corvane of this user already holds it: that one
// has then been asked to raise its window, and this process should end.
// Without a display or a session bus it returns false and claims nothing.
bool hand_over_to_running_instance();

// Runs the window shell until the main window closes; returns the exit status.
int run_gtk_shell(std::shared_ptr<AppState> state, ShellOptions options);

}  // namespace corvane
