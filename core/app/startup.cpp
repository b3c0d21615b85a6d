#include "app/startup.hpp"

#include "state/config.hpp"
#include "app/envfile.hpp"
#include "app/state_setup.hpp"
#include "base/exit_hooks.hpp"
#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "base/logging.hpp"
#include "base/tasks.hpp"
#include "platform/process_env.hpp"
#include "pictures/web_picture.hpp"
#include "projects/template.hpp"
#include "platform/child.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace corvane {

Startup start_core() {
    // First of all, before any child or thread exists: the core answers for
    // every process it starts, however it ends.
    take_charge_of_children();
    // The logger comes before the .env file on purpose: a filter written in
    // that file must not change logging.
    const auto filter = platform::env_var("CORVANE_LOG");
    const auto style = platform::env_var("CORVANE_LOG_STYLE");
    install_logger(filter ? LogFilter::parse(*filter) : LogFilter::errors_only(),
                   parse_log_style(style ? style->c_str() : nullptr));

#ifdef CORVANE_DEV_ENV_FILE
    // Development builds read the developer's .env file from the source
    // folder; a release build never looks for one.
    load_env_file(std::filesystem::path(CORVANE_DEV_ENV_FILE));
#endif

    Config config = resolve_config(platform::process_env());
    set_display_home(config.home);
    log_info("corvane_lib", "workspace: " + config.workspace_root.string() + " \xC2\xB7 maps: " + config.maps_url +
                                " \xC2\xB7 gemini: " + config.ai_url);

    auto state = build_app_state(std::move(config));
    if (!state) {
        std::fprintf(stderr, "the application state could not be created: %s\n", state.error().diagnostic().c_str());
        std::fflush(stderr);
        return {nullptr, 1};
    }
    // Every orderly end (the window closed, the end of headless input, a
    // termination signal) closes the history, so its file is whole on disk.
    at_orderly_exit([weak = std::weak_ptr<AppState>(*state)](std::chrono::steady_clock::time_point deadline) {
        if (auto s = weak.lock()) close_conversation_database(*s, deadline);
    });
    return {std::move(state).value(), 0};
}

void run_setup_hook(Dispatcher& dispatcher, const std::shared_ptr<AppState>& state) {
    spawn_detached(dispatcher.pool().get_executor(), prepare_shared_template(state), "preparing the project template");
    // libvips is not started here: loading it and its format modules took
    // CPU from the web process while it loaded the interface on a two-core
    // machine (start-up went from 1.1x to 2.4x the empty window) and kept
    // about 20 MiB mapped in every session, most of which never imports a
    // picture. The first picture starts it instead.
}

size_t worker_thread_count() { return std::max<size_t>(4, std::thread::hardware_concurrency()); }

}  // namespace corvane
