#pragma once
// core/commands/: the command table, the dispatcher, argument helpers, and one
// <area>_commands.cpp per area.

#include "state/app_state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "host/shell.hpp"

#include <chrono>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

// A failure that the shell answers as plain text, not as a CoreError object:
// unknown commands, calls without permission and argument decoding failures.
struct PlainFailure {
    std::string text;
    bool operator==(const PlainFailure&) const = default;
};

// A success value already written as JSON text. Large answers (a tree of
// ten thousand files) are written straight to text instead of being built
// as a JSON value and then written out, which costs several times more.
struct JsonText {
    std::string text;
};

// The answer to one call: the success value (as a JSON value or as its
// text), a CoreError, or plain text.
using CommandReply = std::variant<Json, CoreError, PlainFailure, JsonText>;

// The JSON form of a command's value: its `to_json()`, a list of values
// that have one, or the value itself.
// A value handed over (an rvalue, as from to_reply) gives its parts to the
// JSON where its type can, so a large answer is not copied on the way.
template <typename T>
Json reply_json(T&& value) {
    constexpr bool handed_over = std::is_rvalue_reference_v<T&&>;
    if constexpr (requires { std::forward<T>(value).to_json(); }) {
        return std::forward<T>(value).to_json();
    } else if constexpr (requires { value.begin()->to_json(); }) {
        Json list = Json::array();
        list.get_ref<Json::array_t&>().reserve(value.size());
        for (auto&& item : value) {
            if constexpr (handed_over)
                list.push_back(std::move(item).to_json());
            else
                list.push_back(item.to_json());
        }
        return list;
    } else {
        return Json(std::forward<T>(value));
    }
}

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

// The answer for a service's result or plain value, so that a handler ends
// in one line whatever the service returns.
template <typename T>
CommandReply to_reply(Result<T> r) {
    if (!r) return r.error();
    if constexpr (std::is_same_v<T, Unit>)
        return Json(nullptr);
    else
        return reply_json(std::move(*r));
}
inline CommandReply to_reply(Result<void> r) {
    if (!r) return r.error();
    return Json(nullptr);
}
template <typename T>
    requires(!IsResult<T>::value)
CommandReply to_reply(const T& value) {
    return reply_json(value);
}

// An argument read from the call, or the plain-text failure that ends it.
template <typename T>
class Arg {
public:
    Arg(T v) : v_(std::move(v)) {}
    Arg(PlainFailure f) : f_(std::move(f)) {}
    explicit operator bool() const { return v_.has_value(); }
    T& operator*() { return *v_; }
    T* operator->() { return &*v_; }
    const PlainFailure& failure() const { return *f_; }

private:
    std::optional<T> v_;
    std::optional<PlainFailure> f_;
};

// Reads the camelCase members of a call's argument object, producing the
// "invalid args `{name}` for command `{command}`: {reason}" texts.
class Args {
public:
    Args(std::string command, Json args) : command_(std::move(command)), args_(std::move(args)) {}

    Arg<std::string> string(std::string_view name) const;
    Arg<std::optional<std::string>> optional_string(std::string_view name) const;
    Arg<uint64_t> unsigned_int(std::string_view name) const;
    Arg<std::optional<uint64_t>> optional_unsigned_int(std::string_view name) const;
    // Any JSON value; null counts as given for `any`, as absent for `optional_any`.
    Arg<Json> any(std::string_view name) const;
    Arg<std::optional<Json>> optional_any(std::string_view name) const;

    // Several required strings at once, in order; the first that fails ends
    // the call: `auto a = args.strings("projectId", "path"); auto& [id, path] = *a;`
    template <typename... Names>
    Arg<std::array<std::string, sizeof...(Names)>> strings(Names... names) const {
        std::array<std::string, sizeof...(Names)> values;
        std::optional<PlainFailure> failed;
        size_t i = 0;
        auto read = [&](std::string_view name) {
            if (failed) return;
            auto value = string(name);
            if (value) values[i++] = std::move(*value);
            else failed = value.failure();
        };
        (read(names), ...);
        if (failed) return *failed;
        return values;
    }
    // Custom decoding: `decode` returns the value or the reason text.
    template <typename T>
    Arg<T> decode(std::string_view name, const std::function<std::variant<T, std::string>(const Json&)>& decode) const {
        const Json* v = member(name);
        if (!v) return missing(name);
        auto r = decode(*v);
        if (auto* reason = std::get_if<std::string>(&r)) return invalid(name, *reason);
        return std::get<T>(std::move(r));
    }

    // An optional member with custom decoding: absent and null both give
    // nothing.
    template <typename T>
    Arg<std::optional<T>> optional_decode(std::string_view name,
                                          const std::function<std::variant<T, std::string>(const Json&)>& decode) const {
        auto given = optional_any(name);
        if (!given) return given.failure();
        if (!given->has_value()) return std::optional<T>();
        auto r = decode(**given);
        if (auto* reason = std::get_if<std::string>(&r)) return invalid(name, *reason);
        return std::optional<T>(std::get<T>(std::move(r)));
    }

    PlainFailure missing(std::string_view name) const;
    PlainFailure invalid(std::string_view name, std::string_view reason) const;
    const std::string& command() const { return command_; }

private:
    const Json* member(std::string_view name) const;
    std::string command_;
    Json args_;
};

struct CommandContext {
    std::shared_ptr<AppState> state;
    Shell& shell;
};

using CommandHandler = std::function<boost::asio::awaitable<CommandReply>(CommandContext, Args)>;

// The command table: names in registration order, matched exactly.
class CommandTable {
public:
    void add(std::string name, CommandHandler handler);
    const CommandHandler* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::vector<std::pair<std::string, CommandHandler>> commands_;
};

// Registers every command that is built, in the table's order.
CommandTable build_command_table();

// Serves calls: looks the name up and runs the command as a task on the
// worker pool, reporting the answer through `done` on a worker thread.
class Dispatcher {
public:
    Dispatcher(std::shared_ptr<AppState> state, Shell& shell, CommandTable table, size_t threads);
    ~Dispatcher();

    void dispatch(std::string name, Json args, std::function<void(CommandReply)> done);
    boost::asio::thread_pool& pool() { return pool_; }
    // Waits until every dispatched call has answered.
    void drain();
    // Waits as drain does, for at most `limit`; false when calls are still running.
    bool drain_for(std::chrono::milliseconds limit);

private:
    std::shared_ptr<AppState> state_;
    Shell& shell_;
    CommandTable table_;
    boost::asio::thread_pool pool_;
    std::atomic<int64_t> in_flight_{0};
};

// The plain-text failure for a name that is not in the table.
PlainFailure unknown_command(std::string_view name);

// The reply's value or error as a JSON value.
Json reply_to_json(CommandReply&& reply, bool& ok);
// The reply's value or error as compact JSON text, for a JSON-lines or
// bridge answer; text that is not valid UTF-8 is replaced, not refused.
std::string reply_to_text(CommandReply&& reply, bool& ok);

}  // namespace corvane
