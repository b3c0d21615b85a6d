#include "conversations/conversations.hpp"

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "conversations/database.hpp"
#include "projects/project_id.hpp"
#include "base/bounded_json.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

// Limits checked when appending. Lengths count Unicode scalar values, so a
// four-byte character counts once; the id is measured before trimming, so
// white space around an id counts towards its 200.
constexpr size_t kMaxIdLength = 200;
constexpr size_t kMaxContentLength = 200000;
constexpr size_t kMaxFiles = 200;

constexpr std::array<std::string_view, 3> kRoles = {"user", "assistant", "system"};

// The schema is created at every start. Every statement is IF NOT EXISTS, so
// an existing database is used as it is; there is no schema version.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
    project_id TEXT PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    project_id TEXT NOT NULL REFERENCES conversations(project_id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at TEXT NOT NULL,
    files TEXT
);
CREATE INDEX IF NOT EXISTS messages_by_project ON messages (project_id, seq);
)sql";

CoreError storage_failure(const CoreError& cause) {
    return CoreError::filesystem("The conversation history could not be read or written: " + cause.message());
}

CoreError not_available() { return CoreError::filesystem("The conversation history is not available."); }

// ---- Decoding -------------------------------------------------------------

// Decodes one message the way a derived deserializer would: members are read
// in the order they appear, so the first one of the wrong type is reported;
// then the first required member that is missing, in declaration order.
// Unknown members are ignored, and so is "error", which is accepted but never
// stored, so its value is not even looked at.
std::variant<ChatMessage, std::string> decode_chat_message(const Json& value) {
    if (!value.is_object()) return invalid_type(value, "struct ChatMessage");
    ChatMessage m;
    bool has_id = false, has_role = false, has_content = false, has_created_at = false;
    for (const auto& [key, member] : value.items()) {
        std::string* target = nullptr;
        if (key == "id") {
            target = &m.id;
            has_id = true;
        } else if (key == "role") {
            target = &m.role;
            has_role = true;
        } else if (key == "content") {
            target = &m.content;
            has_content = true;
        } else if (key == "createdAt") {
            target = &m.created_at;
            has_created_at = true;
        } else if (key == "files") {
            // An optional member given as null is the same as an absent one.
            if (member.is_null()) continue;
            auto files = decode_string_array(member);
            if (auto* reason = std::get_if<std::string>(&files)) return std::move(*reason);
            m.files = std::get<std::vector<std::string>>(std::move(files));
            continue;
        } else {
            continue;
        }
        if (!member.is_string()) return invalid_type(member, "a string");
        *target = member.get<std::string>();
    }
    if (!has_id) return std::string("missing field `id`");
    if (!has_role) return std::string("missing field `role`");
    if (!has_content) return std::string("missing field `content`");
    if (!has_created_at) return std::string("missing field `createdAt`");
    return m;
}

// ---- Validation -----------------------------------------------------------

std::optional<CoreError> check_message(const ChatMessage& m) {
    if (utf8_length(m.id) > kMaxIdLength || trim(m.id).empty())
        return CoreError::validation("A chat message is missing its id.");
    if (std::find(kRoles.begin(), kRoles.end(), m.role) == kRoles.end())
        return CoreError::validation("\"" + m.role + "\" is not a role this conversation understands.");
    if (utf8_length(m.content) > kMaxContentLength) return CoreError::validation("That message is too long to store.");
    if (m.files && m.files->size() > kMaxFiles)
        return CoreError::validation("That message lists too many files to store.");
    return std::nullopt;
}

// The file list as compact JSON, or NULL when the message has none. Text
// that is not UTF-8 cannot be written as JSON; it cannot come from the UI,
// whose JSON is checked when parsed, but a caller inside the core could pass it.
Result<std::optional<std::string>> encode_files(const ChatMessage& m) {
    if (!m.files) return std::optional<std::string>{};
    Json list = Json::array();
    for (const auto& f : *m.files) {
        if (!is_valid_utf8(f))
            return CoreError::filesystem("The file list could not be stored: a file path is not valid UTF-8");
        list.push_back(f);
    }
    return std::optional<std::string>(list.dump());
}

// A stored list is trusted only when it reads as an array of strings; anything
// else (damaged or written by hand) is treated as no list at all.
std::optional<std::vector<std::string>> decode_stored_files(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    Json j = parse_bounded_json_or_discarded(*text);
    if (!j.is_array()) return std::nullopt;
    std::vector<std::string> files;
    files.reserve(j.size());
    for (const Json& f : j) {
        if (!f.is_string()) return std::nullopt;
        files.push_back(f.get<std::string>());
    }
    return files;
}

