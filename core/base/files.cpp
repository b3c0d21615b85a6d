#include "base/files.hpp"

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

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

std::optional<std::string> read_file(const fs::path& path, std::error_code& ec) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        ec = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    return ss.str();
}

}  // namespace corvane
