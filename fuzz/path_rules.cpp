// Every project path the page or the AI names passes the path rules first: a
// path they accept is relative, plain and within the limits, and accepting
// it again changes nothing.
#include "projects/project_files.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto normal = corvane::normalize_project_path(text);
    if (!normal) return 0;
    const std::string& path = *normal;
    if (path.empty() || path.front() == '/' || path.size() > corvane::kMaxProjectPathBytes) __builtin_trap();
    if (path.find('\0') != std::string::npos || path == ".." || path.starts_with("../") || path.find("/../") != std::string::npos ||
        path.ends_with("/.."))
        __builtin_trap();
    auto again = corvane::normalize_project_path(path);
    if (!again || *again != path) __builtin_trap();
    return 0;
}
