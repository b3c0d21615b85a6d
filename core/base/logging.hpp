#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class LogLevel { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The logging filter read from CORVANE_LOG: comma-separated directives, each
// a level alone or `target=level`, with an optional `/regex` after the last
// directive that every message must match. A directive's target matches the
// target itself and every module path below it (`corvane_lib` covers
// `corvane_lib::process`); the longest matching target wins.
struct LogFilter {
    struct Directive {
        std::optional<std::string> target;
        LogLevel level;
    };
    std::vector<Directive> directives;
    std::optional<std::string> pattern;
    std::optional<std::regex> regex;
    // Directives that could not be read, kept so start-up can warn about them.
    std::vector<std::string> rejected;

    static LogFilter parse(std::string_view spec);
    static LogFilter errors_only();

    bool enabled(std::string_view target, LogLevel level) const;
    bool matches(std::string_view message) const;
};

enum class LogStyle { Auto, Always, Never };
LogStyle parse_log_style(const char* value);

// Installs the process-wide logger writing to standard error.
void install_logger(LogFilter filter, LogStyle style);
// Flushes and closes the logger; called once, just before the process ends.
void shutdown_logger();

bool log_enabled(std::string_view target, LogLevel level);
void log(std::string_view target, LogLevel level, std::string_view message);

inline void log_error(std::string_view target, std::string_view m) { log(target, LogLevel::Error, m); }
inline void log_warn(std::string_view target, std::string_view m) { log(target, LogLevel::Warn, m); }
inline void log_info(std::string_view target, std::string_view m) { log(target, LogLevel::Info, m); }
inline void log_debug(std::string_view target, std::string_view m) { log(target, LogLevel::Debug, m); }

}  // namespace corvane
