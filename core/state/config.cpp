#include "state/config.hpp"

#include "base/text.hpp"

namespace corvane {

namespace {
bool is_blank(const std::string& s) { return trim(s).empty(); }
}  // namespace

Config resolve_config(const platform::EnvLookup& env) {
    Config c;
    c.home = platform::profile_folder(env).value_or(std::filesystem::path("."));

    // The workspace variable is only tested for being blank; a value with
    // surrounding spaces is a legitimate (if odd) folder name and is kept.
    auto ws = env("CORVANE_WORKSPACE");
    if (ws && is_valid_utf8(*ws) && !is_blank(*ws))
        c.workspace_root = *ws;
    else
        c.workspace_root = c.home / "Corvane";

    if (auto roaming = platform::roaming_data_folder(env))
        c.data_dir = *roaming / "Corvane";
    else
        c.data_dir = c.home / ".local" / "share" / "Corvane";

    // The two URLs, by contrast, are trimmed: a pasted URL often carries a
    // stray space or line break.
    auto url = [&](const char* name, const char* fallback) {
        if (auto v = env(name)) {
            std::string t = trim(*v);
            if (!t.empty()) return t;
        }
        return std::string(fallback);
    };
    c.maps_url = url("GOOGLE_MAPS_SCRAPER_URL", kDefaultMapsUrl);
    c.ai_url = url("GEMINI_API_URL", kDefaultAiUrl);
    c.key_url = url("CORVANE_KEY_URL", "");
    return c;
}

}  // namespace corvane
