#pragma once

#include "base/error.hpp"
#include "http/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AppState;
struct Config;

// The arguments of `http_request`, decoded by the command table.
struct HttpRelayRequest {
    std::string url;
    std::optional<std::string> method;  // absent means "GET"
    HttpHeaders headers;                // in the order the caller's object lists them
    std::optional<std::string> body;    // absent means no body; "" is an empty body
    std::optional<uint64_t> timeout_ms; // absent means 60000
};

// The result: any status is a normal answer, 4xx and 5xx included.
struct HttpRelayResponse {
    uint16_t status = 0;
    bool ok = false;
    std::string body;
    Json headers = Json::object();  // lower-case names, one value each

    Json to_json() const;
};

// The largest answer body the relay hands back; a longer one fails with
// "The response could not be read: the body is larger than the limit of 64 MB".
inline constexpr std::size_t kMaxRelayedBodyBytes = 64 * 1024 * 1024;

// Relays one request: checks the method, URL and scheme, caps the time limit,
// attaches the service key (a copy the caller took, so that a key change
// during a slow request does not affect it) only for the two configured
// services' origins, and returns whatever came back.
boost::asio::awaitable<Result<HttpRelayResponse>> relay_http_request(std::shared_ptr<AppState> state,
                                                                     HttpRelayRequest request,
                                                                     std::optional<std::string> service_key);

// The pieces of the relay, each with its own rule.

// True for an HTTP method token: one or more token characters.
bool is_http_method_token(std::string_view method);

// The origins that may receive the key: those of the business-search base URL
// and the AI endpoint URL, in that order; a URL that does not parse is left out.
std::vector<std::string> key_origins(const Config& config);

// The total deadline: the caller's limit capped at 600000 ms, else 60000 ms.
std::chrono::milliseconds relay_time_limit(std::optional<uint64_t> timeout_ms);

// The response header object: names in lower case, a later header replacing
// an earlier one of the same name, and values with a byte outside visible
// ASCII (tab aside) left out.
Json response_header_object(const HttpHeaders& headers);

}  // namespace corvane