// ---- Database work ----------------------------------------------------------
// These run with AppState::db_mutex held; their failures carry SQLite's text.

Result<std::vector<ChatMessage>> read_messages(Database& db, std::string_view project_id) {
    // The history's most frequent query (every opening of a project reads
    // it): prepared once for the connection.
    auto cached = db.prepare_cached(
        "SELECT id, role, content, created_at, files FROM messages WHERE project_id = ?1 ORDER BY seq ASC");
    if (!cached) return cached.error();
    Statement* stmt = *cached;
    const ResetWhenDone done(*stmt);
    stmt->bind(1, project_id);
    std::vector<ChatMessage> messages;
    for (;;) {
        auto row = stmt->step();
        if (!row) return row.error();
        if (!*row) break;
        messages.push_back({.id = stmt->column_text(0),
                            .role = stmt->column_text(1),
                            .content = stmt->column_text(2),
                            .created_at = stmt->column_text(3),
                            .files = decode_stored_files(stmt->column_optional_text(4))});
    }
    return messages;
}

Result<void> write_messages(Database& db, std::string_view project_id, const std::vector<ChatMessage>& messages,
                            const std::vector<std::optional<std::string>>& files, const std::string& now) {
    auto tx = Transaction::begin(db);
    if (!tx) return tx.error();

    auto conversation = db.prepare(
        "INSERT INTO conversations (project_id, created_at, updated_at) VALUES (?1, ?2, ?2) "
        "ON CONFLICT (project_id) DO NOTHING");
    if (!conversation) return conversation.error();
    if (auto r = conversation->bind(1, project_id).bind(2, now).run(); !r) return r;

    // A message id belongs to the project that stored it first. Saving it
    // again from another project is refused rather than stored under a fresh
    // id: the caller keeps the id it sent and would later address a message
    // that does not exist; refusing leaves both histories exactly as they were.
    auto owner = db.prepare("SELECT project_id FROM messages WHERE id = ?1");
    if (!owner) return owner.error();
    for (const ChatMessage& m : messages) {
        owner->reset();
        owner->bind(1, m.id);
        auto row = owner->step();
        if (!row) return row.error();
        if (*row && owner->column_text(0) != project_id)
            return CoreError::validation("The chat message id \u201C" + m.id +
                                         "\u201D already belongs to another project's conversation.");
    }

    // A message whose id is already stored in this project is updated in
    // place: its time and seq stay, so it keeps its position.
    auto insert = db.prepare(
        "INSERT INTO messages (id, project_id, role, content, created_at, files) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (id) DO UPDATE SET role = excluded.role, content = excluded.content, files = excluded.files");
    if (!insert) return insert.error();
    for (size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages[i];
        insert->reset();
        insert->bind(1, m.id).bind(2, project_id).bind(3, m.role).bind(4, m.content).bind(5, m.created_at);
        if (auto r = insert->bind(6, files[i]).run(); !r) return r;
    }

    auto touch = db.prepare("UPDATE conversations SET updated_at = ?2 WHERE project_id = ?1");
    if (!touch) return touch.error();
    if (auto r = touch->bind(1, project_id).bind(2, now).run(); !r) return r;

    return tx->commit();
}

Result<void> delete_conversation(Database& db, std::string_view project_id) {
    // Two statements without a transaction: if the second fails, the
    // conversation row is left empty, which a later append reuses.
    for (const char* sql : {"DELETE FROM messages WHERE project_id = ?1", "DELETE FROM conversations WHERE project_id = ?1"}) {
        auto stmt = db.prepare(sql);
        if (!stmt) return stmt.error();
        if (auto r = stmt->bind(1, project_id).run(); !r) return r;
    }
    return {};
}

}  // namespace

Json ChatMessage::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["role"] = role;
    j["content"] = content;
    j["createdAt"] = created_at;
    if (files) j["files"] = *files;
    return j;
}

std::variant<std::vector<ChatMessage>, std::string> decode_chat_messages(const Json& value) {
    return decode_json_array<ChatMessage>(value, decode_chat_message);
}

namespace {

// The history is private. A database file, or one of SQLite's companion files
// ("-wal", "-shm"), that others may read or write is narrowed to its owner;
// SQLite gives the companion files the mode of the database file, so new ones
// start private too.
void keep_private(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) return;
    if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

}  // namespace

