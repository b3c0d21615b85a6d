#include "state/app_state.hpp"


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

}  // namespace corvane
