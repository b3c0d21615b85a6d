// Addresses and header names come from the page and from the services: the
// URL parser and the token checks take any text, and a parsed address keeps
// the origin it was checked for.
#include "http/client.hpp"
#include "http/relay.hpp"
#include "http/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = corvane::parse_web_url(text);
    if (auto* url = std::get_if<corvane::WebUrl>(&parsed)) {
        const std::string origin = url->origin();
        // The address sent on names the same origin: parsing it again agrees.
        auto again = corvane::parse_web_url(url->href);
        auto* second = std::get_if<corvane::WebUrl>(&again);
        if (second == nullptr || second->origin() != origin) __builtin_trap();
    }
    (void)corvane::is_http_method_token(text);
    (void)corvane::is_http_token(text);
    return 0;
}
