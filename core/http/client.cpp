#include "http/client.hpp"

#include "base/tasks.hpp"
#include "base/text.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/curl_api.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The loaded libcurl. Set once by the first request, before any handle
// exists: every function below that calls it runs after that.
const curl::Api* g_curl = nullptr;

// A share handle needs one lock per kind of shared data.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void*) { g_share_locks.at(data).lock(); }
void unlock_share(CURL*, curl_lock_data data, void*) { g_share_locks.at(data).unlock(); }

constexpr long kMaxRedirects = 10;
constexpr const char* kUserAgent = "Corvane/" CORVANE_VERSION;

// A one-shot completion, called on the client thread. The implementation
// posts the outcome to the awaiting coroutine's own executor.
struct Completion {
    virtual ~Completion() = default;
    virtual void complete(HttpOutcome outcome) = 0;
};

template <typename Handler>
class ResumeOnExecutor final : public Completion {
public:
    explicit ResumeOnExecutor(Handler handler)
        : handler_(std::move(handler)), work_(asio::make_work_guard(asio::get_associated_executor(handler_))) {}

    void complete(HttpOutcome outcome) override {
        // The work guard keeps the caller's pool from finishing while the
        // exchange runs; the posted handler carries that on until it runs.
        auto executor = work_.get_executor();
        asio::post(executor, [h = std::move(handler_), o = std::move(outcome)]() mutable { std::move(h)(std::move(o)); });
        work_.reset();
    }

private:
    Handler handler_;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};


// A field value may hold visible ASCII, spaces, tabs and bytes from 0x80 up;
// a control character (a line break above all) would let the value change
// the request itself, so it is refused.
bool is_valid_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// A header name for a message: control characters are shown as "?" so the
// message stays on one line.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    return out;
}

// The fault of the first header the HTTP protocol cannot carry. The value is
// never quoted: it may be a credential.
std::optional<std::string> header_fault(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!is_http_token(name)) return "invalid HTTP header name \u201C" + printable(name) + "\u201D";
        if (!is_valid_value(value)) return "invalid value for the HTTP header \u201C" + name + "\u201D";
    }
    return std::nullopt;
}

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

bool has_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

HttpOutcome failure(HttpFailureStage stage, std::string description) {
    return HttpClientFailure{stage, one_line(std::move(description))};
}

}  // namespace

// One exchange in flight. Created on the caller's thread, then owned by the
// client thread from `start` until it completes.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    HttpClientRequest request;
    std::unique_ptr<Completion> completion;
    char error[CURL_ERROR_SIZE] = {};

    // The head being received. Heads of informational answers and of
    // redirects that curl follows come before the final one.
    bool in_head = false;
    unsigned head_status = 0;
    bool head_has_location = false;
    HttpHeaders head_lines;
    // The last completed head, and whether it was the final response's: a
    // failure after that point is a failure to read the body.
    HttpHeaders last_head;
    bool final_head = false;
    std::string body;
    // Set when the body passed the request's limit; the transfer was stopped.
    bool body_too_large = false;

    ~Transfer() {
        if (easy) g_curl->easy_cleanup(easy);
        g_curl->slist_free_all(header_list);
    }

    void finish(HttpOutcome outcome) {
        if (completion) completion->complete(std::move(outcome));
        completion.reset();
    }
};

namespace {

size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpClient::Transfer*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        t.in_head = true;
        t.final_head = false;
        t.head_status = 0;
        t.head_has_location = false;
        t.head_lines.clear();
        // A redirect's body is not the answer; the next response replaces it.
        t.body.clear();
        size_t pos = line.find(' ');
        if (pos != std::string_view::npos)
            for (++pos; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos)
                t.head_status = t.head_status * 10 + static_cast<unsigned>(line[pos] - '0');
        return length;
    }
    if (!t.in_head) return length;  // trailers after a body are not headers
    if (line.empty()) {
        t.in_head = false;
        const bool followed_redirect =
            t.head_status >= 300 && t.head_status < 400 && t.head_status != 304 && t.head_has_location;
        t.final_head = t.head_status >= 200 && !followed_redirect;
        t.last_head = std::move(t.head_lines);
        t.head_lines.clear();
        return length;
    }
    if (line.front() == ' ' || line.front() == '\t') return length;  // obsolete line folding is dropped
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (iequals(name, "location")) t.head_has_location = true;
    t.head_lines.emplace_back(std::string(name), std::string(value));
    return length;
}

