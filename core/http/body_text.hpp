#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The WHATWG encoding name for a label ("latin1" -> "windows-1252"), after
// trimming ASCII white space and ignoring ASCII case; nothing for a label the
// WHATWG table does not list.
std::optional<std::string_view> whatwg_encoding_for_label(std::string_view label);

// The first `charset` parameter of a Content-Type value, unquoted.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes bytes in the named WHATWG encoding to UTF-8. Malformed bytes become
// U+FFFD; decoding never fails and the result is always valid UTF-8.
std::string decode_as(std::string_view encoding, std::string_view bytes);

// A response body as text: a UTF-8 or UTF-16 byte order mark decides (and is
// removed); otherwise the charset of the Content-Type value; otherwise, or
// for an unknown label, UTF-8.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace corvane
