// Building the shared state at start-up. It lives here, at the program's
// top, because it opens what the state holds (the HTTP client, the stored
// key, the conversation database) through the rooms above the state's own.
#include "app/state_setup.hpp"

#include "base/files.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"
#include "http/client.hpp"
#include "service_key/api_key.hpp"

namespace corvane {

// Defined here, where the database type is whole.
AppState::~AppState() = default;

Result<std::shared_ptr<AppState>> build_app_state(Config config) {
    std::error_code ec;
    const auto projects = config.workspace_root / "projects";
    std::filesystem::create_directories(projects, ec);
    if (ec) return could_not_create(projects, ec);
    std::filesystem::create_directories(config.data_dir, ec);
    if (ec) return could_not_create(config.data_dir, ec);
    // The data folder holds the service key and the conversation history:
    // no other user may list or open it, whatever the umask made of it.
    namespace fs = std::filesystem;
    if (const auto status = fs::status(config.data_dir, ec);
        !ec && (status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        fs::permissions(config.data_dir, fs::perms::owner_all, fs::perm_options::replace, ec);

    auto http = HttpClient::create();
    if (!http) return http.error();

    auto key = load_stored_key(config.data_dir);

    auto history = open_history_at_start(config.data_dir / "conversations.db");
    if (!history) return history.error();

    auto state = std::make_shared<AppState>();
    state->config = std::move(config);
    state->http = std::move(http).value();
    state->api_key.set(std::move(key));
    state->db = std::move(history->db);
    state->history_notice = std::move(history->notice);
    return state;
}

}  // namespace corvane