size_t read_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpClient::Transfer*>(user);
    const size_t length = size * count;
    const size_t limit = t.request.max_body_bytes;
    if (limit != 0 && length > limit - std::min(limit, t.body.size())) {
        // Taking fewer bytes than offered makes curl end the transfer here.
        t.body_too_large = true;
        t.body.clear();
        return 0;
    }
    t.body.append(data, length);
    return length;
}

// Curl calls these from C, where no C++ exception may unwind. A failure
// (memory running out while a body grows) ends the transfer: a count other
// than the one given is curl's signal to abort with a write error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    return catch_all("reading an HTTP response header", size_t(0), [&] { return read_header(data, size, count, user); });
}
size_t on_body(char* data, size_t size, size_t count, void* user) {
    return catch_all("reading an HTTP response body", size_t(0), [&] { return read_body(data, size, count, user); });
}

// Prepares the easy handle; a fault here ends the exchange before sending.
std::optional<std::string> configure(HttpClient::Transfer& t, CURLSH* share) {
    t.easy = g_curl->easy_init();
    if (!t.easy) return std::string("out of memory");
    CURL* e = t.easy;
    const auto& r = t.request;
    g_curl->easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    g_curl->easy_setopt(e, CURLOPT_URL, r.url.c_str());
    g_curl->easy_setopt(e, CURLOPT_SHARE, share);
    g_curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    g_curl->easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    g_curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl->easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Only web addresses, for the request and every redirect: a redirect to
    // file: or ftp: must not make the client read local files or leave HTTP.
    g_curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A proxy's own CONNECT answer is not part of the response.
    g_curl->easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    g_curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    g_curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    g_curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
    g_curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    g_curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);

    const bool has_body = r.body.has_value();
    if (r.method == "HEAD") {
        // A HEAD answer has no body; without this curl would wait for one.
        g_curl->easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !has_body) {
        g_curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        if (has_body) {
            g_curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
            g_curl->easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
        }
        // POST with a body is curl's own method, which keeps the usual
        // redirect rules (a 303 turns it into GET); every other method is sent
        // as written.
        if (!(r.method == "POST" && has_body)) g_curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    auto append = [&](const std::string& line) -> bool {
        curl_slist* next = g_curl->slist_append(t.header_list, line.c_str());
        if (!next) return false;
        t.header_list = next;
        return true;
    };
    for (const auto& [name, value] : r.headers)
        // "Name;" is curl's way to send a header with an empty value; "Name:"
        // would remove the header instead.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) return std::string("out of memory");
    if (has_body) {
        // curl would add a form content type and "Expect: 100-continue" to a
        // body; the caller's headers are the only ones the request carries.
        if (!has_header(r.headers, "content-type") && !append("Content-Type:")) return std::string("out of memory");
        if (!has_header(r.headers, "expect") && !append("Expect:")) return std::string("out of memory");
    }
    g_curl->easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    return std::nullopt;
}

HttpOutcome outcome_of(HttpClient::Transfer& t, CURLcode code) {
    if (code == CURLE_OK) {
        long status = 0;
        g_curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        return HttpClientResponse{static_cast<unsigned>(status), std::move(t.last_head), std::move(t.body)};
    }
    if (t.body_too_large) {
        const size_t limit = t.request.max_body_bytes;
        const std::string size = limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                                             : std::to_string(limit) + " bytes";
        return failure(HttpFailureStage::ReadingBody, "the body is larger than the limit of " + size);
    }
    std::string description = t.error[0] ? std::string(t.error) : std::string(g_curl->easy_strerror(code));
    // Too many redirects ends on a redirect head: no final answer arrived.
    const bool reading_body = t.final_head && code != CURLE_TOO_MANY_REDIRECTS;
    return failure(reading_body ? HttpFailureStage::ReadingBody : HttpFailureStage::BeforeResponse,
                   std::move(description));
}

}  // namespace

HttpClient::HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create() { return std::shared_ptr<HttpClient>(new HttpClient()); }

