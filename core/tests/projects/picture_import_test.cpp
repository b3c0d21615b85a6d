/*
 * Checks the path of a picture from Base64 text to a file under public/: decoding, the rules on
 * path, extension, content and size, and the final write. Pictures are generated once, encoded by
 * a separate encoder and passed to the import, either through the command call or directly. Each
 * case then compares the reply or the exact error with what is on disk. Refusals matter as much as
 * successes, so the tests also check that a refused import leaves no file behind and that files
 * reachable through links keep their content.
 */
#include "base/files.hpp"
#include "projects/picture_import.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/test_pictures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace test_support;
using namespace std::string_literals;

// A plain encoder written for the tests, so that the decoder is checked
// against something other than itself. `line` > 0 breaks the text into
// lines of that many characters, as mail-style encoders do.
std::string base64(std::string_view bytes, size_t line = 0) {
    // Three bytes form a 24-bit number that is cut into four 6-bit indexes into this table. For
    // "a", 0x61 becomes 0x610000, whose first indexes are 24 and 16, giving "YQ" and then two
    // pads.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters where char is signed: a byte such as 0xFF would otherwise become a
        // negative number and set bits outside its own place.
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // The third symbol needs a second byte and the fourth needs a third; a pad takes the place
        // of each symbol that has no byte behind it.
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    // Has to return before the loop below, whose step would be 0 and never reach the end.
    if (line == 0) return out;
    std::string broken;
    // substr shortens the last piece by itself. Every line, the last included, ends in CR LF, so
    // the decoder also meets white space at the very end.
    for (size_t i = 0; i < out.size(); i += line) broken += out.substr(i, line) + "\r\n";
    return broken;
}

// Small real pictures without metadata: they are web-ready as they are, so
// the import stores them byte for byte. Made on first use, not while the
// test program starts, so that libvips is not loaded before a test that
// checks what the process loads.
struct SmallPictures {
    std::string png, jpg, gif, webp;
};
const SmallPictures& small() {
    // The values fill the members in declaration order, so this list and the struct must change
    // together or bytes would end up under the wrong format. A local static is made once, on the
    // first call, and shared by all tests.
    static const SmallPictures made{make_picture(8, 6, "png"), make_picture(8, 6, "jpg"), make_picture(8, 6, "gif"),
                                    make_picture(8, 6, "webp")};
    return made;
}
// Only the signature: the format check refuses these before libvips sees them.
const std::string kAvifSignature = "\0\0\0\x20" "ftypavif\0\0\0\0"s;
// The suffix s keeps the zero bytes; a plain literal converted to a string would end at the first
// of them. RIFF and the size take eight bytes, so WEBP stands at offset 8, where the format
// expects it.
const std::string kWebpSignature = "RIFF\x24\0\0\0WEBPVP8 "s;

const std::string kMismatch = "That file is not a valid image, or its format does not match its extension.";
const std::string kPublicOnly = "Images can only be added to public/.";
const std::string kUnreadable = "The image data could not be read.";

// The argument is the lower-case extension with its dot, as ".txt" for notes.TXT, or "this file"
// when the name has no extension or ends in a dot.
std::string not_an_image(const std::string& what) {
    return what + " is not an image this app can add. Use PNG, JPEG, WebP, GIF, AVIF or SVG.";
}

