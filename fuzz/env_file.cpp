// The development .env reader: any text gives a list of assignments.
#include "app/envfile.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every other name counts as already set, so both paths of a line run.
    auto assignments = corvane::parse_env_text(text, [](const std::string& name) { return name.size() % 2 == 0; });
    for (const auto& [name, value] : assignments) {
        if (name.empty()) __builtin_trap();
    }
    return 0;
}