std::optional<std::string> HttpClient::ensure_started() {
    std::call_once(started_, [this] {
        auto api = curl::api();
        if (!api) {
            start_error_ = "the HTTP client could not be started: " + api.error().message();
            return;
        }
        g_curl = api.value();
        CURLSH* share = g_curl->share_init();
        CURLM* multi = share ? g_curl->multi_init() : nullptr;
        if (!multi) {
            if (share) g_curl->share_cleanup(share);
            start_error_ = "the HTTP client could not be started: out of memory";
            return;
        }
        g_curl->share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
        g_curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
        // Connections are pooled by the multi handle, which only the client
        // thread touches; curl does not support sharing a connection cache
        // between threads, so the share handle holds DNS and TLS sessions only.
        g_curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        g_curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        share_ = share;
        multi_ = multi;
        thread_ = std::thread([this] { run(); });
    });
    return start_error_;
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (multi_) g_curl->multi_wakeup(static_cast<CURLM*>(multi_));
    if (thread_.joinable()) thread_.join();
    if (multi_) g_curl->multi_cleanup(static_cast<CURLM*>(multi_));
    if (share_) g_curl->share_cleanup(static_cast<CURLSH*>(share_));
}

asio::awaitable<HttpOutcome> HttpClient::send(HttpClientRequest request) {
    // Not a coroutine itself: the request is moved straight into the
    // initiation, so a caller may pass a braced temporary (g++ 12 destroys
    // such an argument of a coroutine twice).
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpOutcome)>(
        [this](auto handler, HttpClientRequest r) {
            std::unique_ptr<Completion> completion =
                std::make_unique<ResumeOnExecutor<decltype(handler)>>(std::move(handler));
            // A header the protocol cannot carry fails the exchange as a send
            // failure, before anything goes out.
            if (auto fault = header_fault(r.headers)) {
                completion->complete(failure(HttpFailureStage::BeforeResponse, *fault));
                return;
            }
            if (auto fault = ensure_started()) {
                completion->complete(failure(HttpFailureStage::BeforeResponse, *fault));
                return;
            }
            // A zero deadline has passed before anything is sent; curl would
            // read zero as "no limit at all".
            if (r.timeout.count() <= 0) {
                completion->complete(
                    failure(HttpFailureStage::BeforeResponse, g_curl->easy_strerror(CURLE_OPERATION_TIMEDOUT)));
                return;
            }
            auto transfer = std::make_unique<Transfer>();
            transfer->request = std::move(r);
            transfer->completion = std::move(completion);
            if (auto fault = configure(*transfer, static_cast<CURLSH*>(share_))) {
                transfer->finish(failure(HttpFailureStage::BeforeResponse, *fault));
                return;
            }
            start(std::move(transfer));
        },
        asio::use_awaitable, std::move(request));
}

void HttpClient::start(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            pending_.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) {
        transfer->finish(failure(HttpFailureStage::BeforeResponse, "the HTTP client has shut down"));
        return;
    }
    g_curl->multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpClient::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    while (true) {
        std::vector<std::unique_ptr<Transfer>> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
            incoming.swap(pending_);
        }
        if (stopping) {
            // The client is going away with the process; every waiter is
            // answered so that no command hangs.
            for (auto& t : incoming) t->finish(failure(HttpFailureStage::BeforeResponse, "the HTTP client has shut down"));
            for (auto& [easy, t] : active) {
                g_curl->multi_remove_handle(multi, easy);
                t->finish(failure(HttpFailureStage::BeforeResponse, "the HTTP client has shut down"));
            }
            return;
        }
        for (auto& t : incoming) {
            CURLMcode rc = g_curl->multi_add_handle(multi, t->easy);
            if (rc != CURLM_OK) {
                t->finish(failure(HttpFailureStage::BeforeResponse, g_curl->multi_strerror(rc)));
                continue;
            }
            CURL* easy = t->easy;
            active.emplace(easy, std::move(t));
        }

        int running = 0;
        g_curl->multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = g_curl->multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            auto it = active.find(easy);
            if (it == active.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            active.erase(it);
            g_curl->multi_remove_handle(multi, easy);
            t->finish(outcome_of(*t, code));
        }
        // Sleeps until a socket is ready, curl's next timer is due, or a new
        // request (or the end) wakes the loop. With nothing in flight there is
        // nothing to look after, so the thread sleeps until woken: a wake-up
        // every second cost the idle application about 2 ms of CPU a second.
        constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;
        g_curl->multi_poll(multi, nullptr, 0, active.empty() ? kIdleWaitMs : 1000, nullptr);
    }
}

bool is_http_token(std::string_view text) {
    auto is_token_char = [](unsigned char c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
        switch (c) {
            case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
            case '^': case '_': case '`': case '|': case '~': return true;
            default: return false;
        }
    };
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) { return is_token_char(c); });
}

}  // namespace corvane
