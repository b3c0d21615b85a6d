/*
 * Decides which messages are logged and writes them to standard error through spdlog.
 * LogFilter::parse turns a text spec into directives and an optional regex, and install_logger
 * publishes that filter together with a new logger under one mutex. Each log call copies both
 * pointers under the mutex, then filters and writes after releasing it. Before install_logger
 * runs, log drops everything, while log_enabled already answers from an errors-only filter.
 */
#include "base/logging.hpp"

#include "base/text.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// An unknown word gives nullopt rather than a default level, which lets LogFilter::parse take a
// bare word as a target and reject a bad level after "=".
std::optional<LogLevel> parse_level(std::string_view s) {
    const std::string l = ascii_lower(s);
    if (l == "off") return LogLevel::Off;
    if (l == "error") return LogLevel::Error;
    if (l == "warn") return LogLevel::Warn;
    if (l == "info") return LogLevel::Info;
    if (l == "debug") return LogLevel::Debug;
    if (l == "trace") return LogLevel::Trace;
    return std::nullopt;
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A directive covers its own target and anything below it after "::". So "net" covers "net" and
// "net::http" but not "network".
bool target_covers(std::string_view directive, std::string_view target) {
    if (target.size() < directive.size() || target.substr(0, directive.size()) != directive) return false;
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

LogFilter LogFilter::errors_only() {
    LogFilter f;
    f.directives.push_back({std::nullopt, LogLevel::Error});
    return f;
}

LogFilter LogFilter::parse(std::string_view spec) {
    LogFilter f;
    // The regex comes after the first "/" so that it may itself contain commas.
    std::string_view dirs = spec;
    if (auto slash = spec.find('/'); slash != std::string_view::npos) {
        dirs = spec.substr(0, slash);
        std::string pattern(spec.substr(slash + 1));
        try {
            // If the pattern does not compile, regex stays empty and matches accepts every
            // message, while the directives before the slash still apply.
            f.regex.emplace(pattern);
            f.pattern = pattern;
        } catch (const std::regex_error&) {
            f.rejected.push_back("/" + pattern);
        }
    }
    size_t start = 0;
    // In "info,net=debug" the parts end at 4 and 14, so start goes 0, 5, 15 and the loop stops
    // past the length of 14. An empty spec takes one pass and adds nothing.
    while (start <= dirs.size()) {
        size_t end = dirs.find(',', start);
        if (end == std::string_view::npos) end = dirs.size();
        std::string_view part = strip(dirs.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is a level if it names one, otherwise a target
            // switched on at every level.
            if (auto lvl = parse_level(part))
                f.directives.push_back({std::nullopt, *lvl});
            else
                f.directives.push_back({std::string(part), LogLevel::Trace});
            continue;
        }
        std::string_view target = strip(part.substr(0, eq));
        std::string_view level = strip(part.substr(eq + 1));
        auto lvl = parse_level(level);
        // "=info", "net=" and "net=loud" all land here. Such a part is kept whole for
        // install_logger to report, and the other parts still count.
        if (target.empty() || !lvl || part.find('=', eq + 1) != std::string_view::npos) {
            f.rejected.emplace_back(part);
            continue;
        }
        f.directives.push_back({std::string(target), *lvl});
    }
    // An empty filter still shows errors, like an unset one.
    if (f.directives.empty()) f.directives.push_back({std::nullopt, LogLevel::Error});
    return f;
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
    // The longest matching target wins; otherwise the last bare level; a
    // target that no directive names is not logged at all.
    std::optional<LogLevel> allowed;
    size_t best_len = 0;
    bool target_matched = false;
    for (const auto& d : directives) {
        if (d.target) {
            // With "info,net=debug,net::http=warn", the target "net::http" gets warn, "net" gets
            // debug and "disk" gets info. The >= lets the later of two directives for the same
            // target win.
            if (target_covers(*d.target, target) && (!target_matched || d.target->size() >= best_len)) {
                allowed = d.level;
                best_len = d.target->size();
                target_matched = true;
            }
        } else if (!target_matched) {
            // Skipped once a target has matched, so a bare level never overrides a named target,
            // wherever it stands in the spec.
            allowed = d.level;
        }
    }
    if (!allowed || level == LogLevel::Off) return false;
    // Relies on LogLevel values rising from Off to Trace: with info allowed, warn passes and debug
    // does not. A message at level Off would pass this test, hence the check before it.
    return static_cast<int>(level) <= static_cast<int>(*allowed);
}

bool LogFilter::matches(std::string_view message) const {
    if (!regex) return true;
    // A search, not a full match: the pattern may occur anywhere in the message.
    return std::regex_search(message.begin(), message.end(), *regex);
}

// Null stands for an unset variable. The comparison is case-sensitive, and any other text falls
// back to Auto.
LogStyle parse_log_style(const char* value) {
    if (!value) return LogStyle::Auto;
    std::string_view v(value);
    if (v == "always") return LogStyle::Always;
    if (v == "never") return LogStyle::Never;
    return LogStyle::Auto;
}

namespace {
std::mutex g_logger_mutex;
std::shared_ptr<const LogFilter> g_filter = std::make_shared<LogFilter>(LogFilter::errors_only());
// Null until install_logger runs; guarded by g_logger_mutex, as is g_filter.
std::shared_ptr<spdlog::logger> g_logger;

std::shared_ptr<const LogFilter> current_filter() {
    // The returned pointer keeps its filter alive even if install_logger replaces g_filter
    // meanwhile.
    std::lock_guard lock(g_logger_mutex);
    return g_filter;
}

spdlog::level::level_enum to_spd(LogLevel l) {
    switch (l) {
        case LogLevel::Error: return spdlog::level::err;
        case LogLevel::Warn: return spdlog::level::warn;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Trace: return spdlog::level::trace;
        case LogLevel::Off: break;
    }
    return spdlog::level::off;
}
}  // namespace

void install_logger(LogFilter filter, LogStyle style) {
    auto mode = style == LogStyle::Always  ? spdlog::color_mode::always
                : style == LogStyle::Never ? spdlog::color_mode::never
                                           : spdlog::color_mode::automatic;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    auto logger = std::make_shared<spdlog::logger>("corvane", sink);
    logger->set_level(spdlog::level::trace);  // our own filter decides
    // The bracket opened here is closed by the format string in log, so the two must change
    // together. The Z is literal text, which is true only because the time is formatted as UTC.
    logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %v", spdlog::pattern_time_type::utc);
    // Written straight to the new logger, so these warnings appear even when the filter is "off".
    // This has to come before the filter is moved from below.
    for (const auto& bad : filter.rejected)
        logger->warn("warning: invalid logging spec '{}', ignoring it", bad);
    std::lock_guard lock(g_logger_mutex);
    g_filter = std::make_shared<const LogFilter>(std::move(filter));
    g_logger = std::move(logger);
}

// Ignores the regex and whether a logger is installed, so true does not promise that a line will
// be written.
bool log_enabled(std::string_view target, LogLevel level) { return current_filter()->enabled(target, level); }

void log(std::string_view target, LogLevel level, std::string_view message) {
    std::shared_ptr<const LogFilter> filter;
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(g_logger_mutex);
        filter = g_filter;
        logger = g_logger;
    }
    // The regex runs last, and only for messages whose target and level already passed; it sees
    // the message text, not the target.
    if (!logger || !filter->enabled(target, level) || !filter->matches(message)) return;
    // The target goes after the level so a line reads like "INFO corvane_lib] ...".
    logger->log(to_spd(level), "{}] {}", target, message);
}

void shutdown_logger() { spdlog::shutdown(); }

}  // namespace corvane
