// Pictures dropped from the desktop onto the window. WebKitGTK gives the
// page no File for them, nor their addresses; the shell sees the drop
// itself and remembers the files, and the page has the core hand each over.
// The drag comes from another X client (test_drag_files), moved and let go
// through the X server, in a window started as a user starts it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { BINARY } from "./lib/app.mjs";
import { cameraJpeg, jpegFacts } from "./lib/camera.mjs";
import { PlainApp } from "./lib/plain.mjs";

const DRAG = join(dirname(BINARY), "test_drag_files");
let app;
let projectId;
const photos = mkdtempSync(join(tmpdir(), "corvane-dropped-"));
// A space and an Arabic name: the drop lists them percent-encoded.
const NAMES = ["shop photo 1.jpg", "متجر-2.jpg"];
const paths = NAMES.map((name) => join(photos, name));

before(async () => {
  if (!existsSync(DRAG)) throw new Error(`test_drag_files is missing beside ${BINARY}: install libxtst-dev and build again`);
  // Stored sideways with a phone's EXIF block (orientation 6, GPS, a maker note).
  for (const path of paths) cameraJpeg(path, { width: 3000, height: 2000, orientation: 6 });
  app = await PlainApp.start({ env: { CORVANE_LOG: "corvane_lib::shell=debug", GSETTINGS_BACKEND: "memory", LANG: "C.UTF-8" } });
  await app.waitFor("!!window.__CORVANE__", { what: "the bridge" });
  await app.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Not now")`, { what: "the key dialog" });
  await app.eval(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now").click()`);
  projectId = await app.evalAsync(
    `window.__CORVANE__.invoke("create_project", { businessName: "Dropped Bakery", projectName: null, style: null, business: null }).then((p) => p.id)`,
  );
});

after(async () => {
  await app?.stop();
  rmSync(photos, { recursive: true, force: true });
});

/** Where an element of the page is on the X screen: its centre. */
const screenPoint = (selector) =>
  app.eval(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    element.scrollIntoView({ block: "center" });
    const r = element.getBoundingClientRect();
    return [window.screenX + r.left + r.width / 2, window.screenY + r.top + Math.min(r.height / 2, 40)];
  })()`);

const drop = async (selector, files) => {
  const [x, y] = await screenPoint(selector);
  await promisify(execFile)(DRAG, [String(Math.round(x)), String(Math.round(y)), ...files], { timeout: 30000 });
};

test("photos dropped from the desktop onto the shop builder's gallery are added to it", async () => {
  await app.eval(`history.pushState({}, "", "/ecommerce"); dispatchEvent(new PopStateEvent("popstate")); true`);
  await app.waitFor(`!!document.querySelector('[data-testid="shop-gallery"]')`, { what: "the shop builder's gallery" });
  await drop('[data-testid="shop-gallery"]', paths);
  await app.waitFor(`document.querySelectorAll('[data-testid="shop-gallery"] li').length === 2`, { what: "the dropped pictures in the gallery" });
  const shown = await app.eval(`[...document.querySelectorAll('[data-testid="shop-gallery"] li')].map((li) => [li.querySelector("span[title]").title, li.querySelector('[data-testid="picture-size"]').textContent])`);
  assert.deepEqual(shown.map(([name]) => name), NAMES);
  assert.equal(await app.eval(`!!document.querySelector('[data-testid="picture-drop-highlight"]')`), false, "the highlight goes with the drop");
});

test("a dropped photo is handed over only as dropped, and imported upright without GPS, read from disk", async () => {
  // A drop target as the slots have, which imports what it gets at once
  // the way a build does: a File made of the core's answer, through importFile.
  await app.eval(`(() => {
    const zone = document.createElement("div");
    zone.id = "zone";
    zone.style = "position:fixed;left:500px;top:300px;width:300px;height:200px;z-index:2147483647;background:#ccc";
    zone.addEventListener("dragover", (e) => e.preventDefault());
    zone.addEventListener("drop", (e) => {
      e.preventDefault();
      window.dropTypes = [...e.dataTransfer.types];
      window.dropFiles = e.dataTransfer.files.length;
      window.dropList = e.dataTransfer.getData("text/uri-list");
      window.imported = window.__CORVANE__.lastDrop().then((uris) => Promise.all(uris.map((uri, i) => window.__CORVANE__.readDropped(uri).then((a) =>
        window.__CORVANE__.importFile(${JSON.stringify(projectId)}, "public/uploads/product-" + (i + 1) + ".jpg",
          new File([Uint8Array.from(atob(a.base64), (c) => c.charCodeAt(0))], a.name, { type: "image/jpeg", lastModified: a.lastModified }))))));
    });
    document.body.appendChild(zone);
    return true;
  })()`);
  const fromDisk = () => app.log.split("\n").filter((l) => l.includes("a chosen picture is read from disk")).length;
  const before = fromDisk();
  await drop("#zone", paths);
  const imported = await app.evalAsync("new Promise((resolve) => { const wait = () => window.imported ? resolve(window.imported) : setTimeout(wait, 20); wait(); })");
  // What WebKitGTK gives the page of a desktop drop: no File, and an
  // address list it announces but leaves empty.
  assert.equal(await app.eval("window.dropFiles"), 0);
  assert.ok((await app.eval("window.dropTypes")).includes("text/uri-list"));
  assert.equal(await app.eval("window.dropList"), "");
  // The core gives the latest drop once.
  assert.deepEqual(await app.evalAsync("window.__CORVANE__.lastDrop()"), []);
  for (const [i, path] of paths.entries()) {
    assert.equal(imported[i].originalSize, statSync(path).size);
    const stored = readFileSync(join(app.home, "Corvane", "projects", projectId, "public", "uploads", `product-${i + 1}.jpg`));
    assert.deepEqual(jpegFacts(stored), { width: 1333, height: 2000, exif: false, makerNote: false }, NAMES[i]);
  }
  assert.equal(fromDisk() - before, 2, "every dropped picture is read by the core from disk");

  // A file beside them that was never dropped is not handed over.
  const never = join(photos, "never dropped.jpg");
  cameraJpeg(never, { width: 30, height: 20, orientation: 1 });
  assert.deepEqual(await app.evalAsync(`window.__CORVANE__.readDropped(${JSON.stringify(`file://${encodeURI(never)}`)})`), {
    refused: "notDropped",
    name: "never dropped.jpg",
  });
});

test("a dropped file over the limit, or changed on disk since the drop, is not handed over", async () => {
  const huge = join(photos, "huge.jpg");
  const edited = join(photos, "edited.jpg");
  writeFileSync(huge, Buffer.alloc(13 * 1024 * 1024, 1));
  cameraJpeg(edited, { width: 30, height: 20, orientation: 1 });
  // The zone again, now only noting what the core lists for the drop.
  await app.eval(`(() => {
    const old = document.getElementById("zone");
    const zone = old.cloneNode();
    old.replaceWith(zone);
    zone.addEventListener("dragover", (e) => e.preventDefault());
    zone.addEventListener("drop", (e) => { e.preventDefault(); window.dropped = window.__CORVANE__.lastDrop(); });
    window.dropped = null;
    return true;
  })()`);
  await drop("#zone", [huge, edited]);
  const uris = await app.evalAsync("new Promise((resolve) => { const wait = () => window.dropped ? resolve(window.dropped) : setTimeout(wait, 20); wait(); })");
  assert.deepEqual(uris, [huge, edited].map((path) => `file://${encodeURI(path)}`));
  // The core lists the latest drop only once.
  assert.deepEqual(await app.evalAsync("window.__CORVANE__.lastDrop()"), []);
  const { mtimeMs } = statSync(edited);
  utimesSync(edited, new Date(), new Date(mtimeMs + 2000));
  const read = (path) => app.evalAsync(`window.__CORVANE__.readDropped(${JSON.stringify(`file://${encodeURI(path)}`)})`);
  assert.deepEqual(await read(huge), { refused: "tooLarge", name: "huge.jpg", size: 13 * 1024 * 1024 });
  assert.deepEqual(await read(edited), { refused: "changed", name: "edited.jpg" });
});
