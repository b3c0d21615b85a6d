#pragma once
// Points tool discovery at folders a test controls: PATH and HOME are set
// for the life of the object and the search list is built again, then both
// are restored. Tests run one at a time per process, so no child is started
// while the variables change.

#include "process/tools.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace corvane::test_support {

class ToolEnvironment {
public:
    ToolEnvironment(const std::string& path, const std::filesystem::path& home)
        : old_path_(read("PATH")), old_home_(read("HOME")) {
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        rebuild_tool_search_dirs();
    }
    ~ToolEnvironment() {
        restore("PATH", old_path_);
        restore("HOME", old_home_);
        rebuild_tool_search_dirs();
    }
    ToolEnvironment(const ToolEnvironment&) = delete;
    ToolEnvironment& operator=(const ToolEnvironment&) = delete;

private:
    static std::optional<std::string> read(const char* name) {
        const char* v = ::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> old_path_, old_home_;
};

// Writes an executable script.
inline std::filesystem::path write_script(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

}  // namespace corvane::test_support
