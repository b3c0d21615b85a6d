#pragma once

namespace corvane::platform {

// Whether the machine has a GPU that a web view could composite with. On
// Linux that is a DRM render node, which Mesa's hardware drivers open;
// without one (Xvfb, most virtual machines, containers) OpenGL is llvmpipe,
// software rendering on the CPU. It lists one small folder, so it is cheap
// enough to ask for every new view.
bool has_gpu_render_node();

}  // namespace corvane::platform
