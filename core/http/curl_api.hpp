#pragma once

// The libcurl functions the HTTP client calls, looked up when the first
// request is sent rather than linked: libcurl brings sixteen libraries
// (OpenSSL, GnuTLS, LDAP, SASL, RTMP, SSH2 among them) whose loading and
// relocation cost every start of the window some 20 ms before its first line
// of code, and most starts send no request for a while. Only the client
// includes this header.
#include "base/error.hpp"

#include <curl/curl.h>

namespace corvane::curl {

struct Api {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads libcurl and its global state once (thread-safe); every later call
// returns the same table, or the same reason it could not be loaded.
Result<const Api*> api();

}  // namespace corvane::curl
