#pragma once
// core/base/: what every layer uses. Errors, logging, text rules, time, JSON
// decoding, whole-file reads and background tasks.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {

using Json = nlohmann::ordered_json;

// The eight kinds, in the order the wire format enumerates them. The order is
// part of the contract because the diagnostic names are derived from it.
enum class ErrorKind { Validation, NotFound, Filesystem, Process, Network, Api, Auth, Unknown };

std::string_view kind_string(ErrorKind kind);
std::string_view kind_name(ErrorKind kind);

// Every failure the core reports: a kind that tells the UI how to present it
// and one complete English sentence written for the user.
class CoreError {
public:
    CoreError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    static CoreError validation(std::string m) { return {ErrorKind::Validation, std::move(m)}; }
    static CoreError not_found(std::string m) { return {ErrorKind::NotFound, std::move(m)}; }
    static CoreError filesystem(std::string m) { return {ErrorKind::Filesystem, std::move(m)}; }
    static CoreError process(std::string m) { return {ErrorKind::Process, std::move(m)}; }
    static CoreError network(std::string m) { return {ErrorKind::Network, std::move(m)}; }
    static CoreError api(std::string m) { return {ErrorKind::Api, std::move(m)}; }
    static CoreError auth(std::string m) { return {ErrorKind::Auth, std::move(m)}; }
    static CoreError unknown(std::string m) { return {ErrorKind::Unknown, std::move(m)}; }

    ErrorKind kind() const { return kind_; }
    std::string_view kind_str() const { return kind_string(kind_); }
    const std::string& message() const { return message_; }

    // The text form is the message alone; log lines and wrapping errors use it.
    const std::string& text() const { return message_; }
    // Name("message"), used for logs and the start-up failure.
    std::string diagnostic() const;
    // Exactly {"kind", "message"}, in that order, nothing else.
    Json to_json() const;

    bool operator==(const CoreError&) const = default;

private:
    ErrorKind kind_;
    std::string message_;
};

// A value or the CoreError that prevented it. Expected failures travel as
// values; exceptions are reserved for programming errors.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const CoreError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, CoreError> v_;
};

struct Unit {
    bool operator==(const Unit&) const = default;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CoreError error) : e_(std::move(error)) {}
    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const CoreError& error() const { return *e_; }

private:
    std::optional<CoreError> e_;
};

}  // namespace corvane
