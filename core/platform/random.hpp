#pragma once

#include <string>

namespace corvane::platform {

// Hex text of `bytes` bytes from the system's secure random source.
std::string random_hex(size_t bytes);

}  // namespace corvane::platform
