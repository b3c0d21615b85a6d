#include "app/app_state.hpp"

#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "service_key/api_key.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

struct TemplateReadiness::Waiter {
    explicit Waiter(asio::any_io_executor ex) : timer(std::move(ex)) {}
    asio::steady_timer timer;
};

void TemplateReadiness::settle(std::optional<std::filesystem::path> path) {
    std::vector<std::weak_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (settled_) return;  // it settles exactly once
        path_ = std::move(path);
        settled_ = true;
        waiters.swap(waiters_);
    }
    for (auto& w : waiters)
        if (auto waiter = w.lock()) asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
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
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiter->timer.expires_after(limit);
    {
        std::lock_guard lock(mutex_);
        if (settled_) co_return true;
        waiters_.push_back(waiter);
    }
    boost::system::error_code ec;
    co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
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

    auto history = open_history_at_start(config.data_dir / "conversations.db");
    if (!history) return history.error();

    auto state = std::make_shared<AppState>();
    state->config = std::move(config);
    state->http = std::move(http).value();
    state->api_key.set(std::move(key));
    state->db = std::move(history->db);
    state->history_notice = std::move(history->notice);
    return state;
}

}  // namespace corvane
