// Pictures through the import that the window's binary road uses: the bytes
// in a file outside the project, checked, made ready for the web and stored.
#include "base/files.hpp"
#include "projects/picture_import.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/test_pictures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using namespace test_support;
using namespace std::string_literals;

// The two truncated pictures share this text, and the whole error is compared with it, so a change
// of wording in the import has to be made here as well.
const std::string kInvalid = "That file is not a valid image, or its format does not match its extension.";

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// Packs three bytes at a time into 24 bits and cuts them into four 6-bit indexes. A short last
// group leaves the unused bits zero and writes '=' for each byte it lacks: the single byte "M"
// (0x4D) gives the indexes 19 and 16, so "TQ==".
std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned comes first because a byte of 0x80 or more could be a negative
        // char, whose sign bits would spill over the rest of the group.
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// The start-of-frame marker of a JPEG (0xC0 baseline, 0xC2 progressive),
// found by walking its segments up to the first scan; 0 when there is none.
int jpeg_frame_marker(const std::string& jpeg) {
    // Starts behind the two-byte start-of-image marker, which has no length field and so can't be
    // stepped over like a segment.
    size_t at = 2;
    // Four bytes must remain, two for the marker and two for its length, so the reads below stay
    // inside the string. A byte other than 0xFF where a marker should begin ends the walk with 0.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        // 0xC4, 0xC8 and 0xCC lie in the same range but are not frame headers: 0xC4, for one,
        // holds Huffman tables and may come before the frame.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return marker;
        // Compressed data follows a scan header, so segment lengths can no longer lead from one
        // marker to the next.
        if (marker == 0xDA) return 0;
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2:
        // a segment at 2 with length bytes 00 10 is followed by one at 2 + 2 + 16 = 20.
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]));
    }
    return 0;
}

// The bounds are loose because JPEG compression shifts colours a little. The size test comes
// first, so a pixel with fewer than three bands counts as not red instead of being read past its
// end.
bool is_red(const std::vector<double>& rgb) { return rgb.size() >= 3 && rgb[0] > 200 && rgb[1] < 60 && rgb[2] < 60; }

