#pragma once
// core/tests/support/: what the core test areas share: temporary folders,
// test application states, recording shells and process sandboxes.
//
// Shared set-up for the project file, asset and path tests: a real folder
// tree in a fresh temporary folder, and a way to call a command through the
// real command table.

#include "app/app_state.hpp"
#include "commands/registry.hpp"
#include "conversations/database.hpp"  // AppState owns a Database; make_shared needs it whole

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvane::test_support {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "corvane-files") {
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("could not write " + file.string());
}

// The file's bytes, or "<missing>" when there is nothing to read.
inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A workspace in a temporary folder with the project folder `projects/p`.
struct Workspace {
    TempDir root;
    fs::path workspace = root.path() / "ws";
    fs::path project = workspace / "projects" / "p";
    std::shared_ptr<AppState> state = [this] {
        auto s = std::make_shared<AppState>();
        s->config.workspace_root = workspace;
        return s;
    }();

    Workspace() { fs::create_directories(project); }

    // Calls `command` through the real command table, as the shell does.
    CommandReply call(const std::string& command, Json args) {
        Dispatcher dispatcher(state, nullptr, build_command_table(), 1);
        std::optional<CommandReply> reply;
        dispatcher.dispatch(command, std::move(args), [&](CommandReply r) { reply = std::move(r); });
        dispatcher.drain();
        if (!reply) throw std::runtime_error("no reply from " + command);
        return std::move(*reply);
    }
};

// Text of a reply, for comparisons: the JSON value, the error's JSON form, or
// the plain-text failure marked as such.
inline std::string reply_text(const CommandReply& reply) {
    if (auto* j = std::get_if<Json>(&reply)) return j->dump();
    if (auto* e = std::get_if<CoreError>(&reply)) return e->to_json().dump();
    return "plain: " + std::get<PlainFailure>(reply).text;
}

}  // namespace corvane::test_support
