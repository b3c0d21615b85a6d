#include "commands/handlers.hpp"

#include "http/relay.hpp"
#include "service_key/api_key.hpp"

namespace corvane {

namespace {

// `headers`: an object whose every value is a string. The caller's order is
// kept, because it is the order in which the headers are sent.
std::variant<HttpHeaders, std::string> decode_request_headers(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    HttpHeaders headers;
    headers.reserve(value.size());
    for (const auto& [name, item] : value.items()) {
        if (!item.is_string()) return invalid_type(item, "a string");
        headers.emplace_back(name, item.get<std::string>());
    }
    return headers;
}

}  // namespace

awaitable<CommandReply> http_request_cmd(CommandContext ctx, Args args) {
    auto url = args.string("url");
    if (!url) co_return url.failure();
    auto method = args.optional_string("method");
    if (!method) co_return method.failure();
    auto headers = args.optional_decode<HttpHeaders>("headers", decode_request_headers);
    if (!headers) co_return headers.failure();
    auto body = args.optional_string("body");
    if (!body) co_return body.failure();
    auto timeout_ms = args.optional_unsigned_int("timeoutMs");
    if (!timeout_ms) co_return timeout_ms.failure();

    // A named value: g++ 12 destroys a braced temporary passed to a
    // coroutine twice.
    HttpRelayRequest request{.url = *url,
                             .method = *method,
                             .headers = std::move(*headers).value_or(HttpHeaders{}),
                             .body = *body,
                             .timeout_ms = *timeout_ms};
    // The key is copied out under its lock before any network work.
    std::optional<std::string> key = copy_stored_key(*ctx.state);
    co_return to_reply(co_await relay_http_request(ctx.state, std::move(request), std::move(key)));
}

}  // namespace corvane
