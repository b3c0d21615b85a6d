// The files the user chose for the page, and pictures imported from them
// straight from disk: only a file chosen in this launch can be named, by
// what the page knows of it, and only while it is as it was when chosen.
#include "projects/picture_import.hpp"
#include "shell/bridge.hpp"
#include "shell/picked_files.hpp"
#include "tests/support/file_test_support.hpp"
#include "tests/support/test_pictures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace corvane {
namespace {

using namespace test_support;

// What a page's File says of the file at `path` now, as WebKit gives it:
// the time of last change in whole milliseconds.
PickedFileFacts facts_of(const fs::path& path, std::string name = "") {
    // An empty `name` means the file's own name; a caller passes one when the page knows the file
    // by another, as with a chosen link. The sum is in integers, so a part below a millisecond is
    // dropped: 7 seconds and 123,456,789 nanoseconds give 7000 + 123 = 7123.
    const auto stamp = platform::file_stamp(path);
    return {name.empty() ? path.filename().string() : std::move(name), stamp.size,
            stamp.modified_seconds * 1000 + stamp.modified_nanoseconds / 1'000'000};
}

// Moves a file's time of change by a second, as an editor saving it would.
void touch_later(const fs::path& path) {
    // The step is taken from the file's own time, not from the clock, so the new time differs even
    // when the file was written a moment ago.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
}

// Walks `remember` and then `find`: what is kept, what is found by name, size and date, and what
// one wrong fact does to a match. `b.jpg` is reached only through `link.jpg`, so its own name can
// stand for a file that exists but was not chosen.
TEST(PickedFiles, FindsOnlyWhatWasChosenAndStillMatches) {
    TempDir dir;
    write_text(dir.path() / "a.jpg", "aaaa");
    write_text(dir.path() / "b.jpg", "bbbbbb");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir.path() / "b.jpg", dir.path() / "link.jpg");
    PickedFiles picked;
    picked.remember({dir.path() / "a.jpg", dir.path() / "folder", dir.path() / "missing.jpg", dir.path() / "link.jpg"});
    EXPECT_EQ(picked.size(), 2u) << "a folder and a missing path are not remembered";

    auto a = picked.find(facts_of(dir.path() / "a.jpg"));
    ASSERT_TRUE(a.ok()) << a.error().message();
    // `find` gives back the resolved path, so the expected side goes through `canonical` too;
    // otherwise a temporary folder that itself lies behind a link would make equal files compare
    // unequal.
    EXPECT_EQ(a->path, fs::canonical(dir.path() / "a.jpg"));
    // A chosen link is named as the page names it and read where it leads.
    auto link = picked.find(facts_of(dir.path() / "b.jpg", "link.jpg"));
    ASSERT_TRUE(link.ok()) << link.error().message();
    EXPECT_EQ(link->path, fs::canonical(dir.path() / "b.jpg"));

    const std::string not_chosen = "“b.jpg” was not chosen in this window since Corvane started.";
    struct Case {
        const char* name;
        PickedFileFacts facts;
        std::string error;
    };
    const auto a_facts = facts_of(dir.path() / "a.jpg");
    // The first row names a real file; each of the others alters one fact of `a.jpg` and keeps the
    // rest: size 4 becomes 5, the date moves by 1000 ms, or the name becomes a full path. Together
    // with the whole-second lookup after the loop this fixes the date rule: for a file changed at
    // 5250 ms, 5250 and 5000 match but 6250 does not.
    const Case refused[] = {
        {"a file never chosen, although it exists", facts_of(dir.path() / "b.jpg"), not_chosen},
        {"another size", {"a.jpg", a_facts.size + 1, a_facts.last_modified_ms}, "“a.jpg” was not chosen in this window since Corvane started."},
        {"another second", {"a.jpg", a_facts.size, a_facts.last_modified_ms + 1000}, "“a.jpg” was not chosen in this window since Corvane started."},
        {"a path for a name", {(dir.path() / "a.jpg").string(), a_facts.size, a_facts.last_modified_ms},
         "“" + (dir.path() / "a.jpg").string() + "” was not chosen in this window since Corvane started."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = picked.find(c.facts);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.error);
    }
    // An engine that keeps only whole seconds still finds the file.
    EXPECT_TRUE(picked.find({"a.jpg", a_facts.size, a_facts.last_modified_ms / 1000 * 1000}).ok());
}

