#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One assignment read from a development .env file.
using EnvAssignment = std::pair<std::string, std::string>;

// Parses .env text line by line. `is_set` tells whether the real environment
// already has a variable; such lines are skipped because the environment wins.
std::vector<EnvAssignment> parse_env_text(std::string_view text,
                                          const std::function<bool(const std::string&)>& is_set);

// Reads the file and sets its variables in the process environment. A file
// that is missing or is not UTF-8 text is skipped without a message.
void load_env_file(const std::filesystem::path& file);

}  // namespace corvane
