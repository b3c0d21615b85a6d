#pragma once
// core/projects/: the projects. Ids, the metadata store, files, picture
// import, whole-file replace, the starter files, the shared template,
// install/build and the preview server.

#include "state/app_state.hpp"
#include "base/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

// Reads a metadata value under the reading rules (members by name, null as
// absent, required members and types checked) and returns it in the stored
// form: members in their fixed order, unknown members dropped. The string is
// the reason a record is invalid.
std::variant<Json, std::string> canonical_metadata(const Json& value);

// The largest metadata file the core reads or writes. Records are a few
// kilobytes; the limit leaves room for a large business record while keeping
// an endless or huge file from being read whole.
inline constexpr size_t kMaxMetadataBytes = 1024 * 1024;

// The id made from a trimmed business name, before any suffix.
std::string make_project_id(std::string_view business_name);

// The metadata file's text: two-space indentation, no trailing line break.
std::string metadata_file_text(const Json& record);

Result<Json> list_projects(AppState& state);
Result<Json> get_project(AppState& state, std::string_view project_id);

struct NewProject {
    std::string business_name;
    std::optional<std::string> project_name;
    std::optional<std::string> style;
    std::optional<Json> business;
};
boost::asio::awaitable<Result<Json>> create_project(std::shared_ptr<AppState> state, NewProject request);

Result<Json> update_project(AppState& state, std::string_view project_id, const Json& patch);

// Stores the summary of the project's last site check ({checkedAt, problems})
// as its `siteCheck` member and nothing else: `updatedAt` stays, since a
// check changes nothing the user made. Answers the stored record.
Result<Json> store_site_check(AppState& state, std::string_view project_id, const Json& summary);

// Removes the project's folder and its conversation. Stopping its preview
// server comes first and is the caller's part.
Result<void> delete_project(AppState& state, std::string_view project_id);

}  // namespace corvane
