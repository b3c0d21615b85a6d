#include "base/json.hpp"

#include "base/bounded_json.hpp"

namespace corvane {

std::string describe_json(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string:
            return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::variant<std::vector<std::string>, std::string> decode_string_array(const Json& value) {
    // Both alternatives are strings, so they are told apart by position.
    using Item = std::variant<std::string, std::string>;
    return decode_json_array<std::string>(value, [](const Json& item) {
        return item.is_string() ? Item(std::in_place_index<0>, item.get<std::string>())
                                : Item(std::in_place_index<1>, invalid_type(item, "a string"));
    });
}

std::string without_library_prefix(std::string what) {
    // nlohmann's messages start with "[json.exception.parse_error.101] ".
    if (what.rfind("[json.exception.", 0) == 0)
        if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    return what;
}

std::variant<Json, std::string> parse_json(const std::string& text) {
    // Outside input is never trusted to nest within reason.
    return parse_bounded_json(text);
}

}  // namespace corvane
