// Pictures the user picks in GTK's file chooser are imported by the core
// straight from disk, without their bytes crossing the page. The window is
// started as a user starts it (under WebDriver the chooser never opens), the
// picture button is clicked and the chooser driven through the X server, and
// the page imports the files it got as the builders do, through the
// bridge's importFile. A File the user did not pick goes by its bytes, and
// a picked file changed on disk since is refused.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, utimesSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { BINARY } from "./lib/app.mjs";
import { cameraJpeg, jpegFacts } from "./lib/camera.mjs";
import { PlainApp } from "./lib/plain.mjs";

let app;
let projectId;
const photos = mkdtempSync(join(tmpdir(), "corvane-picked-"));
const NAMES = ["phone-1.jpg", "phone-2.jpg", "phone-3.jpg"];

before(async () => {
  for (const tool of ["bench_xclick", "bench_xkeys"]) {
    // Built only where the XTEST headers are (scripts/setup.sh installs them).
    if (!existsSync(join(dirname(BINARY), tool))) throw new Error(`${tool} is missing beside ${BINARY}: install libxtst-dev and build again`);
  }
  // Stored sideways with a phone's EXIF block (orientation 6, GPS, a maker note).
  for (const name of NAMES) cameraJpeg(join(photos, name), { width: 3000, height: 2000, orientation: 6 });
  app = await PlainApp.start({
    // The shell's debug lines say which road each picture took.
    env: { CORVANE_LOG: "corvane_lib::shell=debug", GSETTINGS_BACKEND: "memory", LANG: "C.UTF-8" },
  });
  await app.waitFor("!!window.__CORVANE__", { what: "the bridge" });
  // The first start asks for a subscription key; the test needs none.
  await app.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Not now")`, { what: "the key dialog" });
  await app.eval(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now").click()`);
  projectId = await app.evalAsync(
    `window.__CORVANE__.invoke("create_project", { businessName: "Picked Bakery", projectName: null, style: null, business: null }).then((p) => p.id)`,
  );
});

after(async () => {
  await app?.stop();
  rmSync(photos, { recursive: true, force: true });
});

const picturePath = (name) => join(app.home, "Corvane", "projects", projectId, "public", "uploads", name);

/** Lines of the shell's log that say a picture was read from disk, or went by its bytes. */
const roads = () => ({
  fromDisk: app.log.split("\n").filter((l) => l.includes("a chosen picture is read from disk")).length,
  byBytes: app.log.split("\n").filter((l) => l.includes("a picture goes by its bytes")).length,
});

test("pictures picked in the real chooser are stored upright without GPS, read from disk", async () => {
  // A picture button as the builders have: a file input for several
  // pictures, which imports what the user picked as soon as it is picked.
  const [x, y] = await app.eval(`(() => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = "image/*";
    input.id = "pictures";
    input.style = "position:fixed;left:400px;top:300px;width:300px;height:60px;z-index:2147483647";
    input.addEventListener("change", () => {
      window.picked = [...input.files];
      window.imported = Promise.all(window.picked.map((file, i) =>
        window.__CORVANE__.importFile(${JSON.stringify(projectId)}, "public/uploads/hero-" + (i + 1) + ".jpg", file)));
    });
    document.body.appendChild(input);
    const r = input.getBoundingClientRect();
    return [window.screenX + r.left + 40, window.screenY + r.top + r.height / 2];
  })()`);
  const before = roads();
  app.click(x, y);
  await app.pickAllIn(photos);
  const imported = await app.evalAsync("new Promise((resolve) => { const wait = () => window.imported ? resolve(window.imported) : setTimeout(wait, 20); wait(); })");
  assert.deepEqual(imported.map((r) => r.path), ["public/uploads/hero-1.jpg", "public/uploads/hero-2.jpg", "public/uploads/hero-3.jpg"]);
  assert.deepEqual(await app.eval("window.picked.map((f) => f.name)"), NAMES);
  for (const [i, name] of NAMES.entries()) {
    assert.equal(imported[i].originalSize, statSync(join(photos, name)).size);
    const stored = readFileSync(picturePath(`hero-${i + 1}.jpg`));
    assert.equal(imported[i].storedSize, stored.length);
    // Turned upright (2000 × 3000 shown, scaled to a long edge of 2,000),
    // with no EXIF block left: no GPS position and no maker note.
    assert.deepEqual(jpegFacts(stored), { width: 1333, height: 2000, exif: false, makerNote: false }, name);
  }
  const after = roads();
  assert.equal(after.fromDisk - before.fromDisk, 3, "every picked picture is read by the core from disk");
  assert.equal(after.byBytes - before.byBytes, 0, "no picked picture's bytes crossed the page");
});

test("a File the user did not pick goes by its bytes, and a picked file changed since is refused", async () => {
  const before = roads();
  // A File the page made itself, with a picked picture's bytes but its own
  // name: nothing the user picked matches it.
  const made = await app.evalAsync(`window.picked[0].arrayBuffer().then((bytes) =>
    window.__CORVANE__.importFile(${JSON.stringify(projectId)}, "public/uploads/made.jpg", new File([bytes], "made.jpg", { type: "image/jpeg" })))`);
  assert.equal(made.path, "public/uploads/made.jpg");
  assert.deepEqual(jpegFacts(readFileSync(picturePath("made.jpg"))), { width: 1333, height: 2000, exif: false, makerNote: false });
  assert.equal(roads().byBytes - before.byBytes, 1);
  assert.equal(roads().fromDisk - before.fromDisk, 0);

  // Picked photos changed on disk after they were picked: the core does not
  // import what is there now under the user's earlier choice. The second
  // one is touched within its second, which a File's date (whole seconds
  // here) does not show, so the core finds it picked and refuses it; the
  // third one a few seconds later, so the page's File no longer matches
  // the pick, goes by its bytes, and WebKit refuses to read a file changed
  // since it was picked.
  const touch = (name, ms) => {
    const file = join(photos, name);
    const { atimeMs, mtimeMs } = statSync(file, { bigint: false });
    utimesSync(file, atimeMs / 1000, ms(mtimeMs) / 1000);
  };
  touch(NAMES[1], (ms) => Math.floor(ms / 1000) * 1000 + (ms % 1000 < 500 ? 750 : 250));
  touch(NAMES[2], (ms) => ms + 5000);
  const attempt = (i) => app.evalAsync(`window.__CORVANE__.importFile(${JSON.stringify(projectId)}, "public/uploads/changed-${i}.jpg", window.picked[${i}]).then(
    (value) => ({ value }), (error) => ({ error }))`);
  assert.deepEqual(await attempt(1), {
    error: { kind: "validation", message: "“phone-2.jpg” changed on disk after it was chosen. Choose it again." },
  });
  assert.deepEqual(await attempt(2), { error: "That picture could not be read from disk." });
  for (const i of [1, 2]) assert.throws(() => statSync(picturePath(`changed-${i}.jpg`)), { code: "ENOENT" });
});
