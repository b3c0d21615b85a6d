#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Applies the project id rules to an id received from the UI: trimmed, not
// empty, and only ASCII letters, digits, "-" and "_". Because no dot or slash
// survives, the id can never name a folder outside `projects`.
Result<std::string> checked_project_id(std::string_view raw);

// The project folder for an id that already passed the rules.
std::filesystem::path project_folder(const std::filesystem::path& workspace_root, const std::string& id);

}  // namespace corvane
