// The bounded JSON reader takes every line of headless input and every file
// the core reads back (metadata, the key file): any text must give a value
// or a reason, never a crash or a stack overflow, and a value must write
// back out.
#include "base/bounded_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = corvane::parse_bounded_json(text);
    if (auto* value = std::get_if<corvane::Json>(&parsed)) {
        (void)value->dump(-1, ' ', true, corvane::Json::error_handler_t::replace);
    }
    (void)corvane::parse_bounded_json_or_discarded(text);
    return 0;
}
