/*
 * Holds helpers for times, paths, error texts, file reading and UTF-8 text. The file error
 * builders combine display_path, which shortens a path under the home folder, with describe, which
 * words the system's error code. That home folder is the one piece of shared state: it is set
 * through set_display_home and read under a mutex, and until it is set paths are shown unchanged.
 * The remaining functions depend only on their arguments and the system.
 */
#include "base/util.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <mutex>

namespace corvane {

std::string rfc3339(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto since = tp.time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - secs).count();
    // duration_cast truncates toward zero, so half a second before 1970 arrives as 0 s and
    // -500,000,000 ns. Borrowing one second turns that into -1 s and 500,000,000 ns, printed as
    // 23:59:59.500 on 1969-12-31.
    if (nanos < 0) {  // times before 1970 still format with a positive fraction
        nanos += 1'000'000'000;
        secs -= seconds(1);
    }
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    // gmtime_r fills the caller's struct, so threads formatting times at once do not share a
    // static buffer as they would with gmtime.
    gmtime_r(&t, &tm);
    char base[32];
    std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = base;
    char frac[16];
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        out += frac;
    } else if (nanos % 1'000 == 0) {
        std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(nanos / 1'000));
        out += frac;
    } else {
        std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
        out += frac;
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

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
        // Copied under the lock, so the comparison below works on a stable value and the mutex is
        // not held while strings are built.
        home = g_home;
    }
    return display_path(path, home);
}

std::string display_path(const fs::path& path, const fs::path& home) {
    if (home.empty()) return path.string();
    // Component-by-component comparison, so /home/anna does not match /home/an.
    auto p = path.begin();
    // Both iterators advance together, so afterwards p stands at the first component below home.
    // With home /home/anna/ and path /home/anna/site, the loop stops at home's empty last element
    // and leaves "site", shown as ~/site/. A path that ends before home does is returned
    // unchanged.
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
    // The closing slash is added without looking at the disk, so a file is shown with one as well.
    return "~/" + rest + "/";
}

std::string describe(const std::error_code& ec) {
    std::string m = ec.message();
    // A system description is shown after ": " on one line.
    for (char& c : m)
        if (c == '\n' || c == '\r') c = ' ';
    // The number stays next to the message because the wording can vary between systems and
    // locales.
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

// An empty file gives an empty string and a failure gives nullopt, so callers must test the
// optional and not the text. On success `ec` is left as it was, so it says nothing then.
std::optional<std::string> read_file(const fs::path& path, std::error_code& ec) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A zero code would read as success, so ENOENT stands in when the failed open left errno
        // unset.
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

size_t utf8_length(std::string_view text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, at
    // its lead byte: "\xC3\xA9" is two bytes but counts as 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text is refused without reading past it.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC builds 0x2, 0x82, then 0x20AC. The
            // value is needed for the range check below, which refuses C0 AF because its two bytes
            // encode only 0x2F.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string trim(std::string_view text) {
    // Unicode white space as well as ASCII: a trimmed id or name must not keep
    // a no-break space that looks like nothing on screen.
    auto is_space_at = [&](size_t pos, bool backwards, size_t& width) -> bool {
        static const char* const kSpaces[] = {
            " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
            "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
            "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
            "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
            "\xE3\x80\x80"};
        for (const char* sp : kSpaces) {
            size_t w = std::strlen(sp);
            if (backwards) {
                // Going backwards, `pos` is one past the character's last byte. The `pos >= w`
                // test must come first, because the unsigned subtraction would otherwise wrap
                // around.
                if (pos >= w && text.substr(pos - w, w) == sp) {
                    width = w;
                    return true;
                }
            } else if (text.substr(pos, w) == sp) {
                width = w;
                return true;
            }
        }
        return false;
    };
    // Each step moves by a whole character's width, so a multi-byte space is never split. Text
    // made only of white space moves b up to e in the first loop, the second does not run, and the
    // result is empty.
    size_t b = 0, e = text.size(), w = 0;
    while (b < e && is_space_at(b, false, w)) b += w;
    while (e > b && is_space_at(e, true, w)) e -= w;
    return std::string(text.substr(b, e - b));
}

}  // namespace corvane
