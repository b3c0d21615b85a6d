// The native half of the picture benchmarks.
//
//   bench_pictures make DIR COUNT [WIDTH HEIGHT]
//     writes COUNT camera-like JPEGs (default 4000 × 3000, about 5 MB each at
//     quality 95: smooth colour areas, texture and sensor noise), each with
//     the EXIF block a phone writes (orientation 6, a GPS position, a maker
//     note), as DIR/photo-N.jpg.
//   bench_pictures resize FILE [REPS]
//     times the import's own preparation of FILE (upright, stripped, scaled
//     to a long edge of 2,000 px, re-encoded) REPS times in this process and
//     prints one JSON line: every run's milliseconds, the bytes in and out.
#include "pictures/web_picture.hpp"
#include "tests/support/test_pictures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvane::test_support::exif_block;
using corvane::test_support::with_segments;

VipsImage* noise(int width, int height, double sigma, double mean, int bands) {
    std::vector<VipsImage*> planes;
    for (int b = 0; b < bands; ++b) {
        VipsImage* plane = nullptr;
        vips_gaussnoise(&plane, width, height, "sigma", sigma, "mean", mean, nullptr);
        planes.push_back(plane);
    }
    VipsImage* joined = nullptr;
    vips_bandjoin(planes.data(), &joined, bands, nullptr);
    for (auto* p : planes) g_object_unref(p);
    return joined;
}

VipsImage* enlarged(VipsImage* in, int width, int height) {
    VipsImage* out = nullptr;
    vips_resize(in, &out, static_cast<double>(width) / vips_image_get_width(in), "vscale",
                static_cast<double>(height) / vips_image_get_height(in), nullptr);
    return out;
}

std::string photo(int width, int height, unsigned seed) {
    // gaussnoise draws a fresh field on every call; the seed only varies the
    // scale of the colour areas, so the files differ from one another.
    const int coarse = 20 + static_cast<int>(seed % 7);
    VipsImage* areas_small = noise(width / coarse + 1, height / coarse + 1, 60, 128, 3);
    VipsImage* areas = enlarged(areas_small, width, height);
    VipsImage* texture_small = noise(width / 3 + 1, height / 3 + 1, 6, 0, 3);
    VipsImage* texture = enlarged(texture_small, width, height);
    VipsImage* grain = noise(width, height, 2, 0, 3);
    VipsImage* sum1 = nullptr;
    VipsImage* sum2 = nullptr;
    VipsImage* pixels = nullptr;
    vips_add(areas, texture, &sum1, nullptr);
    vips_add(sum1, grain, &sum2, nullptr);
    vips_cast(sum2, &pixels, VIPS_FORMAT_UCHAR, nullptr);
    VipsImage* srgb = nullptr;
    vips_copy(pixels, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    void* buffer = nullptr;
    size_t size = 0;
    if (vips_jpegsave_buffer(srgb, &buffer, &size, "Q", 95, "strip", TRUE, nullptr) != 0) {
        std::fprintf(stderr, "%s\n", vips_error_buffer());
        std::exit(1);
    }
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    for (auto* i : {areas_small, areas, texture_small, texture, grain, sum1, sum2, pixels, srgb}) g_object_unref(i);
    return with_segments(bytes, exif_block(6));
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    corvane::start_pictures();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc >= 4) {
        const int count = std::stoi(argv[3]);
        const int width = argc > 5 ? std::stoi(argv[4]) : 4000;
        const int height = argc > 5 ? std::stoi(argv[5]) : 3000;
        for (int i = 1; i <= count; ++i) {
            const std::string path = std::string(argv[2]) + "/photo-" + std::to_string(i) + ".jpg";
            std::ofstream(path, std::ios::binary) << photo(width, height, static_cast<unsigned>(i));
        }
        return 0;
    }
    if (mode == "resize" && argc >= 3) {
        const std::string data = read_file(argv[2]);
        const int reps = argc > 3 ? std::stoi(argv[3]) : 15;
        std::ostringstream runs;
        size_t out_bytes = 0;
        for (int i = 0; i < reps; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto web = corvane::make_web_picture(data, "jpg");
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!web) {
                std::fprintf(stderr, "%s\n", web.error().message().c_str());
                return 1;
            }
            out_bytes = web->changed ? web->bytes.size() : data.size();
            runs << (i ? "," : "") << ms;
        }
        std::printf("{\"runs\":[%s],\"inBytes\":%zu,\"outBytes\":%zu}\n", runs.str().c_str(), data.size(), out_bytes);
        return 0;
    }
    std::fprintf(stderr, "usage: bench_pictures make DIR COUNT [WIDTH HEIGHT] | resize FILE [REPS]\n");
    return 2;
}
