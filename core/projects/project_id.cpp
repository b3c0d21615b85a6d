/*
 * Turns an id given as text into a folder under the workspace's `projects` and decides what stands
 * there. The id check comes first, because the folder path is joined from the id without another
 * look at it. The presence test then sorts the folder into one of four states, and
 * `require_project` turns that state into either nothing or an error to hand back.
 */
#include "projects/project_id.hpp"

#include "base/text.hpp"
#include "platform/paths.hpp"

namespace corvane {

Result<std::string> checked_project_id(std::string_view raw) {
    // Only the outer blanks go: " my-site " becomes "my-site", while "my site" is refused below
    // for its inner space.
    std::string id = trim(raw);
    if (id.empty()) return CoreError::validation("A project id is required.");
    for (unsigned char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
        if (!allowed) return CoreError::validation("That project id contains characters that are not allowed.");
    }
    return id;
}

std::filesystem::path project_folder(const std::filesystem::path& workspace_root, const std::string& id) {
    return workspace_root / "projects" / id;
}

CoreError project_does_not_exist(const std::string& id) {
    return CoreError::not_found("The project \u201C" + id + "\u201D does not exist.");
}

CoreError project_folder_is_link(const std::string& id) {
    return CoreError::validation("The project folder \u201C" + id + "\u201D is a link, which is not allowed.");
}

ProjectPresence project_presence(const std::filesystem::path& workspace_root, const std::string& id) {
    const auto folder = project_folder(workspace_root, id);
    switch (platform::inspect(folder).kind) {
        case platform::NodeKind::Link: return ProjectPresence::Linked;
        case platform::NodeKind::Directory: break;
        default: return ProjectPresence::Missing;
    }
    // The record must itself be a regular file: a link or folder named `corvane.json` leaves this
    // a plain folder. Its content is not read, so a damaged record still counts as a project.
    if (platform::inspect(folder / "corvane.json").kind == platform::NodeKind::File) return ProjectPresence::Project;
    return ProjectPresence::Folder;
}

std::optional<CoreError> require_project(const std::filesystem::path& workspace_root, const std::string& id) {
    switch (project_presence(workspace_root, id)) {
        case ProjectPresence::Project: return std::nullopt;
        case ProjectPresence::Linked: return project_folder_is_link(id);
        // Takes both `Missing` and `Folder`, so a folder without its record is answered as not
        // found.
        default: return project_does_not_exist(id);
    }
}

}  // namespace corvane
