#pragma once

#include "../error.hpp"

#include <memory>

namespace corvane {

// The process's one HTTP client: libcurl initialised once, with a share
// handle so that connections, DNS answers and TLS sessions are reused by
// every request. Safe to use from many tasks at once.
class HttpClient {
public:
    static Result<std::shared_ptr<HttpClient>> create();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void* share_handle() const { return share_; }

private:
    HttpClient() = default;
    void* share_ = nullptr;  // CURLSH*, kept opaque so curl.h stays out of headers
};

}  // namespace corvane
