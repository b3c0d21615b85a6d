// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  GALLERY_LIMIT,
  ImageRejectedError,
  addToSlot,
  checkPicture,
  encodeBase64,
  formatPictureSize,
  importPictures,
  listPictures,
  pictureExtension,
  picturePath,
  type PictureFile,
} from "./pictures";

const MB = 1024 * 1024;
const PNG_BYTES: Uint8Array<ArrayBuffer> = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

/** Base64 the slow, obvious way, to check the encoders against. */
function plainBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

const described = (name: string, size: number, type = ""): PictureFile => ({ name, size, type });
const png = (name: string, bytes: Uint8Array<ArrayBuffer> = PNG_BYTES) => new File([bytes], name, { type: "image/png" });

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

  it.each([
    { file: described("a.JPEG", 1), extension: "jpeg" },
    { file: described("a", 1, "image/jpeg"), extension: "jpg" },
    { file: described("a", 1, "image/jpg"), extension: "jpg" },
    { file: described("a.heic", 1, "image/vnd.microsoft.icon"), extension: "ico" },
    { file: described("a.tar.gz", 1), extension: undefined },
  ])("reads $file.name ($file.type) as $extension", ({ file, extension }) => {
    expect(pictureExtension(file)).toBe(extension);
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

describe("importing pictures", () => {
  function fakeCore(refuse?: string) {
    const calls: { path: string; dataBase64: string; projectId: string }[] = [];
    const invoke = async (command: string, args: Record<string, unknown>) => {
      expect(command).toBe("import_project_asset");
      const call = args as (typeof calls)[number];
      calls.push(call);
      if (refuse !== undefined && call.path.includes(refuse)) throw { kind: "validation", message: "That file is not a valid image, or its format does not match its extension." };
      return { path: call.path, url: `/${call.path.slice("public/".length)}` };
    };
    return { calls, invoke };
  }

  it("names the files by kind and position, imports them in order and sends the bytes as padded Base64", async () => {
    const logo = png("My Logo.PNG");
    const hero = [png("front.png"), new File([new Uint8Array([0xff, 0xd8, 0xff, 0])], "inside.jpeg")];
    const list = listPictures(logo, hero, { kind: "product", pictures: [png("cup.png"), undefined, png("vase.png")] });
    const { calls, invoke } = fakeCore();
    const imported = await importPictures(invoke, "mayas-ceramics", list);

    expect(calls.map((call) => call.path)).toEqual([
      "public/uploads/logo.png",
      "public/uploads/hero-1.png",
      "public/uploads/hero-2.jpeg",
      "public/uploads/product-1.png",
      "public/uploads/product-3.png",
    ]);
    expect(calls.every((call) => call.projectId === "mayas-ceramics")).toBe(true);
    expect(calls[0]?.dataBase64).toBe(plainBase64(PNG_BYTES));
    expect(imported).toEqual({
      logo: "/uploads/logo.png",
      hero: ["/uploads/hero-1.png", "/uploads/hero-2.jpeg"],
      product: ["/uploads/product-1.png", undefined, "/uploads/product-3.png"],
      work: [],
    });
  });

  it("stops at a picture that fails its check, before sending it", async () => {
    const { calls, invoke } = fakeCore();
    const list = listPictures(undefined, [png("a.png"), png("b.png", new Uint8Array())], { kind: "work", pictures: [png("c.png")] });
    const failure = await importPictures(invoke, "p", list).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ImageRejectedError);
    expect(failure).toMatchObject({ kind: "validation", message: "“b.png” is empty." });
    expect(calls.map((call) => call.path)).toEqual(["public/uploads/hero-1.png"]);
  });

  it("reports a picture that cannot be read", async () => {
    const { invoke } = fakeCore();
    const failure = await importPictures(invoke, "p", listPictures(png("a.png"), [], { kind: "work", pictures: [] }), () =>
      Promise.reject(new Error("gone")),
    ).catch((error: unknown) => error);
    expect(failure).toMatchObject({ name: "ImageRejectedError", message: "That picture could not be read from disk." });
  });

  it("passes on the core's refusal", async () => {
    const { invoke } = fakeCore("work-1");
    const list = listPictures(undefined, [], { kind: "work", pictures: [png("shot.png")] });
    await expect(importPictures(invoke, "p", list)).rejects.toMatchObject({ kind: "validation" });
  });
});

describe("Base64", () => {
  it.each([0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 * 3 + 7])("encodes %i bytes", (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 131 + 7) & 0xff);
    expect(encodeBase64(bytes)).toBe(plainBase64(bytes));
  });

  it("puts each picture under public/uploads", () => {
    expect([picturePath("logo", 0, "svg"), picturePath("work", 4, "webp")]).toEqual(["public/uploads/logo.svg", "public/uploads/work-4.webp"]);
  });
});
