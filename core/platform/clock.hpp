#pragma once

#include <chrono>
#include <string>

namespace corvane::platform {

// `time` in the user's own time zone, written as "14 Dec 10:42" (English
// month abbreviations, 24-hour clock): the form in which a history message
// names a version, readable in `git log` whatever the interface's language.
std::string local_day_and_time(std::chrono::system_clock::time_point time);

}  // namespace corvane::platform
