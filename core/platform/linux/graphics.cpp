#include "platform/graphics.hpp"

#include <dirent.h>

#include <string_view>

namespace corvane::platform {

bool has_gpu_render_node() {
    DIR* dir = ::opendir("/dev/dri");
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with("renderD")) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace corvane::platform
