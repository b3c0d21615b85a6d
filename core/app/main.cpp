#include "app/headless.hpp"
#include "app/startup.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool headless = false;
    corvane::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--automation") == 0) {
            options.automation = true;
        } else {
            std::fprintf(stderr, "usage: corvane [--headless | --automation]\n");
            return 2;
        }
    }
    corvane::Startup startup = corvane::start_core();
    if (!startup.state) return startup.exit_status;
    if (headless) return corvane::run_headless(std::move(startup.state));
    return corvane::run_gtk_shell(std::move(startup.state), options);
}
