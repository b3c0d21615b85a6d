// What a drop onto a picture slot gives: the Files WebKit hands over, or,
// for a desktop drop that carries only addresses, the files the core hands
// over for them, with a message for each address that gives none.
import { describe, expect, it, vi } from "vitest";
import { dropContents, filesOfDrop } from "./pictureDrop";

/** A DataTransfer as WebKitGTK gives a desktop drop: types and text only. */
function transfer(data: Record<string, string>, files: File[] = []): DataTransfer {
  return {
    files,
    types: [...(files.length > 0 ? ["Files"] : []), ...Object.keys(data)],
    getData: (type: string) => data[type] ?? "",
  } as unknown as DataTransfer;
}

describe("a drop's contents", () => {
  it("keeps the engine's Files when it gives them, else the listed addresses without comments", () => {
    const photo = new File(["x"], "a.jpg");
    expect(dropContents(transfer({ "text/uri-list": "file:///tmp/a.jpg" }, [photo]))).toEqual({ files: [photo], uris: [] });
    expect(dropContents(transfer({ "text/uri-list": "# from the file manager\r\nfile:///tmp/a%20b.jpg\r\n\r\nfile:///tmp/c.png\r\n", "text/html": "<img>" }))).toEqual({
      files: [],
      uris: ["file:///tmp/a%20b.jpg", "file:///tmp/c.png"],
    });
    expect(dropContents(transfer({ "text/plain": "hello" }))).toEqual({ files: [], uris: [] });
    expect(dropContents(null)).toEqual({ files: [], uris: [] });
  });
});

describe("the files of a drop", () => {
  it("makes a File of each dropped file the core hands over, and words every refusal", async () => {
    const answers: Record<string, unknown> = {
      "file:///tmp/a%20b.jpg": { name: "a b.jpg", size: 3, lastModified: 1_799_119_676_123, base64: btoa("\xff\xd8\xff") },
      "file:///tmp/%D8%B5%D9%88%D8%B1%D8%A9.png": { name: "صورة.png", size: 2, lastModified: 5_000, base64: btoa("PN") },
      "file:///tmp/never.jpg": { refused: "notDropped", name: "never.jpg" },
      "file:///tmp/edited.jpg": { refused: "changed", name: "edited.jpg" },
      "file:///tmp/huge.jpg": { refused: "tooLarge", name: "huge.jpg", size: 20 * 1_048_576 },
    };
    const read = vi.fn(async (uri: string) => {
      if (uri === "file:///tmp/broken.jpg") throw "The dropped file could not be read.";
      return answers[uri];
    });
    const lastDrop = vi.fn(async () => [...Object.keys(answers), "file:///tmp/broken.jpg", "https://example.com/cat%201.jpg"]);
    // As WebKitGTK gives a desktop drop: an announced but empty address list.
    const contents = dropContents(transfer({ "text/uri-list": "", "text/html": "<a>file:///tmp/a%20b.jpg</a>" }));
    expect(contents).toEqual({ files: [], uris: [], askCore: true });
    const { files, messages } = await filesOfDrop(contents, { read, lastDrop });

    expect(files.map((f) => [f.name, f.size, f.lastModified, f.type])).toEqual([
      ["a b.jpg", 3, 1_799_119_676_123, "image/jpeg"],
      ["صورة.png", 2, 5_000, "image/png"],
    ]);
    // (jsdom's File has no arrayBuffer; FileReader reads it.)
    const bytes = await new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(files[0] as File);
    });
    expect([...new Uint8Array(bytes)]).toEqual([0xff, 0xd8, 0xff]);
    expect(messages).toEqual([
      { key: "search.pictures.dropNotSeen", params: { name: "never.jpg" } },
      { key: "search.pictures.dropChanged", params: { name: "edited.jpg" } },
      { key: "search.pictures.rejectedTooLarge", params: { name: "huge.jpg", size: 20 } },
      { key: "search.pictures.unreadable", params: {} },
      { key: "search.pictures.dropNotFile", params: { name: "cat 1.jpg" } },
    ]);
    // A web address is never sent to the core.
    expect(read).not.toHaveBeenCalledWith("https://example.com/cat%201.jpg");
  });

  it("gives the engine's Files as they are, and refuses addresses where there is no core", async () => {
    const photo = new File(["x"], "a.jpg");
    const read = vi.fn();
    const lastDrop = vi.fn(async () => []);
    expect(await filesOfDrop({ files: [photo], uris: [], askCore: true }, { read, lastDrop })).toEqual({ files: [photo], messages: [] });
    expect(read).not.toHaveBeenCalled();
    // Addresses the page can read are asked for as they are; a drop the
    // core saw nothing of says so.
    read.mockResolvedValue({ refused: "notDropped", name: "a.jpg" });
    expect((await filesOfDrop({ files: [], uris: ["file:///tmp/a.jpg"] }, { read, lastDrop })).messages).toEqual([
      { key: "search.pictures.dropNotSeen", params: { name: "a.jpg" } },
    ]);
    expect(lastDrop).not.toHaveBeenCalled();
    expect(await filesOfDrop({ files: [], uris: [], askCore: true }, { read, lastDrop })).toEqual({
      files: [],
      messages: [{ key: "search.pictures.dropNothing", params: {} }],
    });
    expect(await filesOfDrop({ files: [], uris: ["file:///tmp/a.jpg"] }, null)).toEqual({
      files: [],
      messages: [{ key: "search.pictures.dropNotFile", params: { name: "a.jpg" } }],
    });
  });
});
