#pragma once
// libvips, opened when the first picture needs it rather than linked: its
// own dependencies (some forty libraries, libcurl among them) would
// otherwise load with every start of the window.

#include "base/error.hpp"

#include <vips/vips.h>

namespace corvane {

// The functions of libvips (and of the GLib it brings) that the core and its
// tests call, each under its own name.
#define CORVANE_VIPS_FUNCTIONS(X)                                                                                    \
    X(vips_init) X(vips_block_untrusted_set) X(vips_cache_set_max) X(vips_version_string) X(vips_error_buffer)         \
    X(vips_error_clear) X(vips_foreign_find_load_buffer) X(vips_nickname_find) X(g_type_from_name)                   \
    X(vips_image_new_from_buffer) X(vips_image_new_from_memory) X(vips_image_get_width) X(vips_image_get_height)     \
    X(vips_image_get_page_height) X(vips_image_get_n_pages) X(vips_image_get_orientation) X(vips_image_get_typeof)   \
    X(vips_image_get_fields) X(vips_image_set_int) X(vips_image_hasalpha) X(vips_avg) X(vips_getpoint)               \
    X(vips_thumbnail_buffer) X(vips_array_double_newv) X(vips_flatten) X(vips_area_unref) X(vips_jpegsave_buffer)    \
    X(vips_pngsave_buffer) X(vips_webpsave_buffer) X(vips_gifsave_buffer) X(vips_heifsave_buffer) X(g_strfreev)      \
    X(g_free) X(g_object_unref)

struct VipsApi {
#define CORVANE_VIPS_SLOT(name) decltype(&::name) name = nullptr;
    CORVANE_VIPS_FUNCTIONS(CORVANE_VIPS_SLOT)
#undef CORVANE_VIPS_SLOT
};

// libvips, loaded and started on the first call (from any thread; later
// callers wait for the first): loaders that libvips does not trust with
// files from outside are blocked, and nothing is cached between pictures.
// The error says why it is not there.
Result<const VipsApi*> vips_api();

}  // namespace corvane
