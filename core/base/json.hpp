#pragma once
// Reading JSON from outside: parsing with a plain reason on failure, and the
// type-mismatch reasons every decoder words the same way.

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

// A JSON library message without its "[json.exception.…] " prefix.
std::string without_library_prefix(std::string what);

// The parsed value, or the parser's reason without the library's prefix.
std::variant<Json, std::string> parse_json(const std::string& text);

// How a JSON value is described in a type-mismatch reason, e.g. "integer `5`".
std::string describe_json(const Json& value);
// "invalid type: {described value}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

// Decodes a JSON array item by item: `decode_item` answers a variant holding
// the item (first) or the reason it is refused (second), and the first
// refusal is the answer for the whole array.
template <typename T, typename DecodeItem>
std::variant<std::vector<T>, std::string> decode_json_array(const Json& value, DecodeItem&& decode_item) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& item : value) {
        auto decoded = decode_item(item);
        if (decoded.index() == 1) return std::get<1>(std::move(decoded));
        items.push_back(std::get<0>(std::move(decoded)));
    }
    return items;
}

// Appends `text` (valid UTF-8) as a JSON string literal, escaped exactly as
// the JSON library writes it compactly (\" \\ \b \f \n \r \t, other control
// characters as \u00xx, everything else as it is), for answers written as
// text without building a JSON value first.
void append_json_string(std::string& out, std::string_view text);

// An array of strings, or the reason it is not one.
std::variant<std::vector<std::string>, std::string> decode_string_array(const Json& value);

}  // namespace corvane