// When the facts fit two different files, `find` must refuse rather than pick one, because name,
// size and date are all it is given to tell them apart.
TEST(PickedFiles, SameLookingFilesInTwoFoldersAreNotGuessedBetween) {
    TempDir dir;
    for (const char* folder : {"one", "two"}) {
        fs::create_directory(dir.path() / folder);
        write_text(dir.path() / folder / "photo.jpg", "same size");
    }
    // Gives the second file the first one's time. Name and length are equal already, and without
    // this the two dates could differ by some milliseconds and leave one clear match.
    fs::last_write_time(dir.path() / "two" / "photo.jpg", fs::last_write_time(dir.path() / "one" / "photo.jpg"));
    PickedFiles picked;
    picked.remember({dir.path() / "one" / "photo.jpg", dir.path() / "two" / "photo.jpg"});
    auto r = picked.find(facts_of(dir.path() / "one" / "photo.jpg"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "More than one chosen file is called “photo.jpg” with the same size and date.");
    // Chosen twice from the same folder, it is one file.
    PickedFiles again;
    // Two separate calls, so a repeat must be noticed against what is already kept and not just
    // within one list. Were both entries kept, the lookup below would be refused as ambiguous.
    again.remember({dir.path() / "one" / "photo.jpg"});
    again.remember({dir.path() / "one" / "photo.jpg"});
    EXPECT_EQ(again.size(), 1u);
    EXPECT_TRUE(again.find(facts_of(dir.path() / "one" / "photo.jpg")).ok());
}

TEST(PickedFiles, TheOldestAreForgottenPastTheBound) {
    TempDir dir;
    PickedFiles picked(3);
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(dir.path() / ("p" + std::to_string(i) + ".jpg"));
        write_text(files.back(), std::string(10 + i, 'x'));
    }
    // All five arrive in one call, so the bound of 3 holds inside a single list too, where later
    // entries count as newer: p0 and p1 go, and p4 stays.
    picked.remember(files);
    EXPECT_EQ(picked.size(), 3u);
    // The file is still on disk with the same facts, so this refusal has to come from its having
    // been forgotten.
    EXPECT_FALSE(picked.find(facts_of(files[0])).ok());
    EXPECT_FALSE(picked.find(facts_of(files[1])).ok());
    EXPECT_TRUE(picked.find(facts_of(files[4])).ok());
}

