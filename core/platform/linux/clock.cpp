#include "platform/clock.hpp"

#include <time.h>

#include <cstdio>

namespace corvane::platform {

std::string local_day_and_time(std::chrono::system_clock::time_point time) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = std::chrono::system_clock::to_time_t(time);
    struct tm local {};
    // The month names are spelled out here rather than by strftime, so the
    // text does not change with the process's locale.
    if (localtime_r(&seconds, &local) == nullptr) gmtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%d %s %02d:%02d", local.tm_mday, kMonths[local.tm_mon % 12], local.tm_hour,
                  local.tm_min);
    return text;
}

}  // namespace corvane::platform
