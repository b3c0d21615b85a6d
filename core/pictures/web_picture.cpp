#include "pictures/web_picture.hpp"

#include "base/logging.hpp"
#include "pictures/vips_api.hpp"
#include "platform/library.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace corvane {

namespace {

constexpr const char* kTarget = "corvane_lib::pictures";

// libvips as loaded; only called once make_web_picture has loaded it.
const VipsApi& V() { return *vips_api().value(); }

// Far above any camera (a 200 MP phone sensor is the largest sold), and low
// enough that a small file claiming huge dimensions cannot keep a worker
// busy for minutes.
constexpr std::uint64_t kMaxPixels = 250'000'000;

CoreError invalid_picture() {
    return CoreError::validation("That file is not a valid image, or its format does not match its extension.");
}

// libvips keeps its last errors in a buffer of its own; they go to the
// debug log, never to the user, whose message is the plain one above.
void log_vips_error(const std::string& what) {
    log_debug(kTarget, what + ": " + V().vips_error_buffer());
    V().vips_error_clear();
}

// Owns one reference to an image.
class Image {
public:
    Image() = default;
    explicit Image(VipsImage* image) : image_(image) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        if (image_) V().g_object_unref(image_);
    }
    VipsImage* get() const { return image_; }
    VipsImage** out() { return &image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    VipsImage* image_ = nullptr;
};

// The loader that libvips must pick for a picture of each extension: a PNG
// named .jpeg, or anything a loader meant for other files would take, is
// refused rather than converted.
const char* expected_loader(std::string_view extension) {
    if (extension == "jpg" || extension == "jpeg") return "jpegload_buffer";
    if (extension == "png") return "pngload_buffer";
    if (extension == "webp") return "webpload_buffer";
    if (extension == "gif") return "gifload_buffer";
    if (extension == "avif") return "heifload_buffer";
    return nullptr;
}

// Formats whose files may hold several frames: all of them are read, so an
// animation keeps every frame.
bool may_be_animated(std::string_view extension) { return extension == "gif" || extension == "webp"; }

// Whether a WebP file is stored losslessly: its image data is a "VP8L"
// chunk, either as the whole file's chunk or among those of an extended
// ("VP8X") file.
bool is_lossless_webp(std::string_view data) {
    size_t at = 12;  // after "RIFF", the size and "WEBP"
    while (at + 8 <= data.size()) {
        const std::string_view fourcc = data.substr(at, 4);
        if (fourcc == "VP8L") return true;
        if (fourcc == "VP8 ") return false;
        const auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 4 + i])); };
        const std::uint32_t size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        at += 8 + size + (size & 1);
    }
    return false;
}

// Metadata that a picture must not carry onto a web site: EXIF (with GPS
// positions, camera serial numbers and maker notes), XMP, IPTC, and the
// text comments of PNG and GIF files. The colour profile is not among them.
bool has_metadata(VipsImage* image) {
    gchar** fields = V().vips_image_get_fields(image);
    bool found = false;
    for (gchar** f = fields; f && *f && !found; ++f) {
        const std::string_view name = *f;
        found = name == VIPS_META_EXIF_NAME || name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME ||
                name.starts_with("exif-") || name.starts_with("png-comment") || name == "gif-comment";
    }
    V().g_strfreev(fields);
    return found;
}

std::string take_buffer(void* buffer, size_t size) {
    std::string bytes(static_cast<const char*>(buffer), size);
    V().g_free(buffer);
    return bytes;
}

// Encodes the prepared picture in the format of its extension, without any
// metadata. Fails when the pixels cannot be decoded: with sequential access
// a broken file is found only here.
bool encode(VipsImage* image, std::string_view extension, bool lossless_webp, const WebPictureOptions& options,
            std::string& bytes) {
    void* buffer = nullptr;
    size_t size = 0;
    int rc = -1;
    if (extension == "jpg" || extension == "jpeg") {
        // A JPEG has no alpha; a transparent area becomes white, as a page
        // behind it would most often be.
        Image flat;
        VipsImage* in = image;
        if (V().vips_image_hasalpha(image)) {
            VipsArrayDouble* white = V().vips_array_double_newv(1, 255.0);
            rc = V().vips_flatten(image, flat.out(), "background", white, nullptr);
            V().vips_area_unref(VIPS_AREA(white));
            if (rc != 0) return false;
            in = flat.get();
        }
        // Progressive (interlaced): a page shows the whole picture early and
        // sharpens it as it loads, and its spectral scans compress about 6%
        // better than one baseline scan, at the same quality. The colour is
        // kept at half resolution (libvips's choice below quality 90), which
        // the eye does not see in a photo.
        rc = V().vips_jpegsave_buffer(in, &buffer, &size, "Q", options.jpeg_quality, "strip", TRUE, "optimize_coding",
                                  TRUE, "interlace", TRUE, nullptr);
    } else if (extension == "png") {
        rc = V().vips_pngsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
    } else if (extension == "webp") {
        rc = lossless_webp ? V().vips_webpsave_buffer(image, &buffer, &size, "strip", TRUE, "lossless", TRUE, nullptr)
                           : V().vips_webpsave_buffer(image, &buffer, &size, "strip", TRUE, "Q", options.jpeg_quality,
                                                  nullptr);
    } else if (extension == "gif") {
        rc = V().vips_gifsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
    } else if (extension == "avif") {
        rc = V().vips_heifsave_buffer(image, &buffer, &size, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q",
                                  options.jpeg_quality - 22, "effort", 2, "strip", TRUE, nullptr);
    }
    if (rc != 0) return false;
    bytes = take_buffer(buffer, size);
    return true;
}

}  // namespace

