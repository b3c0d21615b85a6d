#include "platform/graphics.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace corvane::platform {

bool gpu_rendering_available(const EnvLookup& env, const std::filesystem::path& dri_folder) {
    // Mesa reads any value but an empty one or "0" as a request for software.
    if (auto soft = env("LIBGL_ALWAYS_SOFTWARE"); soft && !soft->empty() && *soft != "0") return false;
    std::error_code ec;
    std::filesystem::directory_iterator it(dri_folder, ec);
    if (ec) return false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // A card node alone needs a display server's permission to render;
        // clients render through the render node.
        if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace corvane::platform
