/*
 * Formats a system clock time as UTC text by splitting it into a day, a time of day and a
 * sub-second rest, each taken with floor so that the clock and the fraction are never negative.
 */
#include "base/time.hpp"

#include <cstdio>

namespace corvane {

std::string rfc3339(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    // The calendar arithmetic of <chrono> works for times before 1970 too,
    // where the fraction stays positive because `floor` rounds down.
    const auto day = floor<days>(tp);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(tp - day));
    // Half a second before 1970 floors to second -1 and leaves 500,000,000 ns, so it prints as
    // 1969-12-31T23:59:59.500+00:00.
    const auto nanos = duration_cast<nanoseconds>(tp - floor<seconds>(tp)).count();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string out = text;
    // The shortest width that loses nothing is chosen: 120,000,000 ns gives .120, 1,500,000 ns
    // gives .001500, and 1,500 ns needs all nine digits, .000001500.
    if (nanos == 0) {
    } else if (nanos % 1'000'000 == 0) {
        std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        out += text;
    } else if (nanos % 1'000 == 0) {
        std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(nanos / 1'000));
        out += text;
    } else {
        std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
        out += text;
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

}  // namespace corvane
