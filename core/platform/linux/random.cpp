/*
 * Turns bytes from the kernel's random source into lowercase hex.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <stdexcept>
#include <vector>

namespace corvane::platform {

std::string random_hex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    size_t filled = 0;
    while (filled < bytes) {
        // One call may deliver fewer bytes than asked; the next continues after them.
        ssize_t n = getrandom(buf.data() + filled, bytes - filled, 0);
        if (n < 0) throw std::runtime_error("the system's random source failed");
        filled += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : buf) {
        // The high half comes first: 0x3f becomes 3f.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace corvane::platform
