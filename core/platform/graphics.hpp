#pragma once
// What the machine offers for drawing: whether OpenGL can reach a GPU.

#include <filesystem>

#include "platform/folders.hpp"

namespace corvane::platform {

// True when OpenGL here can use a GPU: a render node (renderD*) in
// `dri_folder` that this process may open for reading and writing, and no
// LIBGL_ALWAYS_SOFTWARE in the environment asking Mesa for its software
// rasteriser. Without either, OpenGL is Mesa's llvmpipe, which runs on the
// CPU.
bool gpu_rendering_available(const EnvLookup& env, const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace corvane::platform
