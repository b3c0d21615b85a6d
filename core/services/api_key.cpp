/*
 * Reads the whole key file into memory, parses it and narrows the result to one string, giving up
 * quietly at the first failed check.
 */
#include "api_key.hpp"

#include "../error.hpp"
#include "../util.hpp"

#include <fstream>
#include <sstream>

namespace corvane {

std::optional<std::string> load_stored_key(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / "api-key.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    // Malformed text yields a discarded value, not an exception, so is_object() rejects it.
    Json j = Json::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("key");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    std::string key = trim(it->get<std::string>());
    if (key.empty()) return std::nullopt;
    return key;
}

}  // namespace corvane