namespace {

// Why a history file could not be opened, and whether the file itself is at
// fault (not a database, or damaged) rather than access, space or locking.
struct OpenFailure {
    CoreError error;
    bool damaged = false;
    bool busy = false;
};

std::variant<std::unique_ptr<Database>, OpenFailure> open_once(const std::filesystem::path& file) {
    auto could_not_open = [&](std::string_view reason) {
        return CoreError::filesystem("The conversation history could not be opened at " + display_path(file) + ": " +
                                     std::string(reason));
    };
    if (file.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return OpenFailure{could_not_open(describe(ec))};
    }
    // An empty file is an empty database; making it here, owner-only, means
    // SQLite never creates it with the usual readable-by-all mode.
    if (std::error_code ec; !std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        std::ofstream(file, std::ios::binary | std::ios::app).close();
    for (const char* suffix : {"", "-wal", "-shm"}) keep_private(file.string() + suffix);
    auto opened = Database::open(file);
    if (!opened) return OpenFailure{could_not_open(opened.error().message())};
    auto db = std::move(opened).value();
    auto failed = [&](const CoreError& cause) {
        const bool damaged = db->last_failure_is_damage();
        // A damaged file is kept aside exactly as it was found, log included.
        if (damaged) db->keep_log_on_close();
        return OpenFailure{storage_failure(cause), damaged, db->last_failure_is_busy()};
    };

    // The order is fixed: the journal mode first, so that everything after it,
    // the schema included, is written through the write-ahead log.
    if (auto r = db->execute("PRAGMA journal_mode=WAL"); !r) return failed(r.error());
    for (const char* suffix : {"-wal", "-shm"}) keep_private(file.string() + suffix);
    if (auto r = db->execute("PRAGMA foreign_keys=ON"); !r) return failed(r.error());
    if (auto r = db->set_busy_timeout(std::chrono::milliseconds(5000)); !r) return failed(r.error());
    // A file cut short or partly overwritten can still open; only reading
    // every page shows it. Checked before the schema writes anything, and
    // at start only, where a damaged file can still be set aside whole.
    auto finding = db->quick_check();
    if (!finding) return failed(finding.error());
    if (!finding->empty()) {
        db->keep_log_on_close();
        return OpenFailure{storage_failure(CoreError::filesystem(*finding)), true};
    }
    if (auto r = db->execute(kSchema); !r) return failed(r.error());
    return db;
}

// Opens and checks the file, waiting out another process that holds it.
// Switching to the write-ahead log and its first recovery take locks that
// SQLite's busy handler does not wait for, so two cores starting at once on
// a fresh data folder would otherwise see "database is locked"; the whole
// opening is tried again for as long as the busy time-out allows.
std::variant<std::unique_ptr<Database>, OpenFailure> open_and_check(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    for (;;) {
        auto opened = open_once(file);
        auto* failure = std::get_if<OpenFailure>(&opened);
        if (!failure || !failure->busy || std::chrono::steady_clock::now() >= deadline) return opened;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// "20261214T222700Z": the moment a damaged file was set aside, in a form
// that sorts by time and is safe in a file name.
std::string file_name_stamp() {
    std::string stamp;
    for (char c : now_rfc3339().substr(0, 19))
        if (c != '-' && c != ':') stamp += c;
    return stamp + "Z";
}

// Moves the damaged file and its write-ahead log and shared-memory files to
// "<file>.damaged-<time>" (with "-wal" and "-shm" after it, so SQLite opens
// the copy with its log). The answer is where the file went.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    const std::string base = file.string() + ".damaged-" + file_name_stamp();
    fs::path target = base;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) target = base + "-" + std::to_string(n);
    fs::rename(file, target, ec);
    if (ec) return CoreError::filesystem(display_path(file) + " could not be moved aside: " + describe(ec));
    // The log belongs to the damaged file: left in place, it would be
    // applied to the new one.
    for (const char* suffix : {"-wal", "-shm"}) {
        const fs::path from = file.string() + suffix;
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        fs::rename(from, target.string() + suffix, ec);
        if (ec) return CoreError::filesystem(display_path(from) + " could not be moved aside: " + describe(ec));
    }
    return target;
}

}  // namespace

Result<std::unique_ptr<Database>> open_conversation_database(const std::filesystem::path& file) {
    auto opened = open_and_check(file);
    if (auto* failure = std::get_if<OpenFailure>(&opened)) return failure->error;
    return std::get<std::unique_ptr<Database>>(std::move(opened));
}

Result<StartupHistory> open_history_at_start(const std::filesystem::path& file) {
    constexpr const char* kTarget = "corvane_lib::conversations";
    auto opened = open_and_check(file);
    if (auto* db = std::get_if<std::unique_ptr<Database>>(&opened)) return StartupHistory{std::move(*db), std::nullopt};
    OpenFailure failure = std::get<OpenFailure>(std::move(opened));
    // A failure of access stays a failure of the start, with its own text;
    // only a file that is no usable database is replaced.
    if (!failure.damaged) return failure.error;

    HistoryNotice notice;
    notice.reason = failure.error.message();
    auto moved = move_aside(file);
    if (!moved) {
        notice.available = false;
        log_error(kTarget, "The conversation history at " + display_path(file) + " is damaged (" + notice.reason +
                               ") and could not be moved aside (" + moved.error().message() +
                               "); chat history is unavailable until Corvane is restarted.");
        return StartupHistory{nullptr, std::move(notice)};
    }
    notice.moved_to = *moved;
    auto fresh = open_and_check(file);
    if (auto* failed = std::get_if<OpenFailure>(&fresh)) {
        notice.available = false;
        log_error(kTarget, "The conversation history at " + display_path(file) + " was damaged (" + notice.reason +
                               "); it was moved to " + display_path(*moved) +
                               ", but a new one could not be started (" + failed->error.message() +
                               "); chat history is unavailable until Corvane is restarted.");
        return StartupHistory{nullptr, std::move(notice)};
    }
    log_error(kTarget, "The conversation history at " + display_path(file) + " was damaged (" + notice.reason +
                           "); it was moved to " + display_path(*moved) + " and a new, empty history was started.");
    return StartupHistory{std::get<std::unique_ptr<Database>>(std::move(fresh)), std::move(notice)};
}

void close_conversation_database(AppState& state, std::chrono::steady_clock::time_point deadline) {
    // A call in flight holds the mutex for one short database operation; the
    // close waits for it, but never past the deadline, when the process ends
    // anyway and SQLite recovers from its log at the next start.
    std::unique_lock lock(state.db_mutex, std::defer_lock);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last close copies the log into the file and removes it, so the
    // file alone holds every conversation: a copy of it is a whole backup,
    // and no stray log lies beside it at the next start.
    state.db.reset();
}

// All three operations address the conversation by the trimmed id, the same
// id that names the project's folder: " p1 " and "p1" are one project, and
// deleting the project must find its conversation.
Result<std::vector<ChatMessage>> get_conversation(AppState& state, std::string_view raw_id) {
    auto project_id = checked_project_id(raw_id);
    if (!project_id) return project_id.error();

    std::lock_guard lock(state.db_mutex);
    if (!state.db) return not_available();
    auto messages = read_messages(*state.db, *project_id);
    if (!messages) return storage_failure(messages.error());
    return messages;
}

Result<void> append_conversation_messages(AppState& state, std::string_view raw_id,
                                          const std::vector<ChatMessage>& messages) {
    auto project_id = checked_project_id(raw_id);
    if (!project_id) return project_id.error();
    for (const auto& m : messages)
        if (auto error = check_message(m)) return *error;

    // Messages belong to a project that exists. The project's lock is held
    // from this check to the commit, and a deletion holds it while it removes
    // the folder and the conversation, so a late append can neither outlive
    // its project nor reappear in the next project of the same name.
    const auto project_lock = state.project_locks.of(*project_id);
    std::lock_guard hold_project(*project_lock);
    if (auto missing = require_project(state.config.workspace_root, *project_id)) return *missing;
    if (messages.empty()) return {};

    // Encoding cannot depend on the database, so it is done before the lock
    // is taken; a failure still leaves nothing of the call stored.
    std::vector<std::optional<std::string>> files;
    files.reserve(messages.size());
    for (const auto& m : messages) {
        auto encoded = encode_files(m);
        if (!encoded) return encoded.error();
        files.push_back(std::move(encoded).value());
    }
    const std::string now = now_rfc3339();

    std::lock_guard lock(state.db_mutex);
    if (!state.db) return not_available();
    if (auto r = write_messages(*state.db, *project_id, messages, files, now); !r)
        return r.error().kind() == ErrorKind::Validation ? r.error() : storage_failure(r.error());
    return {};
}

Result<void> clear_conversation(AppState& state, std::string_view raw_id) {
    auto project_id = checked_project_id(raw_id);
    if (!project_id) return project_id.error();

    std::lock_guard lock(state.db_mutex);
    if (!state.db) return not_available();
    if (auto r = delete_conversation(*state.db, *project_id); !r) return storage_failure(r.error());
    return {};
}

}  // namespace corvane
