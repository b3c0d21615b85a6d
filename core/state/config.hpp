#pragma once

#include "platform/folders.hpp"

#include <filesystem>
#include <string>

namespace corvane {

// Built-in service addresses, used when the environment does not name others.
inline constexpr const char* kDefaultMapsUrl = "https://maps.corvane.app";
inline constexpr const char* kDefaultAiUrl = "https://ai.corvane.app/api/ask";

// Resolved once at start and never changed while the process runs.
struct Config {
    std::filesystem::path home;
    std::filesystem::path workspace_root;
    std::filesystem::path data_dir;
    std::string maps_url;
    std::string ai_url;
    // Where a user gets a subscription key, shown in the key dialog; empty
    // (no link) unless the distributor sets one.
    std::string key_url;
};

Config resolve_config(const platform::EnvLookup& env);

}  // namespace corvane
