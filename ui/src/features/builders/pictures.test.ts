// @vitest-environment node
import { describe, expect, it } from "vitest";
import { GALLERY_LIMIT, addToSlot, checkPicture, formatPictureSize, type PictureFile } from "./pictures";

const MB = 1024 * 1024;
const described = (name: string, size: number, type = ""): PictureFile => ({ name, size, type });

describe("checking a picture", () => {
  it.each([
    { name: "a 13 MB photo", file: described("big.png", 13 * MB), message: { key: "search.pictures.rejectedTooLarge", params: { name: "big.png", size: 13 } } },
    { name: "one byte over 12 MB", file: described("edge.jpg", 12 * MB + 1), message: { key: "search.pictures.rejectedTooLarge", params: { name: "edge.jpg", size: 12 } } },
    { name: "exactly 12 MB", file: described("edge.jpg", 12 * MB), message: undefined },
    { name: "an empty file", file: described("empty.png", 0), message: { key: "search.pictures.rejectedEmpty", params: { name: "empty.png" } } },
    { name: "an empty file of another type", file: described("empty.bmp", 0), message: { key: "search.pictures.rejectedEmpty", params: { name: "empty.bmp" } } },
    { name: "a bitmap", file: described("scan.bmp", 100, "image/bmp"), message: { key: "search.pictures.rejectedFormat", params: { name: "scan.bmp" } } },
    { name: "a PDF", file: described("menu.pdf", 100, "application/pdf"), message: { key: "search.pictures.rejectedFormat", params: { name: "menu.pdf" } } },
    { name: "an upper-case extension", file: described("LOGO.PNG", 100), message: undefined },
    { name: "a nameless file known by its type", file: described("clipboard", 100, "image/webp"), message: undefined },
    { name: "an icon", file: described("favicon.ico", 100), message: undefined },
    { name: "an SVG by type", file: described("mark", 100, "image/svg+xml"), message: undefined },
  ])("$name", ({ file, message }) => {
    expect(checkPicture(file)).toEqual(message);
  });
});

describe("picture slots", () => {
  const files = (count: number, prefix = "p") => Array.from({ length: count }, (_, i) => described(`${prefix}${i + 1}.png`, 100));

  it("adds 12 of 15 pictures to an empty gallery and refuses 3 with the slot message", () => {
    const { pictures, messages } = addToSlot([], files(15), GALLERY_LIMIT);
    expect(pictures.map((file) => file.name)).toEqual(files(12).map((file) => file.name));
    expect(messages).toEqual(
      ["p13.png", "p14.png", "p15.png"].map((name) => ({ key: "search.pictures.rejectedOverLimit", params: { name, limit: 12 } })),
    );
  });

  it("fills only the free places, and a refused picture takes none of them", () => {
    const current = files(10, "old");
    const chosen = [described("bad.bmp", 5), described("a.png", 5), described("b.png", 5), described("c.png", 5)];
    const { pictures, messages } = addToSlot(current, chosen, GALLERY_LIMIT);
    expect(pictures.slice(10).map((file) => file.name)).toEqual(["a.png", "b.png"]);
    expect(messages.map((message) => [message.key, message.params.name])).toEqual([
      ["search.pictures.rejectedFormat", "bad.bmp"],
      ["search.pictures.rejectedOverLimit", "c.png"],
    ]);
  });

  it("replaces the picture of a one-picture slot", () => {
    const { pictures, messages } = addToSlot([described("old.png", 5)], [described("new.png", 5), described("other.png", 5)], 1);
    expect(pictures.map((file) => file.name)).toEqual(["new.png"]);
    expect(messages).toEqual([{ key: "search.pictures.rejectedOverLimit", params: { name: "other.png", limit: 1 } }]);
  });

  it("keeps a one-picture slot as it was when the new choice is refused", () => {
    const old = described("old.png", 5);
    expect(addToSlot([old], [described("huge.png", 20 * MB)], 1).pictures).toEqual([old]);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1024 * 1023, "1023 KB"],
    [MB, "1.0 MB"],
    [5.25 * MB, "5.3 MB"],
  ])("shows %i bytes as %s", (bytes, shown) => {
    expect(formatPictureSize(bytes)).toBe(shown);
  });
});
