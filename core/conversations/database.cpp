#include "conversations/database.hpp"

#include <sqlite3.h>

namespace corvane {

namespace {

CoreError sqlite_failure(sqlite3* db, int rc) {
    // sqlite3_errmsg describes the latest failure on the connection in more
    // detail than the generic text of the code ("no such table: x" rather
    // than "SQL logic error"), so it is preferred whenever there is a handle.
    return CoreError::filesystem(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

// ---- Statement ----------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        bind_error_ = std::move(other.bind_error_);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note_bind_result(int rc) {
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errmsg(db_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer
    // need not outlive the statement. The 64-bit form takes any length and
    // lets SQLite itself refuse text above its own limit.
    note_bind_result(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    note_bind_result(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    note_bind_result(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, std::string_view(*text));
    return bind(index, nullptr);
}

Result<bool> Statement::step() {
    if (bind_error_) return CoreError::filesystem(*bind_error_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return sqlite_failure(db_, rc);
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return row.error();
        if (!*row) return {};
    }
}

void Statement::reset() {
    // The result of sqlite3_reset repeats the failure of the last step, which
    // was already reported by step(), so it carries nothing new here.
    sqlite3_reset(stmt_);
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

std::string Statement::column_text(int index) const {
    // The text pointer must be taken before the byte count, as SQLite
    // documents, because asking for the text may convert the value.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    int size = sqlite3_column_bytes(stmt_, index);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    if (column_is_null(index)) return std::nullopt;
    return column_text(index);
}

int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

// ---- Database -----------------------------------------------------------

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file, DatabaseOptions options) {
    // No SQLite mutexes: the one connection is already serialised by
    // AppState::db_mutex, so SQLite's own locking would only add cost.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it
        // holds the description and must still be closed.
        CoreError error = sqlite_failure(handle, rc);
        sqlite3_close_v2(handle);
        return error;
    }
    std::unique_ptr<Database> db(new Database(handle));
    sqlite3_extended_result_codes(handle, 1);
    if (auto r = db->set_busy_timeout(options.busy_timeout); !r) return r.error();
    return db;
}

Database::~Database() {
    // The kept statements go first, so that the close below is the real one:
    // as the last connection it copies the write-ahead log into the file and
    // removes it. close_v2 still defers the close should a statement made by
    // prepare() outlive the connection, instead of failing and leaking it.
    cached_.clear();
    sqlite3_close_v2(db_);
}

bool Database::last_failure_is_damage() const {
    const int primary = sqlite3_extended_errcode(db_) & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool Database::last_failure_is_busy() const {
    const int primary = sqlite3_extended_errcode(db_) & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

Result<std::string> Database::quick_check() {
    auto statement = prepare("PRAGMA quick_check(1)");
    if (!statement) return statement.error();
    auto row = statement->step();
    if (!row) return row.error();
    if (!*row) return std::string("the integrity check gave no answer");
    std::string finding = statement->column_text(0);
    if (finding == "ok") return std::string();
    return finding;
}

void Database::keep_log_on_close() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
    return Statement(db_, stmt);
}

Result<Statement*> Database::prepare_cached(std::string_view sql) {
    for (auto& [text, statement] : cached_) {
        if (text != sql) continue;
        statement->reset();
        sqlite3_clear_bindings(statement->stmt_);
        statement->bind_error_.reset();
        return statement.get();
    }
    sqlite3_stmt* stmt = nullptr;
    // PERSISTENT tells SQLite the statement is kept for long, so it takes
    // its memory from the general heap rather than the short-lived lookaside.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
    cached_.emplace_back(std::string(sql), std::unique_ptr<Statement>(new Statement(db_, stmt)));
    return cached_.back().second.get();
}

Result<void> Database::execute(const std::string& sql) {
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
    return {};
}

Result<void> Database::set_busy_timeout(std::chrono::milliseconds timeout) {
    int rc = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
    if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
    return {};
}

int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// ---- Transaction --------------------------------------------------------

Result<Transaction> Transaction::begin(Database& db) {
    if (auto r = db.execute("BEGIN IMMEDIATE"); !r) return r.error();
    return Transaction(db);
}

Result<void> Transaction::commit() {
    if (!db_) return {};
    auto r = db_->execute("COMMIT");
    // A failed COMMIT (the file busy, say) leaves the transaction open, so
    // the guard stays armed and the destructor rolls it back.
    if (r) db_ = nullptr;
    return r;
}

Transaction::~Transaction() {
    // SQLite rolls some failures back by itself (a full disk, for one); a
    // ROLLBACK then would only fail with "no transaction is active".
    if (db_ && !db_->autocommit()) (void)db_->execute("ROLLBACK");
}

}  // namespace corvane
