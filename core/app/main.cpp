/*
 * Turns the command line into a single run of the program, either with a window or headless.
 * Options are read first, and --version, --help or an unknown option ends the process before any
 * child or core exists. After that the order is fixed: watchdog, hand-over to a running instance,
 * core start-up, then the chosen front end, which takes over the application state and supplies
 * the exit status.
 */
#include "app/headless.hpp"
#include "app/startup.hpp"
#include "platform/child.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include <cstdio>
#include <cstring>

namespace {

// The same line is repeated inside kHelp, so a new option has to be added to both.
constexpr const char* kUsage = "usage: corvane [--headless | --automation | --version | --help]\n";

constexpr const char* kHelp =
    "Corvane " CORVANE_VERSION
    ": finds local businesses and generates production landing pages with AI.\n"
    "\n"
    "usage: corvane [--headless | --automation | --version | --help]\n"
    "\n"
    "  (no flag)     open the window; a second launch raises the running window\n"
    "  --headless    run the core without a window and serve the command table as\n"
    "                JSON lines on standard input and output\n"
    "  --automation  open a window that WebKitWebDriver can drive (tests); such a\n"
    "                run is independent of any other Corvane\n"
    "  --version     print the version and exit\n"
    "  --help        print this text and exit\n"
    "\n"
    "Environment:\n"
    "  CORVANE_WORKSPACE        workspace root (default ~/Corvane)\n"
    "  XDG_DATA_HOME            the application data folder is $XDG_DATA_HOME/Corvane\n"
    "                           (default ~/.local/share/Corvane)\n"
    "  GOOGLE_MAPS_SCRAPER_URL  business-search service base URL\n"
    "  GEMINI_API_URL           AI service endpoint\n"
    "  CORVANE_KEY_URL          where users get a subscription key (shown in the key dialog)\n"
    "  VERCEL_CLI_PATH          the Vercel command-line tool to use\n"
    "  PNPM_HOME                an extra folder searched for node, npm, pnpm and yarn\n"
    "  CORVANE_HEADLESS_GRACE   with --headless: seconds the end of input waits for calls\n"
    "                           in flight before ending their processes (default 600)\n"
    "  CORVANE_LOG              log filter, for example info or corvane_lib::shell=debug\n"
    "                           (errors only when unset)\n"
    "  CORVANE_LOG_STYLE        always or never colour the log; otherwise automatic\n";

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    corvane::ShellOptions options;
    // Arguments act from left to right: "--headless --version" prints the version and returns 0,
    // while "--bogus --help" stops at the first word with status 2. Given both --headless and
    // --automation, headless wins, because options reach only the GTK shell.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--automation") == 0) {
            options.automation = true;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("corvane " CORVANE_VERSION "\n", stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            // Goes to standard error, as standard output carries the JSON lines in headless use.
            std::fprintf(stderr, "corvane: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // The watchdog is forked before anything else allocates, so that it keeps
    // no copy of the memory that GTK, WebKit and the core set up later.
    corvane::start_watchdog();
    if (!headless) corvane::choose_web_painting();
    // A plain launch while Corvane already runs only raises that window: a
    // second core must not open the same conversation database. Headless and
    // automation runs never take part, so tests can run side by side.
    if (!headless && !options.automation && corvane::hand_over_to_running_instance()) return 0;

    corvane::Startup startup = corvane::start_core();
    // start_core has already printed the reason, so only its status, 1, is passed on.
    if (!startup.state) return startup.exit_status;
    // The exit hook registered by start_core holds just a weak pointer, so the receiver must keep
    // the state alive until the hooks have run, or the hook closes no database.
    if (headless) return corvane::run_headless(std::move(startup.state));
    return corvane::run_gtk_shell(std::move(startup.state), options);
}
