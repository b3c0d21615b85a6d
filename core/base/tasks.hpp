#pragma once
// Background tasks that nobody awaits. Every such task is started through
// `spawn_detached`, so a failure inside one is logged with what the task was
// instead of vanishing.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// The text of an exception, escaped for one log line: control characters and
// bytes that are not UTF-8 are written as \xNN, so a message from anywhere
// cannot forge or break a log line.
std::string describe_exception(const std::exception_ptr& failure);

// Logs an exception that was stopped from going further, as
// "{context}: {escaped message}".
void log_caught_exception(std::string_view context, const std::exception_ptr& failure);

// Runs `body` and answers what it returns; an exception is logged with
// `context` and answered with `fallback`. For code that C calls back (GLib
// signal handlers, curl callbacks), through which no C++ exception may
// unwind.
template <typename R, typename F>
R catch_all(std::string_view context, R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        log_caught_exception(context, std::current_exception());
        return fallback;
    }
}
template <typename F>
void catch_all(std::string_view context, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        log_caught_exception(context, std::current_exception());
    }
}

// Runs `task` on `executor` without waiting for it; an exception that escapes
// it is logged as "background task failed (what): message".
template <typename Executor, typename T>
void spawn_detached(const Executor& executor, boost::asio::awaitable<T> task, std::string what) {
    boost::asio::co_spawn(executor, std::move(task), [what = std::move(what)](std::exception_ptr failure, auto&&...) {
        if (failure) log_caught_exception("background task failed (" + what + ")", failure);
    });
}

}  // namespace corvane
