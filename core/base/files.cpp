#include "base/files.hpp"

#include <cerrno>
#include <mutex>

namespace corvane {

namespace {
std::mutex g_home_mutex;
fs::path g_home;  // guarded by g_home_mutex; set once at start-up
}  // namespace

void set_display_home(fs::path home) {
    std::lock_guard lock(g_home_mutex);
    g_home = std::move(home);
}

std::string display_path(const fs::path& path) {
    fs::path home;
    {
        std::lock_guard lock(g_home_mutex);
        home = g_home;
    }
    return display_path(path, home);
}

std::string display_path(const fs::path& path, const fs::path& home) {
    if (home.empty()) return path.string();
    // Component-by-component comparison, so /home/anna does not match /home/an.
    auto p = path.begin();
    for (auto h = home.begin(); h != home.end(); ++h, ++p) {
        if (h->empty() && std::next(h) == home.end()) break;  // trailing slash of home
        if (p == path.end() || *p != *h) return path.string();
    }
    std::string rest;
    for (; p != path.end(); ++p) {
        if (p->empty()) continue;  // a trailing separator yields an empty element
        if (!rest.empty()) rest += '/';
        rest += p->string();
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    // The home folder itself shows as "~/" rather than "~//".
    if (rest.empty()) return "~/";
    return "~/" + rest + "/";
}

std::string describe(const std::error_code& ec) {
    std::string m = ec.message();
    // A system description is shown after ": " on one line.
    for (char& c : m)
        if (c == '\n' || c == '\r') c = ' ';
    // The core's own refusals are sentences of their own, with no system code.
    if (ec.category() == file_refusal_category()) return m;
    return m + " (os error " + std::to_string(ec.value()) + ")";
}

CoreError could_not_create(const fs::path& path, const std::error_code& ec) {
    return CoreError::filesystem(display_path(path) + " could not be created: " + describe(ec));
}
CoreError could_not_read(const fs::path& path, const std::error_code& ec) {
    return CoreError::filesystem(display_path(path) + " could not be read: " + describe(ec));
}
CoreError could_not_write(const fs::path& path, const std::error_code& ec) {
    return CoreError::filesystem(display_path(path) + " could not be written: " + describe(ec));
}
CoreError could_not_delete(const fs::path& path, const std::error_code& ec) {
    return CoreError::filesystem(display_path(path) + " could not be deleted: " + describe(ec));
}

namespace {

class FileRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "corvane.file"; }
    std::string message(int value) const override {
        switch (static_cast<FileRefusal>(value)) {
            case FileRefusal::NotRegularFile: return "it is not a regular file";
            case FileRefusal::TooLarge: return "it is larger than a file of this kind may be";
        }
        return "it cannot be read";
    }
};

}  // namespace

const std::error_category& file_refusal_category() {
    static const FileRefusalCategory category;
    return category;
}

std::error_code make_error_code(FileRefusal refusal) {
    return {static_cast<int>(refusal), file_refusal_category()};
}

}  // namespace corvane
