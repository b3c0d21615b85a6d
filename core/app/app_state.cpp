#include "app/app_state.hpp"

#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "service_key/api_key.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// A waiter is woken by closing its channel. A concurrent channel may be
// closed from any thread, and a receive started after the close completes at
// once, so a settle that lands between the registration and the wait is
// never missed. The timer belongs to the waiting task alone.
struct TemplateReadiness::Waiter {
    explicit Waiter(asio::any_io_executor ex) : woken(std::move(ex)) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> woken;
};

void TemplateReadiness::settle(std::optional<std::filesystem::path> path) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (settled_) return;  // it settles exactly once
        path_ = std::move(path);
        settled_ = true;
        waiters.swap(waiters_);
    }
    for (auto& waiter : waiters) waiter->woken.close();
}

bool TemplateReadiness::settled() const {
    std::lock_guard lock(mutex_);
    return settled_;
}

std::optional<std::filesystem::path> TemplateReadiness::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

asio::awaitable<bool> TemplateReadiness::wait(std::chrono::milliseconds limit) {
    auto executor = co_await asio::this_coro::executor;
    auto waiter = std::make_shared<Waiter>(executor);
    {
        std::lock_guard lock(mutex_);
        if (settled_) co_return true;
        waiters_.push_back(waiter);
    }
    if (after_register_for_tests_) after_register_for_tests_();
    asio::steady_timer timer(executor, limit);
    co_await (waiter->woken.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    {
        // A waiter that timed out is no longer of interest to a settle.
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
    }
    co_return settled();
}

AppState::~AppState() = default;

Result<std::shared_ptr<AppState>> build_app_state(Config config) {
    std::error_code ec;
    const auto projects = config.workspace_root / "projects";
    std::filesystem::create_directories(projects, ec);
    if (ec) return could_not_create(projects, ec);
    std::filesystem::create_directories(config.data_dir, ec);
    if (ec) return could_not_create(config.data_dir, ec);
    // The data folder holds the service key and the conversation history:
    // no other user may list or open it, whatever the umask made of it.
    namespace fs = std::filesystem;
    if (const auto status = fs::status(config.data_dir, ec);
        !ec && (status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        fs::permissions(config.data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);

    auto http = HttpClient::create();
    if (!http) return http.error();

    auto key = load_stored_key(config.data_dir);

    auto db = open_conversation_database(config.data_dir / "conversations.db");
    if (!db) return db.error();

    auto state = std::make_shared<AppState>();
    state->config = std::move(config);
    state->http = std::move(http).value();
    state->api_key.set(std::move(key));
    state->db = std::move(db).value();
    return state;
}

}  // namespace corvane
