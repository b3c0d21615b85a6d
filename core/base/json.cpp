/*
 * Words the reasons given when outside JSON is refused, and writes strings as JSON text without
 * building a value. describe_json supplies the middle of every invalid_type sentence, which
 * decode_string_array returns for the first item that is not a string. parse_json hands its text
 * to parse_bounded_json, which in turn uses without_library_prefix to trim the parser's messages.
 */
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
            // With the replace handler, invalid UTF-8 becomes a replacement character; the default
            // handler would throw while a refusal is being worded.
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
    // For ["a", 5] the answer is "invalid type: integer `5`, expected a string", and the "a"
    // already decoded is dropped.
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

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain_from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so UTF-8 bytes from 0x80 up count as plain instead of comparing as negative
        // and being escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Runs of characters that need no escape are copied in one step.
        out.append(text, plain_from, i - plain_from);
        // For a"b the quote at index 1 first copies a, then moves plain_from to 2, so the final
        // append adds b.
        plain_from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text, plain_from, text.size() - plain_from);
    out += '"';
}

}  // namespace corvane
