/*
 * Looks up libcurl's functions by name in a library opened at run time, gathers them in one table
 * and initialises libcurl's global state before the table is handed out. api() is the way in: its
 * first call runs load(), and the outcome, table or error, is kept for the life of the process, so
 * a failed load is not tried again.
 */
#include "http/curl_api.hpp"

#include "platform/library.hpp"

#include <string>

namespace corvane::curl {

namespace {

// Fills one entry; the first symbol the library lacks (a libcurl older than
// the one the package depends on) is kept in `missing`.
template <typename Fn>
void bind(void* library, const char* name, Fn& slot, std::string& missing) {
    // The cast takes its type from the slot, so the compiler cannot tell whether the name and the
    // slot belong together; each pair in load() has to match by hand.
    slot = reinterpret_cast<Fn>(platform::library_symbol(library, name));
    if (!slot && missing.empty()) missing = name;
}

Result<const Api*> load() {
    auto library = platform::open_library(platform::kCurlLibrary);
    if (!library) return library.error();
    void* lib = library.value();
    // Static because the caller receives a pointer to this table, which must stay valid after
    // load() returns.
    static Api api{};
    std::string missing;
    bind(lib, "curl_global_init", api.global_init, missing);
    bind(lib, "curl_easy_init", api.easy_init, missing);
    bind(lib, "curl_easy_setopt", api.easy_setopt, missing);
    bind(lib, "curl_easy_getinfo", api.easy_getinfo, missing);
    bind(lib, "curl_easy_cleanup", api.easy_cleanup, missing);
    bind(lib, "curl_easy_strerror", api.easy_strerror, missing);
    bind(lib, "curl_multi_init", api.multi_init, missing);
    bind(lib, "curl_multi_add_handle", api.multi_add_handle, missing);
    bind(lib, "curl_multi_remove_handle", api.multi_remove_handle, missing);
    bind(lib, "curl_multi_perform", api.multi_perform, missing);
    bind(lib, "curl_multi_info_read", api.multi_info_read, missing);
    bind(lib, "curl_multi_poll", api.multi_poll, missing);
    bind(lib, "curl_multi_wakeup", api.multi_wakeup, missing);
    bind(lib, "curl_multi_strerror", api.multi_strerror, missing);
    bind(lib, "curl_multi_cleanup", api.multi_cleanup, missing);
    bind(lib, "curl_share_init", api.share_init, missing);
    bind(lib, "curl_share_setopt", api.share_setopt, missing);
    bind(lib, "curl_share_cleanup", api.share_cleanup, missing);
    bind(lib, "curl_slist_append", api.slist_append, missing);
    bind(lib, "curl_slist_free_all", api.slist_free_all, missing);
    // This check comes before the first call through the table, since an entry that was not found
    // is a null pointer.
    if (!missing.empty())
        return CoreError::unknown(std::string(platform::kCurlLibrary) + " is too old: it has no " + missing + ".");
    if (CURLcode init = api.global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK)
        return CoreError::network(std::string("libcurl could not be initialised: ") + api.easy_strerror(init));
    return &api;
}

}  // namespace

Result<const Api*> api() {
    // A function-local static is initialised once, by the first caller, while
    // any other caller waits.
    static const Result<const Api*> loaded = load();
    return loaded;
}

}  // namespace corvane::curl
