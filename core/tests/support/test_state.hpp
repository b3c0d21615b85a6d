#pragma once
// The one builder of test application states: each test names the parts of
// the state it needs (folders, the conversation database, an HTTP client)
// and leaves the rest as a fresh AppState has it.

#include "state/app_state.hpp"
#include "conversations/conversations.hpp"
#include "conversations/database.hpp"  // AppState owns a Database; make_shared needs it whole
#include "http/client.hpp"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <memory>
#include <stdexcept>

namespace corvane::test_support {

// Makes `id` a project of the workspace at `workspace_root`: its folder and
// a valid metadata record, as a creation leaves them. Commands that change a
// project (its files, pictures and messages) refuse one without a record.
inline void make_project(const std::filesystem::path& workspace_root, const std::string& id) {
    const auto folder = workspace_root / "projects" / id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "corvane.json", std::ios::binary | std::ios::trunc)
        << R"({"id":")" << id
        << R"(","name":"Test","businessName":"Test","createdAt":"2024-01-01T00:00:00+00:00",)"
           R"("updatedAt":"2024-01-01T00:00:00+00:00","status":"ready","deployment":{"status":"not-deployed"}})";
}

class StateBuilder {
public:
    // The home folder, with the workspace at `ws` and the data folder at
    // `data` inside it, as the tests lay out a temporary home.
    StateBuilder& home(const std::filesystem::path& root) {
        state_->config.home = root;
        state_->config.data_dir = root / "data";
        return workspace(root / "ws");
    }
    StateBuilder& workspace(const std::filesystem::path& root) {
        state_->config.workspace_root = root;
        return *this;
    }
    // The workspace root with its (empty) projects folder made.
    StateBuilder& workspace_with_projects(const std::filesystem::path& root) {
        std::filesystem::create_directories(root / "projects");
        return workspace(root);
    }
    // A real conversation database at `file`; without a file, at the data
    // folder's usual place.
    StateBuilder& database(std::filesystem::path file = {}) {
        if (file.empty()) file = state_->config.data_dir / "conversations.db";
        auto db = open_conversation_database(file);
        if (!db) throw std::runtime_error(db.error().message());
        state_->db = std::move(db).value();
        return *this;
    }
    // Projects (folder and record) in the workspace set above.
    StateBuilder& projects(std::initializer_list<std::string> ids) {
        for (const auto& id : ids) make_project(state_->config.workspace_root, id);
        return *this;
    }
    StateBuilder& http_client() {
        auto client = HttpClient::create();
        if (!client) throw std::runtime_error(client.error().message());
        state_->http = *client;
        return *this;
    }
    // The shared template counts as prepared, so creations do not wait for it.
    StateBuilder& template_ready() {
        state_->template_readiness.settle(std::nullopt);
        return *this;
    }
    std::shared_ptr<AppState> build() { return state_; }
    operator std::shared_ptr<AppState>() { return state_; }

private:
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

}  // namespace corvane::test_support
