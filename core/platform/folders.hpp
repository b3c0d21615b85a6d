#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvane::platform {

// Reads one environment variable; injectable so configuration is testable
// without touching the process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup process_env();

// The user's profile folder, or nothing when it cannot be resolved.
std::optional<std::filesystem::path> profile_folder(const EnvLookup& env);
// The per-user application data folder (without the product name), or nothing.
std::optional<std::filesystem::path> roaming_data_folder(const EnvLookup& env);

}  // namespace corvane::platform
