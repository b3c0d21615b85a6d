#pragma once
// core/pictures/: pictures made ready for the web with libvips: turned
// upright, stripped of their metadata and scaled down to a size a page needs.

#include "base/error.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// How a picture is prepared. The defaults are the ones every import uses; a
// long edge of 2,000 px is sharp on a wide screen at twice its density for
// a hero banner, and far below what a phone camera makes.
struct WebPictureOptions {
    int max_edge = 2000;
    int jpeg_quality = 82;
};

// What became of one picture: whether it had to change, and its new bytes
// when it did. A picture kept as it came is not copied: `bytes` is then
// empty and the bytes to store are the ones given.
struct WebPicture {
    std::string bytes;
    bool changed = false;
};

// Makes `data`, a picture of the kind its extension names (`png`, `jpg`,
// `jpeg`, `webp`, `gif`, `avif`, `ico` or `svg`, lower case), ready for the
// web, in the same format so that its stored name stays true:
//  - turned upright by its EXIF orientation, which is then dropped;
//  - stripped of all metadata (EXIF with GPS and maker notes, XMP, IPTC,
//    comments); a colour profile is applied first, so the pixels are sRGB;
//  - scaled down when its long edge is above `max_edge`;
//  - re-encoded: JPEG at `jpeg_quality`, PNG losslessly, WebP lossless when
//    it was lossless, GIF and WebP with all their frames.
// A picture that already is all that (no metadata, upright, small enough)
// keeps its bytes unchanged, so a small PNG or a web-ready JPEG is never
// recompressed. SVG and ICO always pass unchanged. Data that libvips cannot
// read as the format of its extension gives the validation error "That file
// is not a valid image, or its format does not match its extension."
Result<WebPicture> make_web_picture(std::string_view data, std::string_view extension,
                                    const WebPictureOptions& options = {});

// Starts libvips once for the process and sets it up for pictures from
// outside: loaders that are not meant for untrusted input are blocked, and
// nothing is cached between pictures. Safe to call from any thread, any
// number of times; make_web_picture calls it itself. Start-up does not:
// the first picture pays for loading libvips, not every start of the app.
void start_pictures();

}  // namespace corvane