TEST(Base64, DecodingTable) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> bytes;
    };
    // Bits that no byte uses must be zero, so that each content has one spelling. In "YWJ=" the J
    // is 9, binary 001001, and its last two bits are left over and not zero, so it is refused;
    // "YWI=" ends in 8, binary 001000, and passes. Padding may not be missing, short or followed
    // by more text.
    const Case cases[] = {
        {"empty", "", ""},
        {"one byte", "YQ==", "a"},
        {"two bytes", "YWI=", "ab"},
        {"three bytes", "YWJj", "abc"},
        {"every alphabet symbol", "+/+/", "\xFB\xFF\xBF"s},
        {"binary with zero bytes", "AAD/", "\0\0\xFF"s},
        {"line breaks and spaces", " YW\r\nJj\n\tYQ==\n", "abca"},
        {"Unicode white space", "\u00A0YW\u2028Jj\u3000\u0085", "abc"},
        {"missing padding", "YQ", std::nullopt},
        {"short padding", "YQ=", std::nullopt},
        {"unused bits set, one pad", "YWJ=", std::nullopt},
        {"unused bits set, two pads", "YR==", std::nullopt},
        {"padding in the middle", "YQ==YQ==", std::nullopt},
        {"pad before a symbol", "YQ=A", std::nullopt},
        {"only padding", "====", std::nullopt},
        {"URL-safe alphabet", "YW-_", std::nullopt},
        {"zero-width space is not white space", "YW\u200BJj", std::nullopt},
        {"non-ASCII letter", "YWJé", std::nullopt},
        {"NUL", "YW\0Jj"s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt and an empty result are different outcomes: empty text decodes successfully to
        // no bytes, while bad text gives no value.
        EXPECT_EQ(decode_base64(c.text), c.bytes);
    }
    // The test encoder and the decoder agree on every length and byte value.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The lengths run 0, 37, 74 and so on. 37 leaves a remainder of 1 when divided by 3, so they
    // go in turn through no pad, two pads and one pad. Lines of 76 characters add breaks inside
    // the text.
    for (size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(decode_base64(base64(all.substr(0, n), 76)), all.substr(0, n));
}

TEST(ImportProjectAsset, RulesTable) {
    // A row with an empty error expects success and uses stored_path and url; any other row
    // expects exactly that error and nothing written.
    struct Case {
        const char* name;
        std::string path;
        std::string data_base64;
        std::string stored_path;  // empty when refused
        std::string url;
        std::string error;
    };
    // Several rows sit right at a boundary. "WebP cut short" keeps 11 bytes, one fewer than the
    // marker at offsets 8 to 11 needs. Capitals in an extension are accepted and kept in the
    // stored path and the URL. In the rows on order both the path and the data are bad, and the
    // error shows which check came first.
    const Case cases[] = {
        // Content checks by extension.
        {"PNG, extension in capitals", "public/images/logo.PNG", base64(small().png), "public/images/logo.PNG",
         "/images/logo.PNG", ""},
        {"JPG", "public/a.jpg", base64(small().jpg), "public/a.jpg", "/a.jpg", ""},
        {"JPG needs FF D8 FF", "public/a.jpg", base64("\xFF\xD8\xFE\xE0"s), "", "", kMismatch},
        {"JPG shorter than its signature", "public/a.jpg", base64("\xFF\xD8"s), "", "", kMismatch},
        {"JPEG named .jpeg", "public/a.jpeg", base64(small().jpg), "public/a.jpeg", "/a.jpeg", ""},
        // The .jpeg extension has no signature check, but a picture libvips
        // cannot read as a JPEG is refused all the same.
        {"JPEG that is not a picture", "public/a.jpeg", base64("anything"), "", "", kMismatch},
        {"PNG named .jpeg", "public/a.jpeg", base64(small().png), "", "", kMismatch},
        {"a PNG signature and nothing else", "public/a.png", base64("\x89PNG\r\n\x1A\nrest"s), "", "", kMismatch},
        {"GIF", "public/anim.gif", base64(small().gif), "public/anim.gif", "/anim.gif", ""},
        {"GIF data named PNG", "public/anim.png", base64(small().gif), "", "", kMismatch},
        {"WebP at offset 8", "public/p.webp", base64(small().webp), "public/p.webp", "/p.webp", ""},
        {"WebP marker at offset 0", "public/p.webp", base64("WEBPWEBPWEB"), "", "", kMismatch},
        {"WebP cut short", "public/p.webp", base64(small().webp.substr(0, 11)), "", "", kMismatch},
        {"WebP signature without a picture", "public/p.webp", base64(kWebpSignature), "", "", kMismatch},
        {"AVIF signature without a picture", "public/p.avif", base64(kAvifSignature), "", "", kMismatch},
        {"AVIF data named WebP", "public/p.webp", base64(kAvifSignature), "", "", kMismatch},
        {"ICO is not looked at", "public/favicon.ico", base64("x"), "public/favicon.ico", "/favicon.ico", ""},
        {"SVG is not looked at", "public/icons/i.SVG", base64("<svg/>"), "public/icons/i.SVG", "/icons/i.SVG", ""},
        // Where a picture may go.
        {"normalised first", " ./public\\\\img//a.png ", base64(small().png), "public/img/a.png", "/img/a.png", ""},
        {"src is refused", "src/logo.png", base64(small().png), "", "", kPublicOnly},
        {"the folder name alone", "public", base64(small().png), "", "", kPublicOnly},
        {"case of the folder counts", "Public/logo.png", base64(small().png), "", "", kPublicOnly},
        {"a name that only starts like it", "publicity/logo.png", base64(small().png), "", "", kPublicOnly},
        {"path rules first", "public/../logo.png", base64(small().png), "", "",
         "A file path may not step outside the project folder."},
        {"an empty path", "  ", base64(small().png), "", "", "A file path is required."},
        // Extensions.
        {"text file", "public/notes.TXT", base64("x"), "", "", not_an_image(".txt")},
        {"no extension", "public/logo", base64(small().png), "", "", not_an_image("this file")},
        {"only the last extension counts", "public/a.png.exe", base64(small().png), "", "", not_an_image(".exe")},
        {"a trailing dot", "public/logo.", base64(small().png), "", "", not_an_image("this file")},
        // The data.
        {"line-broken Base64", "public/big.png", base64(small().png, 76), "public/big.png", "/big.png", ""},
        {"not Base64", "public/a.png", "iVBOR!==", "", "", kUnreadable},
        {"empty data", "public/a.png", "", "", "", "That image was empty."},
        {"only white space", "public/a.png", " \r\n ", "", "", "That image was empty."},
        // The order of the checks: the path before the data, the extension
        // before decoding, decoding before emptiness.
        {"public folder before the data", "src/a.png", "!!", "", "", kPublicOnly},
        {"extension before the data", "public/a.txt", "!!", "", "", not_an_image(".txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for every row, because the checks for a refused picture require that
        // public and src do not exist at all.
        Workspace ws;
        // Goes through the command by name, so the argument names and the JSON form of the reply
        // are tested along with the import.
        auto reply =
            ws.call("import_project_asset", {{"projectId", "p"}, {"path", c.path}, {"dataBase64", c.data_base64}});
        if (c.error.empty()) {
            const std::string data = *decode_base64(c.data_base64);
            // Both sizes are the decoded length, not the length of the Base64 text, and they are
            // equal because these files are stored unchanged.
            EXPECT_EQ(reply_text(reply), Json({{"path", c.stored_path},
                                               {"url", c.url},
                                               {"originalSize", data.size()},
                                               {"storedSize", data.size()}})
                                             .dump());
            EXPECT_EQ(read_text(ws.project / c.stored_path), data);
        } else {
            EXPECT_EQ(reply_text(reply), CoreError::validation(c.error).to_json().dump());
            EXPECT_FALSE(fs::exists(ws.project / "public")) << "nothing is written for a refused picture";
            EXPECT_FALSE(fs::exists(ws.project / "src"));
        }
    }
}

TEST(ImportProjectAsset, TwelveMebibytesIsTheLimit) {
    // A real JPEG padded after its end marker, which decoders ignore. The
    // data over the limit carries no JPEG signature, so the too-large case
    // also shows that the size is checked before the content.
    const std::string at_limit = small().jpg + std::string(kMaxAssetBytes - small().jpg.size(), '\x5A');
    // 12 times 1024 times 1024, written out so that a change to the constant is noticed here.
    ASSERT_EQ(at_limit.size(), 12582912u);
    Workspace ws;

    // The limit applies to the decoded bytes: 12582912 of them take 16777216 Base64 characters,
    // before counting line ends, and are still accepted.
    auto ok = import_project_asset(ws.workspace, "p", "public/huge.jpg", base64(at_limit, 76));
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    // The filler after the picture is still counted in the saved file, so the import did not
    // shorten it.
    EXPECT_EQ(fs::file_size(ws.project / "public" / "huge.jpg"), 12582912u);

    // A single byte too many is enough to be refused. The message then gives 12 MB both as the
    // size and as the limit, since the size is shown in whole megabytes.
    const std::string over(kMaxAssetBytes + 1, '\0');
    auto refused = import_project_asset(ws.workspace, "p", "public/over.jpg", base64(over));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              CoreError::validation("That image is 12 MB. The limit is 12 MB — resize it or use a smaller one."));
    EXPECT_FALSE(fs::exists(ws.project / "public" / "over.jpg"));
}

TEST(ImportProjectAsset, LinkedPublicFolderIsRefused) {
    Workspace ws;
    const fs::path outside = ws.root.path() / "outside";
    write_text(outside / "logo.png", "outside");
    // First case: the folder on the way is a link. The outside folder already holds a logo.png, so
    // a write that followed the link would show up as changed content.
    fs::create_directory_symlink(outside, ws.project / "public");
    auto r = import_project_asset(ws.workspace, "p", "public/logo.png", base64(small().png));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::validation("public/logo.png is inside a linked folder, which is not allowed."));
    EXPECT_EQ(read_text(outside / "logo.png"), "outside");

    // Removes the link itself and not the folder it points to, so that public can be made again as
    // a real folder.
    fs::remove(ws.project / "public");
    fs::create_directories(ws.project / "public");
    // Second case: the folders are real and only the last name is a link. It has its own message,
    // and again the file it points to must keep its content.
    fs::create_symlink(outside / "logo.png", ws.project / "public" / "logo.png");
    r = import_project_asset(ws.workspace, "p", "public/logo.png", base64(small().png));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::validation("public/logo.png is a link, which is not allowed inside a project."));
    EXPECT_EQ(read_text(outside / "logo.png"), "outside");
}

