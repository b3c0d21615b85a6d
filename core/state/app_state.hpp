#pragma once

#include "state/config.hpp"
#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace corvane {

class Database;
class HttpClient;

// Whether the shared template is prepared. It settles exactly once; each
// waiter is woken through a channel of its own that `settle` closes (see
// app_state.cpp for why that cannot be missed).
class TemplateReadiness {
public:
    void settle(std::optional<std::filesystem::path> path);
    bool settled() const;
    std::optional<std::filesystem::path> path() const;
    // Waits until settled or until `limit` passes; true when settled.
    boost::asio::awaitable<bool> wait(std::chrono::milliseconds limit);
    // Runs inside `wait` after the waiter is registered and before it
    // sleeps, so that a test can settle exactly in that gap.
    void run_after_register_for_tests(std::function<void()> hook) { after_register_for_tests_ = std::move(hook); }

private:
    struct Waiter;
    mutable std::mutex mutex_;  // guards the three members below; never held across an await
    std::optional<std::filesystem::path> path_;
    bool settled_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    std::function<void()> after_register_for_tests_;  // set before any wait, by tests only
};

// A value behind a reader-writer lock. The locks are only ever held for a
// read or a replace, never across an await, so plain blocking locks serve.
template <typename T>
class Guarded {
public:
    T get() const {
        std::shared_lock lock(m_);
        return v_;
    }
    void set(T v) {
        std::unique_lock lock(m_);
        v_ = std::move(v);
    }
    template <typename F>
    auto with(F&& f) {
        std::unique_lock lock(m_);
        return f(v_);
    }

private:
    mutable std::shared_mutex m_;
    T v_{};
};

// One lock per project, so that every read-modify-write of a project's
// metadata, every change to its files and its deletion run one at a time:
// two updates cannot lose each other's members, and nothing can write into a
// project while it is being deleted. A lock is held only for synchronous
// work on a worker thread, never across an await. Locks are made on first
// use and kept; a project id costs one small entry.
class ProjectLocks {
public:
    std::shared_ptr<std::mutex> of(const std::string& project_id) {
        std::lock_guard lock(mutex_);
        auto& slot = locks_[project_id];
        if (!slot) slot = std::make_shared<std::mutex>();
        return slot;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// What start-up did about a conversation history it could not use. The UI
// shows it once, so the user learns where the old history went.
struct HistoryNotice {
    // Where the unusable file was moved; empty when it could not be moved.
    std::filesystem::path moved_to;
    // Why the file could not be used, in SQLite's words.
    std::string reason;
    // False when this session runs without any history.
    bool available = true;
};

// Filled in by the process runner, preview server and deployment services.
struct PreviewServer;
struct VercelOperation;

// The one shared state of the core, created at start and shared by every
// command for the life of the process. Configuration is read-only; every
// other member is behind its own lock and is changed only by its owner.
struct AppState {
    Config config;
    std::shared_ptr<HttpClient> http;

    Guarded<std::map<std::string, std::shared_ptr<PreviewServer>>> preview_servers;
    // Project id -> how many times its preview was stopped. A start notes the
    // count when it begins and registers only if it is unchanged, so a stop
    // (or a deletion) ends a start that is still waiting for its server.
    // Read and raised under the lock of preview_servers' own Guarded only in
    // the order preview_servers, then this.
    Guarded<std::map<std::string, uint64_t>> preview_stops;
    // Project id -> the process ids of every install or build running for it,
    // oldest first. A project can have several runs at once; each removes
    // only its own id when it ends, and a cancel ends all of them.
    Guarded<std::map<std::string, std::vector<int>>> processes;
    ProjectLocks project_locks;

    Guarded<std::shared_ptr<VercelOperation>> vercel_operation;
    Guarded<std::optional<std::string>> vercel_account;
    Guarded<std::optional<std::string>> vercel_error;

    Guarded<std::optional<std::string>> api_key;  // never logged or returned
    // Held by a key set or clear from its file change through its memory
    // update, so that concurrent calls change both in the same order and the
    // key in memory is always the key on disk. Readers never take it.
    std::mutex api_key_store;

    TemplateReadiness template_readiness;

    // Held by each generation-queue command for its whole read and write of
    // the queue file, so that two changes never start from the same old queue.
    std::mutex generation_queue;
    // Held by each settings command for its whole read and write of the
    // settings file, for the same reason.
    std::mutex settings_file;

    // Exactly one connection; every database operation holds this mutex for
    // its whole duration on a worker thread, never across an await.
    std::mutex db_mutex;
    std::unique_ptr<Database> db;
    // Set once at start-up, before any command runs; read-only afterwards.
    std::optional<HistoryNotice> history_notice;

    ~AppState();  // in app/state_setup.cpp, where the database type is whole
};

}  // namespace corvane
