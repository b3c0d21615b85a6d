#include "app/envfile.hpp"

#include "platform/paths.hpp"

#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/process_env.hpp"

#include <fstream>
#include <sstream>

namespace corvane {

std::vector<EnvAssignment> parse_env_text(std::string_view text,
                                          const std::function<bool(const std::string&)>& is_set) {
    std::vector<EnvAssignment> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.rfind("export ", 0) == 0) line.erase(0, 7);
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(line).substr(0, eq));
        if (key.empty()) continue;
        if (is_set(key)) continue;
        std::string value = trim(std::string_view(line).substr(eq + 1));
        // Exactly one pair of matching quotes is removed; nothing is unescaped.
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

void load_env_file(const std::filesystem::path& file) {
    // A developer's .env is a few lines; anything that is not a small regular
    // file is not one, and must not hold up the start.
    constexpr size_t kMaxEnvFileBytes = 1 << 20;
    std::string text;
    if (platform::read_regular_file(file, text, {.max_bytes = kMaxEnvFileBytes, .final_link = platform::FinalLink::Follow}))
        return;
    if (!is_valid_utf8(text)) return;
    auto is_set = [](const std::string& k) { return platform::env_var(k).has_value(); };
    for (auto& [key, value] : parse_env_text(text, is_set)) {
        // A name with "=" or a NUL cannot be held by the environment; such a
        // line is dropped.
        platform::set_env_if_unset(key, value);
    }
}

}  // namespace corvane
