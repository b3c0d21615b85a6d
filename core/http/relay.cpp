/*
 * Carries one HTTP request from a command to the shared client and turns the outcome into a
 * JSON-ready result or an error. The method, URL and scheme are checked before anything is sent,
 * so a refused request causes no network traffic. The service key is then added if the target's
 * origin matches a configured one, and the coroutine suspends in the client until the exchange
 * ends. Failures become network errors, while a response of any status has its body decoded to
 * text and its headers filtered.
 */
#include "http/relay.hpp"

#include "state/app_state.hpp"
#include "base/text.hpp"
#include "http/body_text.hpp"
#include "http/url.hpp"

#include <algorithm>

namespace corvane {

namespace {

constexpr uint64_t kDefaultTimeoutMs = 60000;
constexpr uint64_t kMaxTimeoutMs = 600000;

bool is_visible_ascii_or_tab(std::string_view s) {
    // An empty value passes, so a header sent without a value is kept; DEL (0x7F) and all bytes
    // above it are refused.
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c > 0x7E) return false;
    return true;
}

bool has_authorization(const HttpHeaders& headers) {
    // Header names are case-insensitive in HTTP, so "AUTHORIZATION" from the caller counts as
    // well.
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto& h) { return ascii_lower(h.first) == "authorization"; });
}

// The value of the last Content-Type line of the response, which names the
// body's charset.
std::optional<std::string_view> content_type(const HttpHeaders& headers) {
    // The view points into the caller's header list, which must outlive the result.
    std::optional<std::string_view> found;
    for (const auto& [name, value] : headers)
        if (ascii_lower(name) == "content-type") found = value;
    return found;
}

}  // namespace

Json HttpRelayResponse::to_json() const {
    Json j = Json::object();
    j["status"] = status;
    j["ok"] = ok;
    j["body"] = body;
    j["headers"] = headers;
    return j;
}

bool is_http_method_token(std::string_view method) {
    return is_http_token(method);
}

std::vector<std::string> key_origins(const Config& config) {
    std::vector<std::string> origins;
    for (const std::string* configured : {&config.maps_url, &config.ai_url}) {
        auto parsed = parse_web_url(*configured);
        if (auto* url = std::get_if<WebUrl>(&parsed)) origins.push_back(url->origin());
    }
    return origins;
}

std::chrono::milliseconds relay_time_limit(std::optional<uint64_t> timeout_ms) {
    // A limit of 900000 becomes 600000, and an explicit 0 stays 0 instead of selecting the
    // default.
    return std::chrono::milliseconds(timeout_ms ? std::min(*timeout_ms, kMaxTimeoutMs) : kDefaultTimeoutMs);
}

Json response_header_object(const HttpHeaders& headers) {
    Json out = Json::object();
    for (const auto& [name, value] : headers) {
        // Skipping happens before the assignment below, so a refused later value leaves an earlier
        // one of the same name in place.
        if (!is_visible_ascii_or_tab(value)) continue;
        // A name is text in the result too: one that is not a plain token
        // (a stray byte from a broken server) cannot be written as JSON text
        // safely and names no real header, so it is left out as well.
        if (!is_http_method_token(name)) continue;
        out[ascii_lower(name)] = value;
    }
    return out;
}

boost::asio::awaitable<Result<HttpRelayResponse>> relay_http_request(std::shared_ptr<AppState> state,
                                                                     HttpRelayRequest request,
                                                                     std::optional<std::string> service_key) {
    const std::optional<std::string> key = std::move(service_key);
    // Worked out before the coroutine first suspends, so the key decision rests on the settings as
    // they were when the request began.
    const std::vector<std::string> origins = key_origins(state->config);

    const std::string method = request.method.value_or("GET");
    if (!is_http_method_token(method))
        co_return CoreError::validation("\u201C" + method + "\u201D is not a valid HTTP method.");

    auto parsed = parse_web_url(request.url);
    if (auto* reason = std::get_if<std::string>(&parsed)) co_return CoreError::validation("The URL is not valid: " + *reason);
    // This refers into `parsed`, which therefore has to stay alive and unchanged while `url` is
    // used.
    const WebUrl& url = std::get<WebUrl>(parsed);
    // The parser also accepts other schemes, such as ftp, so this is where they are refused. It
    // has already lowered the scheme's case, so a plain comparison is enough.
    if (url.scheme != "http" && url.scheme != "https")
        co_return CoreError::validation("Only http and https URLs can be requested.");

    HttpClientRequest outgoing;
    outgoing.method = method;
    // The normalised URL is sent, not the caller's text, so the client is given the same host and
    // port that the origin check below compares.
    outgoing.url = url.href;
    outgoing.headers = std::move(request.headers);
    outgoing.body = std::move(request.body);
    outgoing.timeout = relay_time_limit(request.timeout_ms);
    outgoing.max_body_bytes = kMaxRelayedBodyBytes;
    // The key goes only to the two services' origins, and never replaces a
    // credential that the caller chose itself.
    if (!has_authorization(outgoing.headers) && key && !key->empty() &&
        std::find(origins.begin(), origins.end(), url.origin()) != origins.end())
        outgoing.headers.emplace_back("Authorization", "Bearer " + *key);

    HttpOutcome outcome = co_await state->http->send(std::move(outgoing));
    if (auto* failed = std::get_if<HttpClientFailure>(&outcome)) {
        // The stage tells a service that never gave a final response from one whose body broke off
        // or passed the size limit.
        if (failed->stage == HttpFailureStage::ReadingBody)
            co_return CoreError::network("The response could not be read: " + failed->description);
        co_return CoreError::network("The service could not be reached: " + failed->description);
    }
    auto& response = std::get<HttpClientResponse>(outcome);
    HttpRelayResponse result;
    result.status = static_cast<uint16_t>(response.status);
    // A 404 or 500 only clears `ok`; it still returns as a result, not as an error.
    result.ok = response.status >= 200 && response.status <= 299;
    // The charset comes from the headers as received, because the filtered object built next may
    // lack a Content-Type value.
    result.body = decode_body_text(response.body, content_type(response.headers));
    result.headers = response_header_object(response.headers);
    co_return result;
}

}  // namespace corvane
