#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// How deeply arrays and objects may nest in any JSON text the core reads.
// Copying, comparing and writing a JSON value recurse once per level, so a
// value nested tens of thousands deep would overflow the stack of whichever
// thread touched it next; real input never comes near this limit.
constexpr std::size_t kMaxJsonDepth = 256;

// Parses JSON text that came from outside the core: a command line, a bridge
// message, a file on disk, a tool's output. Parsing itself does not recurse,
// and the depth is counted while parsing, so text nested deeper than
// kMaxJsonDepth is refused without building the deep value. The text of a
// failure is the reason without the library's prefix, for example
// "the JSON nests deeper than 256 levels".
std::variant<Json, std::string> parse_bounded_json(std::string_view text);

// The same, for callers that only need the value: anything that is not JSON
// within the limit gives a discarded value (`is_discarded()`), which is
// neither an object nor an array nor any other type a caller looks for.
Json parse_bounded_json_or_discarded(std::string_view text);

// The reason given when text nests too deeply.
std::string too_deep_reason();

}  // namespace corvane
