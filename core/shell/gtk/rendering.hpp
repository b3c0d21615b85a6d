#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace corvane {

// Whether the machine has a GPU that WebKit could composite with: a DRM
// render node is what Mesa's hardware drivers open. Without one (Xvfb, most
// virtual machines, containers) WebKit's OpenGL is llvmpipe, software
// rendering on the CPU. Listing one small folder costs well under a
// millisecond, so it can be asked for every new view.
inline bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (std::string_view(name).starts_with("renderD")) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

// Without a GPU, accelerated compositing only moves the page's painting into
// software OpenGL: the web process then holds GL buffers and layer tiles on
// top of the painted page (about 100 MiB more at idle) and spends more CPU
// on every repaint than WebKit's plain drawing into one backing store, which
// is what this policy selects. With a GPU the default is kept, so
// animations and scrolling stay on the GPU.
inline void choose_compositing(WebKitSettings* settings) {
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace corvane
