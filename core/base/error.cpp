#include "base/error.hpp"

#include <array>

namespace corvane {

namespace {
constexpr std::array<std::string_view, 8> kKindStrings = {
    "validation", "not-found", "filesystem", "process", "network", "api", "auth", "unknown"};
constexpr std::array<std::string_view, 8> kKindNames = {
    "Validation", "NotFound", "Filesystem", "Process", "Network", "Api", "Auth", "Unknown"};
}  // namespace

std::string_view kind_string(ErrorKind kind) { return kKindStrings.at(static_cast<size_t>(kind)); }
std::string_view kind_name(ErrorKind kind) { return kKindNames.at(static_cast<size_t>(kind)); }

std::string CoreError::diagnostic() const {
    // Quotes and backslashes inside the message are escaped so that the
    // parenthesised text stays one unambiguous quoted string.
    std::string out(kind_name(kind_));
    out += "(\"";
    for (char c : message_) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

Json CoreError::to_json() const {
    Json j = Json::object();
    j["kind"] = std::string(kind_str());
    j["message"] = message_;
    return j;
}

}  // namespace corvane
