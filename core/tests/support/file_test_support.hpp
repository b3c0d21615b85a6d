#pragma once
// core/tests/support/: what the core test areas share: temporary folders,
// test application states, recording shells and process sandboxes.
//
// Shared set-up for the project file, asset and path tests: a real folder
// tree in a fresh temporary folder, and a way to call a command through the
// real command table.

#include "state/app_state.hpp"
#include "commands/registry.hpp"
#include "conversations/database.hpp"  // AppState owns a Database; make_shared needs it whole
#include "tests/support/recording_shell.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_state.hpp"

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

// Calls `command` through `dispatcher`, as the shell does, and waits for the
// answer.
inline CommandReply call_command(Dispatcher& dispatcher, const std::string& command, Json args) {
    std::optional<CommandReply> reply;
    dispatcher.dispatch(command, std::move(args), [&](CommandReply r) { reply = std::move(r); });
    dispatcher.drain();
    if (!reply) throw std::runtime_error("no reply from " + command);
    return std::move(*reply);
}

// A workspace in a temporary folder with the project folder `projects/p`.
struct Workspace {
    TempDir root;
    fs::path workspace = root.path() / "ws";
    fs::path project = workspace / "projects" / "p";
    std::shared_ptr<AppState> state = StateBuilder().workspace(workspace);
    RecordingShell shell;

    Workspace() { make_project(workspace, "p"); }

    // Calls `command` through the real command table, as the shell does.
    CommandReply call(const std::string& command, Json args) {
        Dispatcher dispatcher(state, shell, build_command_table(), 1);
        return call_command(dispatcher, command, std::move(args));
    }
};

// Text of a reply, for comparisons: the JSON value, the error's JSON form, or
// the plain-text failure marked as such.
inline std::string reply_text(const CommandReply& reply) {
    if (auto* j = std::get_if<Json>(&reply)) return j->dump();
    if (auto* t = std::get_if<JsonText>(&reply)) return t->text;
    if (auto* e = std::get_if<CoreError>(&reply)) return e->to_json().dump();
    return "plain: " + std::get<PlainFailure>(reply).text;
}

}  // namespace corvane::test_support
