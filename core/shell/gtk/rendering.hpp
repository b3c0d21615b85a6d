#pragma once

#include <webkit2/webkit2.h>

#include "platform/graphics.hpp"

namespace corvane {

// Without a GPU, accelerated compositing only moves the page's painting into
// software OpenGL: the web process then holds GL buffers and layer tiles on
// top of the painted page (about 100 MiB more at idle) and spends more CPU
// on every repaint than WebKit's plain drawing into one backing store, which
// is what this policy selects. With a GPU the default is kept, so
// animations and scrolling stay on the GPU.
inline void choose_compositing(WebKitSettings* settings) {
    if (!platform::has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace corvane
