// Response bodies and their content types come from the services: the first
// line of the input is the content type, the rest the body.
#include "http/body_text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view type = newline == std::string_view::npos ? input : input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    (void)corvane::charset_parameter(type);
    (void)corvane::whatwg_encoding_for_label(type);
    (void)corvane::decode_body_text(body, type);
    (void)corvane::decode_body_text(body, std::nullopt);
    return 0;
}
