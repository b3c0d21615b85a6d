// The store's picture import as the page runs it: chosen files are read by
// the engine's data URL reader and reach the core as padded Base64 under
// their kind and position (jsdom stands in for the page here).
import { describe, expect, it } from "vitest";
import { importPictures } from "../studio/store/pictures";

const bytes = (length: number, first: number[] = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) =>
  Uint8Array.from({ length }, (_, i) => (i < first.length ? (first[i] as number) : (i * 37 + 11) & 0xff));
const base64Of = (data: Uint8Array) => {
  let binary = "";
  for (const byte of data) binary += String.fromCharCode(byte);
  return btoa(binary);
};

function core() {
  const calls: Record<string, unknown>[] = [];
  const invoke = async (command: string, args: Record<string, unknown>) => {
    expect(command).toBe("import_project_asset");
    calls.push(args);
    return { path: args.path, url: `/${String(args.path).slice("public/".length)}` };
  };
  return { calls, invoke };
}

describe("importing chosen files", () => {
  it.each([8, 9, 10, 3000])("sends a %i-byte file as its exact Base64", async (length) => {
    const data = bytes(length);
    const { calls, invoke } = core();
    const imported = await importPictures(invoke, "shop", [{ kind: "product", index: 2, file: new File([data], "Cup.PNG", { type: "image/png" }) }]);
    expect(calls).toEqual([{ projectId: "shop", path: "public/uploads/product-2.png", dataBase64: base64Of(data) }]);
    expect(imported.product).toEqual([undefined, "/uploads/product-2.png"]);
  });

  it("refuses an empty file before anything reaches the core", async () => {
    const { calls, invoke } = core();
    await expect(importPictures(invoke, "shop", [{ kind: "hero", index: 1, file: new File([], "blank.png") }])).rejects.toThrow("“blank.png” is empty.");
    expect(calls).toEqual([]);
  });
});

describe("importing through the core's binary road", () => {
  it("sends chosen files as they are, reports each one's sizes, and keeps Base64 for what is not a file", async () => {
    const sent: Array<{ projectId: string; path: string; body: Blob }> = [];
    const sendFile = async (projectId: string, path: string, body: Blob) => {
      sent.push({ projectId, path, body });
      return { path, url: path.slice("public".length), originalSize: body.size, storedSize: 100 + sent.length };
    };
    const { calls, invoke } = core();
    const progress: unknown[] = [];
    const photo = new File([bytes(5000, [0xff, 0xd8, 0xff])], "IMG_0001.JPG", { type: "image/jpeg" });
    const logo = new File([bytes(300)], "logo.png", { type: "image/png" });
    // Not a Blob: only its bytes can be read, so it travels as Base64.
    const plain = { name: "plain.png", size: 12, arrayBuffer: async () => bytes(12).buffer };
    const imported = await importPictures(
      invoke,
      "shop",
      [
        { kind: "logo", index: 0, file: logo },
        { kind: "hero", index: 1, file: photo },
        { kind: "product", index: 1, file: plain },
      ],
      { sendFile, onImported: ({ file, done, total, originalBytes, storedBytes }) => progress.push([file.name, done, total, originalBytes, storedBytes]) },
    );
    expect(sent.map(({ path, body }) => [path, body])).toEqual([
      ["public/uploads/logo.png", logo],
      ["public/uploads/hero-1.jpg", photo],
    ]);
    expect(calls).toEqual([{ projectId: "shop", path: "public/uploads/product-1.png", dataBase64: base64Of(bytes(12)) }]);
    expect(progress).toEqual([
      ["logo.png", 1, 3, 300, 101],
      ["IMG_0001.JPG", 2, 3, 5000, 102],
      // The fake core answers without sizes: the bytes sent stand for both.
      ["plain.png", 3, 3, 12, 12],
    ]);
    expect(imported).toEqual({ logo: "/uploads/logo.png", hero: ["/uploads/hero-1.jpg"], product: ["/uploads/product-1.png"], work: [] });
  });

  it("stops at the first picture the core refuses, with the core's message", async () => {
    const sendFile = async () => {
      throw new Error("That file is not a valid image, or its format does not match its extension.");
    };
    const { invoke } = core();
    const broken = new File([bytes(40, [0xff, 0xd8, 0xff])], "cut.jpg", { type: "image/jpeg" });
    await expect(
      importPictures(invoke, "shop", [{ kind: "hero", index: 1, file: broken }, { kind: "hero", index: 2, file: broken }], { sendFile }),
    ).rejects.toThrow("That file is not a valid image");
  });
});
