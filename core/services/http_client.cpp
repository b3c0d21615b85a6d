/*
 * Initialises libcurl once and gives each client its own share handle, whose locks are one set of
 * mutexes common to the process.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace corvane {

namespace {
// A share handle needs one lock per kind of shared data.
std::array<std::mutex, CURL_LOCK_DATA_LAST> g_share_locks;

// The access mode is ignored, so readers also exclude one another.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void*) { g_share_locks.at(data).lock(); }
void unlock_share(CURL*, curl_lock_data data, void*) { g_share_locks.at(data).unlock(); }
}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create() {
    // The static runs this once even when threads race here; a failure is kept and answered to
    // later calls.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        return CoreError::network(std::string("The HTTP client could not be created: ") + curl_easy_strerror(init));
    CURLSH* share = curl_share_init();
    if (!share) return CoreError::network("The HTTP client could not be created: out of memory.");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    // make_shared could not reach the private constructor.
    std::shared_ptr<HttpClient> client(new HttpClient());
    client->share_ = share;
    return client;
}

HttpClient::~HttpClient() {
    // libcurl refuses to free a share still in use, so attached easy handles must go first.
    if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

}  // namespace corvane
