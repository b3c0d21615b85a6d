#pragma once
// Real pictures made for the tests with libvips, and the camera metadata
// that phones write into them (EXIF with orientation, GPS and a maker note;
// XMP), spliced in byte by byte so that the tests do not depend on a tool
// that writes metadata.

#include "pictures/vips_api.hpp"
#include "pictures/web_picture.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test_support {

// libvips as the core loads it: the tests link it no more than the core does.
inline const VipsApi& vips() { return *vips_api().value(); }

// The pixels of a test picture: a gradient, so that JPEG has something to
// compress, with its top-left quarter pure red, so that a turn can be seen.
// `pages` frames are stacked as an animation.
inline std::string make_picture(int width, int height, std::string_view format, int pages = 1, int quality = 90) {
    start_pictures();
    const int full_height = height * pages;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * full_height * 3);
    for (int y = 0; y < full_height; ++y) {
        const int page = y / height, py = y % height;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            if (x < width / 2 && py < height / 2) {
                p[0] = 255, p[1] = 0, p[2] = 0;
            } else {
                p[0] = static_cast<std::uint8_t>(x * 7 + page * 40);
                p[1] = static_cast<std::uint8_t>(py * 3);
                p[2] = static_cast<std::uint8_t>((x ^ py) & 0xFF);
            }
        }
    }
    VipsImage* image =
        vips().vips_image_new_from_memory(pixels.data(), pixels.size(), width, full_height, 3, VIPS_FORMAT_UCHAR);
    if (pages > 1) {
        vips().vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, height);
        vips().vips_image_set_int(image, VIPS_META_N_PAGES, pages);
    }
    void* buffer = nullptr;
    size_t size = 0;
    int rc = -1;
    if (format == "jpg") rc = vips().vips_jpegsave_buffer(image, &buffer, &size, "Q", quality, "strip", TRUE, nullptr);
    if (format == "png") rc = vips().vips_pngsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
    if (format == "gif") rc = vips().vips_gifsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
    if (format == "webp") rc = vips().vips_webpsave_buffer(image, &buffer, &size, "strip", TRUE, "lossless", TRUE, nullptr);
    vips().g_object_unref(image);
    if (rc != 0) throw std::runtime_error(std::string("test picture: ") + vips().vips_error_buffer());
    std::string bytes(static_cast<const char*>(buffer), size);
    vips().g_free(buffer);
    return bytes;
}

// What libvips reads back from stored bytes.
struct PictureFacts {
    int width = 0, height = 0, pages = 1, orientation = 1;
    bool exif = false, xmp = false, iptc = false;
    // The colour of one pixel (of the first frame), as red, green, blue.
    std::vector<double> pixel(int x, int y) const { return at(x, y); }
    std::string bytes;

private:
    std::vector<double> at(int x, int y) const {
        VipsImage* image = vips().vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
        if (!image) throw std::runtime_error(vips().vips_error_buffer());
        double* values = nullptr;
        int n = 0;
        vips().vips_getpoint(image, &values, &n, x, y, nullptr);
        std::vector<double> out(values, values + n);
        vips().g_free(values);
        vips().g_object_unref(image);
        return out;
    }
};

inline PictureFacts read_picture(const std::string& bytes) {
    start_pictures();
    PictureFacts facts;
    facts.bytes = bytes;
    VipsImage* image = vips().vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!image) throw std::runtime_error(std::string("not a picture: ") + vips().vips_error_buffer());
    facts.width = vips().vips_image_get_width(image);
    facts.height = vips().vips_image_get_page_height(image);
    facts.pages = vips().vips_image_get_n_pages(image);
    facts.orientation = vips().vips_image_get_orientation(image);
    facts.exif = vips().vips_image_get_typeof(image, VIPS_META_EXIF_NAME) != 0;
    facts.xmp = vips().vips_image_get_typeof(image, VIPS_META_XMP_NAME) != 0;
    facts.iptc = vips().vips_image_get_typeof(image, VIPS_META_IPTC_NAME) != 0;
    vips().g_object_unref(image);
    return facts;
}

// Metadata as a phone writes it, for splicing into a JPEG.
inline constexpr std::string_view kMakerNote = "CorvaneTestCam serial 0042-7731";
inline constexpr std::string_view kXmpMarker = "corvane-test-xmp-creator";

namespace detail {
inline void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void entry(std::string& s, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put16(s, tag), put16(s, type), put32(s, count), put32(s, value);
}
inline std::string segment(std::uint8_t marker, const std::string& body) {
    const size_t length = body.size() + 2;
    return std::string("\xFF", 1) + static_cast<char>(marker) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + body;
}
}  // namespace detail

// A little-endian EXIF block: the orientation in IFD0, a maker note in the
// EXIF IFD and a latitude in the GPS IFD.
inline std::string exif_block(int orientation) {
    using namespace detail;
    // Offsets from the start of the TIFF header: IFD0 at 8 (3 entries: 2 +
    // 36 + 4 = 42 bytes), the EXIF IFD at 50 (1 entry, 18 bytes), the GPS
    // IFD at 68 (2 entries, 30 bytes), then the maker note at 98 and the
    // latitude's three rationals after it.
    const std::uint32_t exif_ifd = 50, gps_ifd = 68, note = 98;
    const std::uint32_t latitude = note + static_cast<std::uint32_t>(kMakerNote.size());
    std::string t = "II*";
    t += '\0';
    put32(t, 8);
    put16(t, 3);
    entry(t, 0x0112, 3, 1, static_cast<std::uint32_t>(orientation));  // Orientation, SHORT
    entry(t, 0x8769, 4, 1, exif_ifd);                                 // ExifIFD pointer
    entry(t, 0x8825, 4, 1, gps_ifd);                                  // GPS IFD pointer
    put32(t, 0);
    put16(t, 1);
    entry(t, 0x927C, 7, static_cast<std::uint32_t>(kMakerNote.size()), note);  // MakerNote, UNDEFINED
    put32(t, 0);
    put16(t, 2);
    entry(t, 0x0001, 2, 2, 'N');       // GPSLatitudeRef "N"
    entry(t, 0x0002, 5, 3, latitude);  // GPSLatitude, 3 RATIONAL
    put32(t, 0);
    if (t.size() != note) throw std::logic_error("EXIF layout");
    t += kMakerNote;
    for (std::uint32_t v : {38u, 1u, 42u, 1u, 1234u, 100u}) put32(t, v);
    return detail::segment(0xE1, std::string("Exif\0\0", 6) + t);
}

inline std::string xmp_block() {
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"" +
        std::string(kXmpMarker) + "\"/></rdf:RDF></x:xmpmeta>";
    return detail::segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// The JPEG with the given segments placed right after its start marker, as
// cameras place them.
inline std::string with_segments(const std::string& jpeg, const std::string& segments) {
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

}  // namespace corvane::test_support