namespace {

template <typename Fn>
void bind(void* library, const char* name, Fn& slot, std::string& missing) {
    slot = reinterpret_cast<Fn>(platform::library_symbol(library, name));
    if (!slot && missing.empty()) missing = name;
}

Result<const VipsApi*> load_vips() {
    auto library = platform::open_library(platform::kVipsLibrary);
    if (!library) return library.error();
    static VipsApi api{};
    std::string missing;
#define CORVANE_VIPS_BIND(name) bind(*library, #name, api.name, missing);
    CORVANE_VIPS_FUNCTIONS(CORVANE_VIPS_BIND)
#undef CORVANE_VIPS_BIND
    if (!missing.empty())
        return CoreError::unknown(std::string(platform::kVipsLibrary) + " is too old: it has no " + missing + ".");
    if (api.vips_init("corvane") != 0)
        return CoreError::unknown(std::string("libvips could not start: ") + api.vips_error_buffer());
    // Pictures come from anywhere; loaders that libvips does not trust
    // with such files (ImageMagick, PDF, and others) are never tried.
    api.vips_block_untrusted_set(TRUE);
    // Each picture is read once; a cache would only hold on to memory.
    api.vips_cache_set_max(0);
    log_info(kTarget, std::string("libvips ") + api.vips_version_string() + " started");
    return &api;
}

}  // namespace

Result<const VipsApi*> vips_api() {
    static const Result<const VipsApi*> loaded = load_vips();
    return loaded;
}

void start_pictures() {
    if (auto api = vips_api(); !api) log_error(kTarget, api.error().message());
}

Result<WebPicture> make_web_picture(std::string_view data, std::string_view extension,
                                    const WebPictureOptions& options) {
    const char* loader = expected_loader(extension);
    // SVG is text that the browser draws, and ICO a container of icons that
    // browsers read themselves: neither carries camera metadata.
    if (loader == nullptr) return WebPicture{.changed = false};
    if (auto api = vips_api(); !api) return api.error();

    // libvips names the loader by its class ("VipsForeignLoadJpegBuffer");
    // its nickname is the stable name to compare.
    const char* found = V().vips_foreign_find_load_buffer(data.data(), data.size());
    const char* nickname = found ? V().vips_nickname_find(V().g_type_from_name(found)) : nullptr;
    if (nickname == nullptr || std::strcmp(nickname, loader) != 0) {
        V().vips_error_clear();
        return invalid_picture();
    }
    const bool animated = may_be_animated(extension);
    const char* load_options = animated ? "[n=-1,fail_on=truncated]" : "[fail_on=truncated]";

    // The header alone: dimensions, orientation, metadata and profile.
    Image header(V().vips_image_new_from_buffer(data.data(), data.size(), load_options, "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
        log_vips_error("a picture's header could not be read");
        return invalid_picture();
    }
    const int width = V().vips_image_get_width(header.get());
    const int height = V().vips_image_get_page_height(header.get());
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(V().vips_image_get_height(header.get()));
    if (pixels > kMaxPixels)
        return CoreError::validation("That picture is " + std::to_string(width) + " × " + std::to_string(height) +
                                     " pixels. Pictures of up to " + std::to_string(kMaxPixels / 1'000'000) +
                                     " megapixels can be added.");
    const bool upright = V().vips_image_get_orientation(header.get()) <= 1;
    const bool small_enough = std::max(width, height) <= options.max_edge;
    const bool has_profile = V().vips_image_get_typeof(header.get(), VIPS_META_ICC_NAME) != 0;

    if (upright && small_enough && !has_metadata(header.get())) {
        // Already web-ready: kept byte for byte, so it loses nothing to a
        // second compression. Every pixel is still decoded once, so that a
        // truncated or damaged file is refused here and not shown broken on
        // the site.
        double average = 0;
        if (V().vips_avg(header.get(), &average, nullptr) != 0) {
            log_vips_error("a picture could not be decoded");
            return invalid_picture();
        }
        return WebPicture{.changed = false};
    }

    // Upright (the orientation is applied and dropped), no larger than the
    // long edge allows, and in sRGB when the picture brought a profile of
    // its own, since the profile is stripped with the rest on saving. The
    // loader is told to fail on a cut-off file in its own options too: the
    // thumbnail's `fail_on` does not reach it when it shrinks on load.
    Image prepared;
    const int rc =
        V().vips_thumbnail_buffer(const_cast<char*>(data.data()), data.size(), prepared.out(), options.max_edge,
                              "height", options.max_edge, "size", VIPS_SIZE_DOWN, "fail_on",
                              VIPS_FAIL_ON_TRUNCATED, "option_string", animated ? "n=-1,fail_on=truncated" : "fail_on=truncated",
                              has_profile ? "export_profile" : nullptr, "srgb", nullptr);
    if (rc != 0) {
        log_vips_error("a picture could not be prepared");
        return invalid_picture();
    }
    WebPicture result{.changed = true};
    if (!encode(prepared.get(), extension, extension == "webp" && is_lossless_webp(data), options, result.bytes)) {
        log_vips_error("a picture could not be encoded");
        return invalid_picture();
    }
    return result;
}

}  // namespace corvane
