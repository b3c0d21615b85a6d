#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

// A thin RAII layer over the SQLite C API. Every failure is a CoreError of
// kind filesystem whose message is SQLite's own description of the problem
// (sqlite3_errmsg), not a sentence for the user: the service that called puts
// it into its own message as the {reason}.
//
// Thread safety: connections are opened without SQLite's own mutexes, so a
// Database and every Statement made from it must be used by one thread at a
// time. The application guarantees that with AppState::db_mutex.

class Database;

// One prepared statement. Values are always bound as parameters, never pasted
// into the SQL text. A Statement must not outlive the Database it came from.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binding returns the statement so that calls chain. A binding failure
    // is kept and reported by the next step() or run(), so that call sites do
    // not have to check every parameter one by one. Indexes start at 1.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::nullptr_t);
    // An empty optional is bound as NULL.
    Statement& bind(int index, const std::optional<std::string>& text);

    // Advances one row: true when a row is ready to read, false when the
    // statement has finished.
    Result<bool> step();
    // Runs a statement that returns no rows to completion.
    Result<void> run();
    // Makes the statement ready to run again; bindings are kept.
    void reset();

    // Column readers for the current row; indexes start at 0. A NULL value
    // reads as empty text or 0, so use column_optional_text where NULL means
    // something.
    bool column_is_null(int index) const;
    std::string column_text(int index) const;
    std::optional<std::string> column_optional_text(int index) const;
    int64_t column_int(int index) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void note_bind_result(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // The first binding failure, reported by the next step.
    std::optional<std::string> bind_error_;
};

struct DatabaseOptions {
    std::chrono::milliseconds busy_timeout{5000};
};

// One connection, opened for reading and writing, created when missing, with
// URI file names allowed and extended result codes on.
class Database {
public:
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file, DatabaseOptions options = {});

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Prepares exactly one SQL statement.
    Result<Statement> prepare(std::string_view sql);
    // The same, for a statement run again and again (such as the read of a
    // conversation): it is prepared once and kept for the connection's life,
    // and handed out reset with its bindings cleared. The caller resets it
    // again when done (ResetWhenDone), so that no read stays open between
    // calls. The pointer stays valid as long as the Database.
    Result<Statement*> prepare_cached(std::string_view sql);
    // Runs SQL text without parameters, possibly several statements, and
    // discards any rows: meant for settings and schema, never for values.
    Result<void> execute(const std::string& sql);
    Result<void> set_busy_timeout(std::chrono::milliseconds timeout);

    // True when the latest failure on this connection says the file is not a
    // database or is damaged ("file is not a database", "malformed"), as
    // opposed to a failure of access, space or locking.
    bool last_failure_is_damage() const;
    // True when the latest failure is another connection holding the file
    // (SQLITE_BUSY or SQLITE_LOCKED), which goes away by waiting.
    bool last_failure_is_busy() const;
    // The integrity check that reads every page: the empty string when the
    // file is sound, else SQLite's first finding.
    Result<std::string> quick_check();
    // Closing then leaves the write-ahead log as it is, instead of copying it
    // into the file: for a damaged file that is kept aside as it was found.
    void keep_log_on_close();

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int64_t changes() const;
    // False while a transaction is open.
    bool autocommit() const;

private:
    explicit Database(sqlite3* db) : db_(db) {}

    sqlite3* db_;
    // Finalised as the members are destroyed; the close_v2 in the destructor
    // waits for that.
    std::vector<std::pair<std::string, std::unique_ptr<Statement>>> cached_;
};

// Resets a statement from prepare_cached when the scope ends, on every path.
class ResetWhenDone {
public:
    explicit ResetWhenDone(Statement& statement) : statement_(statement) {}
    ~ResetWhenDone() { statement_.reset(); }
    ResetWhenDone(const ResetWhenDone&) = delete;
    ResetWhenDone& operator=(const ResetWhenDone&) = delete;

private:
    Statement& statement_;
};

// A write transaction that rolls back when it is destroyed without commit(),
// so an early return on any failure leaves nothing of the work behind.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so another process
    // holding the file is waited for by the busy time-out instead of failing
    // later when a read lock would have to be upgraded.
    static Result<Transaction> begin(Database& db);

    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}
    // Null once committed or moved from.
    Database* db_;
};

}  // namespace corvane
