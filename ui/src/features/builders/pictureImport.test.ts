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
