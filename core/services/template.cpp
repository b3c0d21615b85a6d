#include "template.hpp"

#include "../logging.hpp"

namespace corvane {

boost::asio::awaitable<void> prepare_shared_template(std::shared_ptr<AppState> state) {
    // The template itself is not built yet; settling without a path tells
    // waiters at once that new projects get their own starter files.
    log_debug("corvane_lib::services::template", "the shared template is not prepared in this build");
    state->template_readiness.settle(std::nullopt);
    co_return;
}

}  // namespace corvane
