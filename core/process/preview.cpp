#include "preview.hpp"

namespace corvane {

boost::asio::awaitable<void> stop_registered_preview(std::shared_ptr<AppState> state, std::string project_id) {
    // Preview servers are not built yet, so none can be registered.
    co_return;
}

}  // namespace corvane
