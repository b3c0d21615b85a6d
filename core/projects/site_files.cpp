#include "projects/site_files.hpp"

#include "base/logging.hpp"
#include "projects/project_files.hpp"
#include "projects/project_id.hpp"
#include "projects/projects.hpp"
#include "site_check/site_facts.hpp"

namespace corvane {
namespace {

// The live address of a deployed project, without a trailing slash; empty
// while the project has none (or an address that is not a web address).
std::string live_url_of(const Json& metadata) {
    auto deployment = metadata.find("deployment");
    if (deployment == metadata.end() || !deployment->is_object()) return {};
    auto url = deployment->find("url");
    if (url == deployment->end() || !url->is_string()) return {};
    std::string text = url->get<std::string>();
    if (!text.starts_with("https://") && !text.starts_with("http://")) return {};
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// Writes `path` when its text differs, through the whole-file replace.
Result<bool> put_file(const AppState& state, std::string_view id, std::string_view path, const std::string& text) {
    auto current = read_project_file(state.config.workspace_root, id, path);
    if (current && *current == text) return false;
    if (auto written = write_project_file(state.config.workspace_root, id, path, text); !written) return written.error();
    return true;
}

}  // namespace

Result<std::vector<std::string>> apply_site_files(AppState& state, std::string_view project_id) {
    auto metadata = get_project(state, project_id);
    if (!metadata) return metadata.error();
    const std::string id = (*metadata)["id"].get<std::string>();
    site_check::SiteFactsInput input;
    if (auto business = metadata->find("business"); business != metadata->end() && business->is_object())
        input.record = *business;
    input.live_url = live_url_of(*metadata);

    // A project without a record is not a site yet (a shop or portfolio
    // whose details are still being imported): nothing is written for it
    // until its record arrives, which refreshes these files.
    std::vector<std::string> changed;
    if (!input.record.is_object() || !input.record.contains("name")) return changed;
    auto note = [&](Result<bool> result, const char* path) -> std::optional<CoreError> {
        if (!result) return result.error();
        if (*result) changed.emplace_back(path);
        return std::nullopt;
    };

    // index.html is changed only when it exists: a project whose files are
    // still being written gets its region with the write that brings it.
    if (auto html = read_project_file(state.config.workspace_root, id, "index.html")) {
        if (auto e = note(put_file(state, id, "index.html", site_check::apply_site_facts(*html, input)), "index.html"))
            return *e;
    }
    if (auto e = note(put_file(state, id, "public/robots.txt", site_check::robots_txt(input.live_url)), "public/robots.txt"))
        return *e;
    if (auto sitemap = site_check::sitemap_xml(input.live_url))
        if (auto e = note(put_file(state, id, "public/sitemap.xml", *sitemap), "public/sitemap.xml")) return *e;
    return changed;
}

void apply_site_files_logged(AppState& state, std::string_view project_id) {
    if (auto applied = apply_site_files(state, project_id); !applied)
        log_warn("corvane_lib::projects::site_files",
                 "the site's search-engine data could not be written: " + applied.error().message());
}

void refresh_site_files(AppState& state, std::string_view project_id) {
    auto id = checked_project_id(project_id);
    if (!id) return;
    const std::unique_lock hold(*state.project_locks.of(*id));
    apply_site_files_logged(state, *id);
}

}  // namespace corvane
