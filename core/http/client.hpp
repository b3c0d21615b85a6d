#pragma once
// core/http/: the HTTP client, the URL rules, decoding a body as text, and the
// relay behind `http_request`.

#include "base/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// True for a non-empty HTTP token (RFC 9110): the form of a header name and
// of a method.
bool is_http_token(std::string_view text);

// One request as the client sends it. The URL is absolute and already
// checked; headers are sent in order, exactly as given.
struct HttpClientRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;  // sent as given; absent means no body
    // A total deadline for connecting, sending, the head and the whole body.
    std::chrono::milliseconds timeout{60000};
    // The largest body kept. A longer answer stops being read when it passes
    // the limit and ends as a failure while reading the body, so a huge or
    // endless answer cannot exhaust memory. Zero means no limit.
    std::size_t max_body_bytes = 0;
};

// The final response (after redirects): its status, its header lines in the
// order received (names as sent, values without surrounding blanks, bytes
// untouched) and the raw body.
struct HttpClientResponse {
    unsigned status = 0;
    HttpHeaders headers;
    std::string body;
};

// Where a failed exchange stopped: before a final response head arrived
// (lookup, connect, TLS, deadline, redirects, a malformed request), or while
// its body was being read.
enum class HttpFailureStage { BeforeResponse, ReadingBody };

struct HttpClientFailure {
    HttpFailureStage stage = HttpFailureStage::BeforeResponse;
    std::string description;  // the client's one-line description
};

using HttpOutcome = std::variant<HttpClientResponse, HttpClientFailure>;

// The process's one HTTP client (libcurl): user agent "Corvane/0.1.0", the
// default "accept: */*", redirects followed up to 10 in a row, http and https
// only, and no client-wide time limit.
//
// libcurl is loaded, and the thread started, when the first request is sent:
// a start of the application that sends none never pays for either.
//
// Every request runs on one dedicated thread that drives a curl multi handle,
// so a slow exchange occupies no worker thread of the command pool: the
// awaiting command is suspended and resumed on its own executor when the
// exchange ends. The multi handle is the one connection pool of the process;
// DNS answers and TLS sessions are shared through a share handle as well.
// Safe to use from many tasks at once.
class HttpClient {
public:
    static Result<std::shared_ptr<HttpClient>> create();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and resumes the caller, on its own executor, when the
    // exchange has ended. Network faults come back as HttpClientFailure, never
    // as exceptions. A braced request may be passed directly.
    boost::asio::awaitable<HttpOutcome> send(HttpClientRequest request);

    struct Transfer;  // one exchange in flight, owned by the client thread

private:
    HttpClient();
    // Loads libcurl and starts the client thread on the first call; the
    // reason it could not, on that call and every later one.
    std::optional<std::string> ensure_started();
    void start(std::unique_ptr<Transfer> transfer);
    void run();

    std::once_flag started_;
    std::optional<std::string> start_error_;  // written once, under started_
    void* share_ = nullptr;  // CURLSH*, kept opaque so curl.h stays out of headers
    void* multi_ = nullptr;  // CURLM*, touched only by the client thread once started

    std::mutex mutex_;  // guards pending_ and stopping_
    std::vector<std::unique_ptr<Transfer>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace corvane
