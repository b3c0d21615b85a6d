#pragma once

#include "app/app_state.hpp"

#include <memory>

namespace corvane {

struct ShellOptions {
    // Allows WebKit automation so that WebKitWebDriver can drive the window.
    bool automation = false;
};

// Runs the window shell until the main window closes; returns the exit status.
int run_gtk_shell(std::shared_ptr<AppState> state, ShellOptions options);

}  // namespace corvane
