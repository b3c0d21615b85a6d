/*
 * Renders a caught exception as one log line: the pointer is rethrown to read its message, which
 * is escaped and then put after the caller's context.
 */
#include "base/tasks.hpp"

#include "base/logging.hpp"
#include "base/text.hpp"

#include <cstdio>
#include <stdexcept>

namespace corvane {

namespace {

std::string escaped(std::string_view text) {
    // Valid UTF-8 is kept; lossy decoding marks where bytes were not text.
    const std::string decoded = lossy_utf8(text);
    std::string out;
    out.reserve(decoded.size());
    for (unsigned char c : decoded) {
        // The backslash is escaped too, so the output stays unambiguous: a newline becomes \x0a,
        // while a message already holding those four characters comes out as \x5cx0a.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string describe_exception(const std::exception_ptr& failure) {
    try {
        // The pointer must not be null: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return escaped(e.what());
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void log_caught_exception(std::string_view context, const std::exception_ptr& failure) {
    log_error("corvane_lib", std::string(context) + ": " + describe_exception(failure));
}

}  // namespace corvane
