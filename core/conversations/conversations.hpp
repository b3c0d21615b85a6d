#pragma once
// core/conversations/: the conversation history of each project in its SQLite
// store.

#include "state/app_state.hpp"
#include "base/error.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// Opens conversations.db (creating it and its folder when missing), applies
// the connection settings and creates the schema if it does not exist.
// Failures carry the two start-up texts of the conversation history.
Result<std::unique_ptr<Database>> open_conversation_database(const std::filesystem::path& file);

// The history as start-up opens it. A file that is not a database or is
// damaged does not stop the start: it is moved aside with its log (see
// HistoryNotice) and a new, empty history is started; when even that fails,
// the session runs without a history (a null `db`). Either way the log says
// where the old file went. Other failures (no access, no space) stop the
// start with the opening texts above.
struct StartupHistory {
    std::unique_ptr<Database> db;
    std::optional<HistoryNotice> notice;
};
Result<StartupHistory> open_history_at_start(const std::filesystem::path& file);

// Closes the history on an orderly exit, taking the database mutex (waiting
// at most until `deadline`), so that the file is complete without its log.
// Later operations answer that the history is not available.
void close_conversation_database(AppState& state, std::chrono::steady_clock::time_point deadline);

struct ChatMessage {
    std::string id;
    std::string role;
    std::string content;
    std::string created_at;
    std::optional<std::vector<std::string>> files;
    Json to_json() const;
};

// Reads a message as the UI sends it; the text is the decoding failure reason.
std::variant<std::vector<ChatMessage>, std::string> decode_chat_messages(const Json& value);

Result<std::vector<ChatMessage>> get_conversation(AppState& state, std::string_view project_id);
Result<void> append_conversation_messages(AppState& state, std::string_view project_id,
                                          const std::vector<ChatMessage>& messages);
Result<void> clear_conversation(AppState& state, std::string_view project_id);

}  // namespace corvane
