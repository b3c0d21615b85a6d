#pragma once
// Time as the core stores and shows it.

#include <chrono>
#include <string>

namespace corvane {

// UTC time as RFC 3339 text with the offset written as +00:00 and as many
// fractional digits as the value needs (none, 3, 6 or 9). Because every time
// the core stores has this one form, comparing the texts orders the times.
std::string rfc3339(std::chrono::system_clock::time_point tp);
std::string now_rfc3339();

}  // namespace corvane
