#pragma once
// The one recording shell of the core tests: the windows as the services see
// them. Every event, window, closed label and opened address is kept in
// order; a test can make the window system refuse.

#include "host/shell.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test_support {

class RecordingShell final : public Shell {
public:
    struct Event {
        std::string name;
        Json payload;
    };
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload});
    }
    Result<void> show_web_window(const WebWindowOptions& options) override {
        std::lock_guard lock(mutex_);
        windows_.push_back(options);
        if (refuse_windows) return CoreError::unknown("the window system refused");
        return {};
    }
    void close_window(const std::string& label) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(label);
    }
    Result<void> open_external(const std::string& uri) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(uri);
        return {};
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The chunks of one output stream, concatenated in the order they were sent.
    std::string stream_text(const std::string& project_id, const std::string& stream) const {
        std::string text;
        for (const auto& e : events())
            if (e.payload["projectId"] == project_id && e.payload["stream"] == stream)
                text += e.payload["chunk"].get<std::string>();
        return text;
    }
    std::vector<WebWindowOptions> windows() const {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<std::string> closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    bool refuse_windows = false;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<WebWindowOptions> windows_;
    std::vector<std::string> closed_;
    std::vector<std::string> opened_;
};

}  // namespace corvane::test_support