TEST(WebPictureImport, CasesThroughTheFileRoad) {
    // One import and what must come of it. An empty `error` means the import must succeed and
    // `check` is called; otherwise the loop moves on before `check`, which may then be null.
    struct Case {
        const char* name;
        std::string path;
        // A function rather than a finished string, so each picture is made only when its case
        // runs.
        std::function<std::string()> make;
        // Checks the stored picture; empty when the import must fail.
        std::function<void(const std::string& stored, const std::string& original)> check;
        std::string error;
        // Zero stands for the real length of the body. The 13 MB case sets it beside a tiny 64×64
        // picture, so the refusal has to come from the length passed in, not from the bytes in the
        // file.
        std::uint64_t claimed_size = 0;  // the body's length, when more than the file holds
    };
    const Case cases[] = {
        {"a sideways phone photo is stored upright, without its orientation", "public/uploads/hero-1.jpg",
         [] { return with_segments(make_picture(600, 400, "jpg"), exif_block(6)); },
         [](const std::string& stored, const std::string&) {
             // The 600×400 pixels are stored turned, so the sides swap. Orientation must then read
             // as 1, or a viewer would turn the picture a second time.
             const auto facts = read_picture(stored);
             EXPECT_EQ(facts.width, 400);
             EXPECT_EQ(facts.height, 600);
             EXPECT_EQ(facts.orientation, 1);
             EXPECT_FALSE(facts.exif);
             // Orientation 6 turns the picture a quarter clockwise: the red
             // top-left corner of the stored pixels is shown top right.
             EXPECT_TRUE(is_red(facts.pixel(399 - 20, 20)));
             // The old corner must have lost its red too, which tells a real turn from a picture
             // that is red all over.
             EXPECT_FALSE(is_red(facts.pixel(20, 20)));
         },
         ""},
        {"GPS, maker notes and XMP are all removed", "public/uploads/product-1.jpg",
         [] { return with_segments(make_picture(640, 480, "jpg"), exif_block(1) + xmp_block()); },
         [](const std::string& stored, const std::string& original) {
             // Without this the searches below would also pass on a fixture that never held a
             // maker note.
             ASSERT_TRUE(contains(original, kMakerNote));  // the fixture carries them
             const auto facts = read_picture(stored);
             EXPECT_FALSE(facts.exif);
             EXPECT_FALSE(facts.xmp);
             EXPECT_FALSE(facts.iptc);
             // The `s` suffix keeps the two zero bytes in the searched text; as a plain C string
             // it would end after "Exif".
             EXPECT_FALSE(contains(stored, "Exif\0\0"s));
             EXPECT_FALSE(contains(stored, kMakerNote));
             EXPECT_FALSE(contains(stored, kXmpMarker));
             EXPECT_FALSE(contains(stored, "http://ns.adobe.com/xap/1.0/"));
             EXPECT_EQ(facts.width, 640);
             EXPECT_EQ(facts.height, 480);
         },
         ""},
        {"a 6000×4000 photo is scaled to a long edge of 2,000", "public/uploads/hero-2.jpg",
         [] { return make_picture(6000, 4000, "jpg"); },
         [](const std::string& stored, const std::string& original) {
             // The long edge shrinks by 6000 / 2000 = 3, and 4000 / 3 = 1333.3 is stored as 1333.
             const auto facts = read_picture(stored);
             EXPECT_EQ(facts.width, 2000);
             EXPECT_EQ(facts.height, 1333);
             EXPECT_LT(stored.size(), original.size());
             // Stored progressive, which a page shows early and which is
             // smaller at the same quality; the camera's file was baseline.
             EXPECT_EQ(jpeg_frame_marker(original), 0xC0);
             EXPECT_EQ(jpeg_frame_marker(stored), 0xC2);
         },
         ""},
        {"a tall picture is scaled by its height", "public/uploads/hero-3.webp",
         [] { return make_picture(900, 2400, "webp"); },
         [](const std::string& stored, const std::string&) {
             // Here the height is the long edge: 2400 becomes 2000, and the width follows as 900 ×
             // 2000 / 2400 = 750.
             const auto facts = read_picture(stored);
             EXPECT_EQ(facts.width, 750);
             EXPECT_EQ(facts.height, 2000);
             // Lossless in, lossless out: the red quarter is still exactly red.
             EXPECT_EQ(facts.pixel(10, 10), (std::vector<double>{255, 0, 0}));
         },
         ""},
        {"a small PNG keeps its bytes", "public/uploads/logo.png", [] { return make_picture(120, 80, "png"); },
         [](const std::string& stored, const std::string& original) { EXPECT_EQ(stored, original); }, ""},
        {"an animated GIF above the limit keeps its frames", "public/uploads/work-1.gif",
         [] { return make_picture(2400, 60, "gif", 3); },
         [](const std::string& stored, const std::string&) {
             const auto facts = read_picture(stored);
             // `n=-1` asks for all the frames, which libvips stacks into one tall image; by
             // default it would load only the first, and lost frames would go unnoticed.
             VipsImage* all = vips().vips_image_new_from_buffer(stored.data(), stored.size(), "n=-1", nullptr);
             ASSERT_NE(all, nullptr);
             EXPECT_EQ(vips().vips_image_get_n_pages(all), 3);
             EXPECT_EQ(vips().vips_image_get_width(all), 2000);
             // The height of one frame, not of the stack: 60 × 2000 / 2400 = 50.
             EXPECT_EQ(vips().vips_image_get_page_height(all), 50);
             // The loader hands over a reference that the caller must release. The EXPECT checks
             // above don't return on failure, so this line is still reached.
             vips().g_object_unref(all);
             EXPECT_EQ(facts.width, 2000);
         },
         ""},
        {"an SVG is stored unchanged", "public/uploads/logo.svg",
         [] { return "<svg xmlns=\"http://www.w3.org/2000/svg\"><!-- note --><rect width=\"9\" height=\"9\"/></svg>"s; },
         [](const std::string& stored, const std::string& original) { EXPECT_EQ(stored, original); }, ""},
        {"a truncated JPEG is refused", "public/uploads/hero-4.jpg",
         [] {
             const std::string whole = make_picture(800, 600, "jpg");
             return whole.substr(0, whole.size() / 2);
         },
         nullptr, kInvalid},
        {"a truncated JPEG with camera metadata is refused", "public/uploads/hero-5.jpg",
         [] {
             // The orientation block makes this picture one that needs turning as well as scaling,
             // so the damage must be refused on that path too.
             const std::string whole = with_segments(make_picture(3000, 2000, "jpg"), exif_block(6));
             return whole.substr(0, whole.size() * 2 / 3);
         },
         nullptr, kInvalid},
        {"13 MB is over the limit", "public/uploads/hero-6.jpg", [] { return make_picture(64, 64, "jpg"); }, nullptr,
         "That image is 13 MB. The limit is 12 MB — resize it or use a smaller one.", 13 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workspace for each case, so the checks for leftovers see only what this import
        // wrote.
        Workspace ws;
        const std::string original = c.make();
        const fs::path body = ws.root.path() / "body";
        write_text(body, original);
        // Judges the body by the length passed here, which is the file's own size unless the case
        // claims another.
        auto r = import_project_asset_file(ws.workspace, "p", c.path, body,
                                           c.claimed_size ? c.claimed_size : original.size());
        if (!c.error.empty()) {
            // A failed ASSERT here ends the whole test, so the cases after it don't run; one
            // inside `check` leaves only that lambda.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), CoreError::validation(c.error));
            EXPECT_FALSE(fs::exists(ws.project / "public")) << "nothing is written for a refused picture";
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().message();
        const std::string stored = read_text(ws.project / c.path);
        EXPECT_EQ(r->path, c.path);
        // The URL is the path without its leading "public": public/uploads/logo.png is served as
        // /uploads/logo.png.
        EXPECT_EQ(r->url, c.path.substr(std::string("public").size()));
        // Both sizes are needed because preparing a picture can change its length: one is what
        // came in, the other what lies on disk.
        EXPECT_EQ(r->original_size, original.size());
        EXPECT_EQ(r->stored_size, stored.size());
        c.check(stored, original);
        // Nothing of the picture as it came stays in the project.
        for (const auto& entry : fs::recursive_directory_iterator(ws.project))
            if (entry.is_regular_file() && entry.path() != ws.project / c.path && entry.path().filename() != "corvane.json")
                ADD_FAILURE() << "left in the project: " << entry.path();
    }
}

// Sends the picture as text through the named call instead of a body file, and expects the same
// turning and stripping as above.
TEST(WebPictureImport, TheBase64RoadPreparesPicturesToo) {
    Workspace ws;
    // Orientation 8 is a quarter turn the other way from 6, so 600×400 again becomes 400×600.
    const std::string photo = with_segments(make_picture(600, 400, "jpg"), exif_block(8) + xmp_block());
    auto reply = ws.call("import_project_asset", {{"projectId", "p"},
                                                  {"path", "public/uploads/hero-1.jpg"},
                                                  {"dataBase64", encode_base64(photo)}});
    const auto facts = read_picture(read_text(ws.project / "public/uploads/hero-1.jpg"));
    EXPECT_EQ(facts.width, 400);
    EXPECT_EQ(facts.height, 600);
    EXPECT_FALSE(facts.exif);
    EXPECT_FALSE(facts.xmp);
    // The reported size is that of the decoded picture; the base64 text is about a third longer
    // and would not match.
    EXPECT_TRUE(contains(reply_text(reply), "\"originalSize\":" + std::to_string(photo.size())));
}

// The claimed 10 bytes are far below the size limit, so the refusal can only come from opening the
// body. It must be a validation error with this exact text.
TEST(WebPictureImport, BodyThatIsNotAFileIsUnreadable) {
    Workspace ws;
    auto r = import_project_asset_file(ws.workspace, "p", "public/uploads/a.png", ws.root.path() / "missing", 10);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::validation("The image data could not be read."));
}

}  // namespace
}  // namespace corvane
