#pragma once
// Reading JSON from outside: parsing with a plain reason on failure, and the
// type-mismatch reasons every decoder words the same way.

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// A JSON library message without its "[json.exception.…] " prefix.
std::string without_library_prefix(std::string what);

// The parsed value, or the parser's reason without the library's prefix.
std::variant<Json, std::string> parse_json(const std::string& text);

// How a JSON value is described in a type-mismatch reason, e.g. "integer `5`".
std::string describe_json(const Json& value);
// "invalid type: {described value}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace corvane
