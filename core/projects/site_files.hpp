#pragma once
// Puts what Corvane writes from a project's record into its files: the
// marked region of index.html's head, public/robots.txt and, once the site
// has a live address, public/sitemap.xml. Called after every write of the
// project's files and before every build, so no AI reply, repair, undo or
// rebuild can leave a site without them or with values the record lacks.

#include "state/app_state.hpp"
#include "base/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The project paths it changed (none when everything was already in place).
// The caller holds the project's lock. A project without a business record
// is left as it is.
Result<std::vector<std::string>> apply_site_files(AppState& state, std::string_view project_id);

// The same, with a failure logged instead of returned: for the places where
// the files' own operation has already succeeded and must stay so.
void apply_site_files_logged(AppState& state, std::string_view project_id);

// apply_site_files_logged for a caller that does not hold the project's lock:
// it is taken for the application only.
void refresh_site_files(AppState& state, std::string_view project_id);

}  // namespace corvane
