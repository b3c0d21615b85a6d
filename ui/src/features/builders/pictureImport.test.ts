// The store's picture import as the page runs it: chosen files are read by
// the engine's data URL reader and reach the core as padded Base64 under
// their kind and position (jsdom stands in for the page here).
import { describe, expect, it } from "vitest";
import { PICTURES_IN_FLIGHT, importPictures } from "../studio/store/pictures";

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

  describe("a few at a time", () => {
    // A core whose answers the test releases one by one, in any order.
    function heldCore() {
      const waiting = new Map<string, { answer: () => void; fail: (error: Error) => void }>();
      let most = 0;
      const sendFile = (_projectId: string, path: string) =>
        new Promise<unknown>((resolve, reject) => {
          waiting.set(path, { answer: () => resolve({ path, url: path.slice("public".length), storedSize: 1 }), fail: reject });
          most = Math.max(most, waiting.size);
        }).finally(() => waiting.delete(path));
      const settle = async () => {
        for (let i = 0; i < 5; i += 1) await Promise.resolve();
      };
      return { waiting, sendFile, settle, most: () => most };
    }
    const gallery = (count: number) =>
      Array.from({ length: count }, (_, i) => ({
        kind: "hero" as const,
        index: i + 1,
        file: new File([bytes(50, [0xff, 0xd8, 0xff])], `photo-${i + 1}.jpg`, { type: "image/jpeg" }),
      }));

    it("keeps the gallery's order and counts each picture as it finishes, with no more than a few on their way", async () => {
      const core = heldCore();
      const progress: Array<[string, number]> = [];
      const pending = importPictures(async () => null, "shop", gallery(6), {
        sendFile: core.sendFile,
        onImported: ({ file, done }) => progress.push([file.name, done]),
      });
      await core.settle();
      expect([...core.waiting.keys()]).toEqual(["public/uploads/hero-1.jpg", "public/uploads/hero-2.jpg", "public/uploads/hero-3.jpg"]);
      // The last of the first three finishes first; the rest follow in reverse.
      for (const path of ["hero-3", "hero-2", "hero-5", "hero-4", "hero-1", "hero-6"]) {
        await core.settle();
        core.waiting.get(`public/uploads/${path}.jpg`)?.answer();
      }
      const imported = await pending;
      expect(core.most()).toBe(PICTURES_IN_FLIGHT);
      expect(imported.hero).toEqual([1, 2, 3, 4, 5, 6].map((n) => `/uploads/hero-${n}.jpg`));
      expect(progress.map(([, done]) => done)).toEqual([1, 2, 3, 4, 5, 6]);
      expect(progress[0]?.[0]).toBe("photo-3.jpg");
    });

    it("starts nothing after a failure, lets those on their way finish, and raises the earliest picture's failure", async () => {
      const core = heldCore();
      const started: string[] = [];
      const pending = importPictures(async () => null, "shop", gallery(6), {
        sendFile: (projectId, path) => {
          started.push(path);
          return core.sendFile(projectId, path);
        },
      });
      pending.catch(() => undefined);
      await core.settle();
      core.waiting.get("public/uploads/hero-3.jpg")?.fail(new Error("third refused"));
      await core.settle();
      core.waiting.get("public/uploads/hero-2.jpg")?.fail(new Error("second refused"));
      core.waiting.get("public/uploads/hero-1.jpg")?.answer();
      await expect(pending).rejects.toThrow("second refused");
      expect(started).toHaveLength(3);
    });

    it("sends nothing when any picture of the list is refused by the checks", async () => {
      const core = heldCore();
      const pictures = [...gallery(2), { kind: "hero" as const, index: 3, file: new File([], "empty.jpg", { type: "image/jpeg" }) }];
      await expect(importPictures(async () => null, "shop", pictures, { sendFile: core.sendFile })).rejects.toThrow("“empty.jpg” is empty.");
      expect(core.most()).toBe(0);
    });
  });
});