TEST(ChosenPictureImport, StoresWhatTheBytesRoadStoresAndRefusesAChangedFile) {
    Workspace ws;
    // The block asks for a quarter turn, which is how EXIF defines orientation 6; a 600 by 400
    // picture must therefore be stored 400 wide with orientation 1.
    const std::string photo = with_segments(make_picture(600, 400, "jpg"), exif_block(6));
    const fs::path chosen = ws.root.path() / "photo.jpg";
    write_text(chosen, photo);
    const auto stamp = platform::file_stamp(chosen);

    auto r = import_project_asset_chosen(ws.workspace, "p", "public/uploads/hero-1.jpg", "photo.jpg", chosen, stamp);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->url, "/uploads/hero-1.jpg");
    EXPECT_EQ(r->original_size, photo.size());
    const std::string stored = read_text(ws.project / "public/uploads/hero-1.jpg");
    const auto facts = read_picture(stored);
    EXPECT_EQ(facts.width, 400) << "turned upright";
    EXPECT_EQ(facts.orientation, 1);
    EXPECT_FALSE(facts.exif) << "no GPS, no maker note";
    // The same picture over the bytes road is stored byte for byte alike.
    ASSERT_TRUE(import_project_asset_file(ws.workspace, "p", "public/uploads/hero-2.jpg", chosen, photo.size()).ok());
    EXPECT_EQ(read_text(ws.project / "public/uploads/hero-2.jpg"), stored);
    EXPECT_TRUE(fs::exists(chosen)) << "the chosen file is only read";

    const std::string changed = "“photo.jpg” changed on disk after it was chosen. Choose it again.";
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string path;
        CoreError error;
    };
    // The lambdas hold references to the locals above and run inside the loop below, after that
    // row's own stamp is taken. A changed file is refused with a validation error and a vanished
    // one with not-found, so a caller can tell the two apart.
    const Case refused[] = {
        {"rewritten with the same size", [&] { write_text(chosen, std::string(photo.size(), 'x')); touch_later(chosen); },
         "public/uploads/a.jpg", CoreError::validation(changed)},
        {"only its time moved", [&] { touch_later(chosen); }, "public/uploads/b.jpg", CoreError::validation(changed)},
        {"replaced by another file of the same name", [&] {
             fs::remove(chosen);
             write_text(chosen, photo);
             fs::last_write_time(chosen, fs::file_time_type::clock::time_point(std::chrono::seconds(stamp.modified_seconds)));
         },
         "public/uploads/c.jpg", CoreError::validation(changed)},
        {"removed", [&] { fs::remove(chosen); }, "public/uploads/d.jpg",
         CoreError::not_found("“photo.jpg” is no longer where it was chosen. Choose it again.")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        write_text(chosen, photo);
        // A fresh stamp is needed for each row: the rewrite above moves the file's time, so with
        // the first `stamp` a row could be refused even if its own change went unnoticed.
        const auto now = platform::file_stamp(chosen);
        c.change();
        auto refusal = import_project_asset_chosen(ws.workspace, "p", c.path, "photo.jpg", chosen, now);
        ASSERT_FALSE(refusal.ok());
        EXPECT_EQ(refusal.error(), c.error);
        EXPECT_FALSE(fs::exists(ws.project / c.path));
    }
}

TEST(ChosenPictureImport, APictureKeptAsItCameIsCopiedWholeFromTheChosenFile) {
    // An SVG is stored as it came, so its bytes are copied from the chosen
    // file by the kernel; a pattern that differs at every offset shows a copy
    // that starts, resumes or stops in the wrong place.
    Workspace ws;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!--";
    // Appends `0 1 2 3 ` and so on until the text reaches five million bytes; the counting numbers
    // make a displaced block visible. The total stays under the 12 MB limit, so size is no ground
    // for refusal.
    for (int i = 0; svg.size() < 5'000'000; ++i) svg += std::to_string(i) + ' ';
    svg += "--></svg>";
    const fs::path chosen = ws.root.path() / "logo.svg";
    write_text(chosen, svg);
    auto r = import_project_asset_chosen(ws.workspace, "p", "public/uploads/logo.svg", "logo.svg", chosen,
                                         platform::file_stamp(chosen));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->stored_size, svg.size());
    EXPECT_EQ(read_text(ws.project / "public/uploads/logo.svg"), svg);
    EXPECT_EQ(read_text(chosen), svg) << "the chosen file is only read";
}

TEST(ChosenPictureImport, KeepsEveryCheckOfTheOtherRoads) {
    Workspace ws;
    const fs::path chosen = ws.root.path() / "notes.jpg";
    write_text(chosen, "not a picture at all");
    const fs::path huge = ws.root.path() / "huge.jpg";
    // Begins with a real JPEG so that its content is not what gets it refused: a full limit's
    // worth of zero bytes follows, which puts the file over by the size of the small picture. That
    // excess is too small to show, so the message says 12 MB for both figures.
    write_text(huge, make_picture(64, 64, "jpg") + std::string(kMaxAssetBytes, '\0'));
    struct Case {
        const char* name;
        fs::path file;
        std::string path;
        std::string error;
    };
    // `notes.jpg` would also fail as a picture, yet two of its rows expect a message about the
    // target path, so folder and extension are judged before the content.
    const Case cases[] = {
        {"not the format of its extension", chosen, "public/uploads/a.jpg",
         "That file is not a valid image, or its format does not match its extension."},
        {"outside public/", chosen, "src/a.jpg", "Images can only be added to public/."},
        {"not a picture's extension", chosen, "public/uploads/a.html",
         ".html is not an image this app can add. Use PNG, JPEG, WebP, GIF, AVIF or SVG."},
        {"over the limit", huge, "public/uploads/b.jpg", "That image is 12 MB. The limit is 12 MB — resize it or use a smaller one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = import_project_asset_chosen(ws.workspace, "p", c.path, c.file.filename().string(), c.file,
                                             platform::file_stamp(c.file));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), c.error);
    }
    // No refusal may leave even an empty `public` folder in the project.
    EXPECT_FALSE(fs::exists(ws.project / "public"));
}

