#include "projects/project_id.hpp"

#include "base/text.hpp"

namespace corvane {

Result<std::string> checked_project_id(std::string_view raw) {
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

}  // namespace corvane
