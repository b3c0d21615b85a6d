#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Applies the project id rules to an id received from the UI: trimmed, not
// empty, and only ASCII letters, digits, "-" and "_". Because no dot or slash
// survives, the id can never name a folder outside `projects`.
Result<std::string> checked_project_id(std::string_view raw);

// The project folder for an id that already passed the rules.
std::filesystem::path project_folder(const std::filesystem::path& workspace_root, const std::string& id);

// "The project “{id}” does not exist." (not-found), the one answer for a
// project that is not there, whatever the command.
CoreError project_does_not_exist(const std::string& id);

// A project is a real folder of the workspace. A link in its place (to a
// folder anywhere) is refused by every command, so that no command reads,
// writes, runs or deploys outside the workspace through it.
CoreError project_folder_is_link(const std::string& id);

enum class ProjectPresence {
    Missing,  // nothing there, or nothing that can be looked at
    Linked,   // a link stands where the folder would be
    Folder,   // a real folder, with or without its metadata file
    Project,  // a real folder holding its metadata file as a regular file
};
ProjectPresence project_presence(const std::filesystem::path& workspace_root, const std::string& id);

// For the commands that change a project (its files, pictures, messages):
// nothing when the project is there, else the missing-project answer (or the
// link refusal). A folder without its metadata file is what a deletion, a
// failed creation or a stray write leaves; writing into it would bring the
// deleted project back, or make it take the id of the next project of that
// name.
std::optional<CoreError> require_project(const std::filesystem::path& workspace_root, const std::string& id);

}  // namespace corvane