TEST(ImportProjectAsset, ReplacesAHardLinkedPictureWithoutTouchingTheOtherName) {
    Workspace ws;
    const fs::path shared = ws.workspace / "templates" / "starter" / "public" / "logo.png";
    const fs::path mine = ws.project / "public" / "logo.png";
    write_text(shared, "template picture");
    // link() does not create folders, so the parent has to exist first.
    fs::create_directories(mine.parent_path());
    // Both names now refer to the same file, with a link count of 2. Writing into it in place
    // would change the template's picture as well.
    ASSERT_EQ(::link(shared.c_str(), mine.c_str()), 0);

    auto r = import_project_asset(ws.workspace, "p", "public/logo.png", base64(small().png));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(read_text(mine), small().png);
    EXPECT_EQ(read_text(shared), "template picture");
    // The count is back to 1: the import put a new file under the project's name and left the old
    // file to the other name.
    EXPECT_EQ(fs::hard_link_count(shared), 1u);
}

TEST(ImportProjectAsset, FilesystemFailures) {
    Workspace ws;
    // A file where the parent folder should be.
    write_text(ws.project / "public" / "img", "not a folder");
    // The parent "img" is a regular file, so the import fails while making folders. The error
    // names that parent, in its display form, and not the picture.
    auto r = import_project_asset(ws.workspace, "p", "public/img/a.png", base64(small().png));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::filesystem(display_path(ws.project / "public" / "img") +
                                               " could not be created: Not a directory (os error 20)"));

    // A folder where the picture should be.
    fs::create_directories(ws.project / "public" / "taken.png");
    // Here the parent folder exists and the failure comes later, at the save, so the message
    // speaks of the image and gives no path.
    r = import_project_asset(ws.workspace, "p", "public/taken.png", base64(small().png));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), CoreError::filesystem("The image could not be saved: Is a directory (os error 21)"));
}

}  // namespace
}  // namespace corvane
