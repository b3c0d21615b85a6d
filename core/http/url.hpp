#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// An absolute URL read by the WHATWG rules that the core depends on: the
// scheme is lower-cased; the special schemes (http, https, ws, wss, ftp)
// need a host, which is lower-cased, IDNA-encoded and read as an IPv4 address
// when it ends in a number; a default port is dropped. Other schemes are
// accepted with their scheme alone, because every caller refuses them.
struct WebUrl {
    std::string scheme;
    std::string host;              // empty for a scheme that is not special
    std::optional<uint16_t> port;  // absent when not given or the scheme's default
    // The URL in RFC 3986 form, without its fragment, for the HTTP client:
    // the same host and port that `origin` names, so the two cannot disagree.
    std::string href;

    bool special() const { return !host.empty(); }
    // The ASCII serialisation: scheme "://" host, then ":" port when the port
    // is not the scheme's default; "null" for an opaque origin.
    std::string origin() const;
};

// Parses `text` as an absolute URL; the error is a one-line reason such as
// "relative URL without a base" or "invalid port number".
std::variant<WebUrl, std::string> parse_web_url(std::string_view text);

}  // namespace corvane