// A drop goes through two steps: `path_of_file_uri` turns the address into a path, and `find_path`
// looks that path up among the remembered files and compares the file with its state at the drop.
TEST(DroppedFiles, AFileIsFoundByTheUriOfItsDropWhileUnchanged) {
    TempDir dir;
    // Names as a desktop drop lists them: spaces, Arabic and a percent sign
    // all arrive percent-encoded.
    const fs::path spaced = dir.path() / "my photo 1.jpg";
    const fs::path arabic = dir.path() / "صورة المتجر.jpg";
    const fs::path percent = dir.path() / "50%.jpg";
    const fs::path edited = dir.path() / "edited.jpg";
    const fs::path never = dir.path() / "never.jpg";
    for (const auto& p : {spaced, arabic, percent, edited, never}) write_text(p, "jpeg bytes");
    PickedFiles dropped;
    dropped.remember({spaced, arabic, percent, edited});
    // Must come after `remember`, or the later time would be the remembered one.
    touch_later(edited);

    const std::string root = "file://" + dir.path().string();
    struct Case {
        const char* what;
        std::string uri;
        std::optional<fs::path> found;  // nothing when refused
        std::string error;
    };
    // `%25` is decoded once, to a percent sign: `50%25.jpg` becomes `50%.jpg`. `never.jpg` exists
    // and `gone.jpg` does not, yet both get the same wording, so the answer does not tell the page
    // which paths exist.
    const Case cases[] = {
        {"spaces", root + "/my%20photo%201.jpg", spaced, ""},
        {"an Arabic name", root + "/%D8%B5%D9%88%D8%B1%D8%A9%20%D8%A7%D9%84%D9%85%D8%AA%D8%AC%D8%B1.jpg", arabic, ""},
        {"a percent sign", root + "/50%25.jpg", percent, ""},
        {"localhost", "file://localhost" + dir.path().string() + "/50%25.jpg", percent, ""},
        {"a path never dropped", root + "/never.jpg", std::nullopt,
         "“never.jpg” was not dropped or chosen in this window since Corvane started."},
        {"a missing file", root + "/gone.jpg", std::nullopt,
         "“gone.jpg” was not dropped or chosen in this window since Corvane started."},
        {"a file changed since", root + "/edited.jpg", std::nullopt, "“edited.jpg” changed on disk after it was dropped. Drop it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = path_of_file_uri(c.uri);
        // Even the refused rows must give a path here, because parsing does not ask whether the
        // file is known; the refusal has to come from `find_path`.
        ASSERT_TRUE(path.has_value());
        auto r = dropped.find_path(*path);
        if (c.found) {
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(r->path, fs::canonical(*c.found));
            EXPECT_EQ(r->name, c.found->filename().string());
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
    // A file replaced by another of the same size and date is not the one dropped.
    // (Written beside it and renamed over it, as an editor saves, so the two
    // exist at once and cannot share an inode.)
    const auto before = fs::last_write_time(spaced);
    write_text(dir.path() / "new.jpg", "jpeg bytes");
    fs::last_write_time(dir.path() / "new.jpg", before);
    fs::rename(dir.path() / "new.jpg", spaced);
    EXPECT_FALSE(dropped.find_path(spaced).ok());

    // Only local file: URIs name a path.
    for (const char* uri : {"https://example.com/a.jpg", "file://otherhost/home/a.jpg", "data:image/jpeg;base64,AAAA",
                            "file:relative.jpg", "/home/a.jpg", "file:///home/a%00.jpg", ""}) {
        SCOPED_TRACE(uri);
        // The list covers other schemes, a foreign host, a relative path, a bare path and the
        // empty text. `%00` decodes to a NUL, which would cut the name short in a system call that
        // takes a C string.
        EXPECT_FALSE(path_of_file_uri(uri).has_value());
    }
    EXPECT_EQ(path_of_file_uri("file:/home/a.jpg"), fs::path("/home/a.jpg"));
}

TEST(DroppedFiles, TheBridgeReadsTheRequestOrRefusesIt) {
    const std::string secret(64, 'a');
    auto m = read_bridge_message(R"({"secret":")" + secret + R"(","op":"readDropped","uri":"file:///tmp/a.jpg"})", secret);
    ASSERT_TRUE(std::holds_alternative<BridgeReadDropped>(m));
    EXPECT_EQ(std::get<BridgeReadDropped>(m).uri, "file:///tmp/a.jpg");
    EXPECT_TRUE(std::holds_alternative<BridgeLastDrop>(
        read_bridge_message(R"({"secret":")" + secret + R"(","op":"lastDrop"})", secret)));
    auto unnamed = read_bridge_message(R"({"secret":")" + secret + R"(","op":"readDropped","uri":7})", secret);
    ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(unnamed));
    EXPECT_EQ(std::get<BridgeRefusal>(unnamed).text, "A dropped file is named by its address.");
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(
        read_bridge_message(R"({"op":"readDropped","uri":"file:///tmp/a.jpg"})", secret)));
}

TEST(ChosenPictureImport, TheBridgeReadsTheRequestOrRefusesIt) {
    const std::string secret(64, 'a');
    // Ends in a comma and leaves the object open, so what is joined to it must supply the
    // remaining fields and the closing brace.
    const std::string head = R"({"secret":")" + secret + R"(","op":"importChosen",)";
    auto m = read_bridge_message(
        head + R"("projectId":"p","path":"public/uploads/a.jpg","name":"a.jpg","size":6000000,"lastModified":1799119676123})",
        secret);
    ASSERT_TRUE(std::holds_alternative<BridgeImportChosen>(m));
    const auto& chosen = std::get<BridgeImportChosen>(m);
    EXPECT_EQ(chosen.project_id, "p");
    EXPECT_EQ(chosen.path, "public/uploads/a.jpg");
    EXPECT_EQ(chosen.file.name, "a.jpg");
    EXPECT_EQ(chosen.file.size, 6000000u);
    // The date does not fit 32 bits: 1,799,119,676,123 against a maximum of 4,294,967,295, so the
    // field must keep a 64-bit value.
    EXPECT_EQ(chosen.file.last_modified_ms, 1799119676123);

    const std::string incomplete = "A chosen picture is named by its project, its path, and the file's name, size and date.";
    // The first three rows lack the date, give a negative size, and give a number as the name. The
    // last has every field with the right type, but 1e300 does not fit a 64-bit integer, and
    // converting such a double is undefined in C++, so the range has to be checked first.
    const std::pair<std::string, std::string> refused[] = {
        {R"("projectId":"p","path":"public/a.jpg","name":"a.jpg","size":1)", incomplete},
        {R"("projectId":"p","path":"public/a.jpg","name":"a.jpg","size":-1,"lastModified":1)", incomplete},
        {R"("projectId":"p","path":"public/a.jpg","name":7,"size":1,"lastModified":1)", incomplete},
        {R"("projectId":"p","path":"public/a.jpg","name":"a.jpg","size":1,"lastModified":1e300)", "That file's date could not be read."},
    };
    for (const auto& [body, error] : refused) {
        SCOPED_TRACE(body);
        auto r = read_bridge_message(head + body + "}", secret);
        ASSERT_TRUE(std::holds_alternative<BridgeRefusal>(r));
        EXPECT_EQ(std::get<BridgeRefusal>(r).text, error);
    }
    // Without the secret it is refused like every other message.
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(read_bridge_message(
        R"({"op":"importChosen","projectId":"p","path":"public/a.jpg","name":"a.jpg","size":1,"lastModified":1})", secret)));
}

}  // namespace
}  // namespace corvane
