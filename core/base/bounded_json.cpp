#include "base/bounded_json.hpp"

#include "base/json.hpp"

namespace corvane {

std::string too_deep_reason() {
    return "the JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

std::variant<Json, std::string> parse_bounded_json(std::string_view text) {
    bool too_deep = false;
    // The depth handed to the callback at the start of an array or object is
    // the number of containers around it. Once the limit is passed every
    // later element is discarded, so nothing deep is ever built.
    const Json::parser_callback_t limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= kMaxJsonDepth)
            too_deep = true;
        return !too_deep;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/true);
        if (too_deep) return too_deep_reason();
        return value;
    } catch (const Json::exception& e) {
        // A syntax error after the limit was passed still reports the depth:
        // that is the first thing wrong with the text.
        if (too_deep) return too_deep_reason();
        return without_library_prefix(e.what());
    }
}

Json parse_bounded_json_or_discarded(std::string_view text) {
    auto parsed = parse_bounded_json(text);
    if (auto* value = std::get_if<Json>(&parsed)) return std::move(*value);
    return Json(Json::value_t::discarded);
}

}  // namespace corvane
