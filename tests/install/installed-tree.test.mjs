// Installs the build into a temporary prefix and checks the tree a desktop
// sees: the desktop entry, the AppStream metadata, the icons at their sizes,
// and the binary working from there with nothing of the source tree beside it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, accessSync, constants } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const BUILD = process.env.CORVANE_BUILD_DIR ?? join(ROOT, "build");
const APP_ID = "com.corvane.desktop";
const VERSION = readFileSync(join(ROOT, "CMakeLists.txt"), "utf8").match(/project\(corvane VERSION (\S+)/)[1];

let prefix;
let scratch;

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: "utf8", timeout: 60000, ...options });
  if (r.error) throw new Error(`${program} could not run: ${r.error.message}`);
  return r;
}

function pngSize(file) {
  const b = readFileSync(file);
  assert.equal(b.subarray(1, 4).toString("latin1"), "PNG", `${file} is a PNG`);
  return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
}

function desktopEntry(file) {
  const fields = {};
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const m = line.match(/^([A-Za-z]+)=(.*)$/);
    if (m) fields[m[1]] = m[2];
  }
  return fields;
}

before(() => {
  scratch = mkdtempSync(join(tmpdir(), "corvane-installed-"));
  prefix = join(scratch, "prefix");
  const r = run("cmake", ["--install", BUILD, "--prefix", prefix]);
  assert.equal(r.status, 0, `cmake --install failed:\n${r.stdout}\n${r.stderr}`);
});

after(() => rmSync(scratch, { recursive: true, force: true }));

test("the desktop entry is valid and names the window's application id, icon and binary", () => {
  const file = join(prefix, "share/applications", `${APP_ID}.desktop`);
  const r = run("desktop-file-validate", [file]);
  assert.equal(r.status, 0, `desktop-file-validate:\n${r.stdout}${r.stderr}`);
  assert.equal(r.stdout + r.stderr, "", "no warnings either");
  const entry = desktopEntry(file);
  // The launcher groups the window with its entry by these two names.
  assert.equal(entry.StartupWMClass, APP_ID);
  assert.equal(entry.Icon, APP_ID);
  assert.equal(entry.Exec, "corvane");
  assert.ok(existsSync(join(prefix, "bin", entry.Exec)), "Exec names the installed binary");
  assert.deepEqual(entry.Categories.split(";").filter(Boolean), ["Development", "WebDevelopment"]);
});

test("the AppStream metadata validates and agrees with the desktop entry and the version", () => {
  const file = join(prefix, "share/metainfo", `${APP_ID}.metainfo.xml`);
  const r = run("appstreamcli", ["validate", "--no-net", "--pedantic", file]);
  assert.equal(r.status, 0, `appstreamcli validate:\n${r.stdout}${r.stderr}`);
  const xml = readFileSync(file, "utf8");
  assert.match(xml, new RegExp(`<id>${APP_ID}</id>`));
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`));
  assert.match(xml, new RegExp(`<release version="${VERSION.replaceAll(".", "\\.")}" date="\\d{4}-\\d\\d-\\d\\d"`));
  assert.doesNotMatch(xml, /@[A-Z_]+@/, "every placeholder was filled in");
  for (const category of ["Development", "WebDevelopment"]) assert.match(xml, new RegExp(`<category>${category}</category>`));
  assert.match(xml, /<content_rating type="oars-1\.1"/);
  // The screenshots are the ones the end-to-end tests take.
  const shots = [...xml.matchAll(/<image>[^<]*\/([^/<]+\.png)<\/image>/g)].map((m) => m[1]);
  assert.ok(shots.length >= 1, "at least one screenshot");
  const e2e = readFileSync(join(ROOT, "tests/e2e/ui-shell.test.mjs"), "utf8");
  for (const shot of shots) assert.ok(e2e.includes(`"${shot}"`), `${shot} is taken by tests/e2e/ui-shell.test.mjs`);

  // The whole tree as a software centre reads it: entry, metadata and icon together.
  const tree = run("appstreamcli", ["validate-tree", "--no-net", prefix]);
  assert.equal(tree.status, 0, `appstreamcli validate-tree:\n${tree.stdout}${tree.stderr}`);
});

test("the icon is in the hicolor theme as an SVG and as PNGs of 48, 128 and 256 pixels", () => {
  const svg = readFileSync(join(prefix, "share/icons/hicolor/scalable/apps", `${APP_ID}.svg`), "utf8");
  assert.match(svg, /<svg[\s>]/);
  for (const size of [48, 128, 256]) {
    const png = join(prefix, `share/icons/hicolor/${size}x${size}/apps`, `${APP_ID}.png`);
    assert.deepEqual(pngSize(png), { width: size, height: size }, png);
  }
});

test("the installed binary prints its version and help and serves a headless round trip", () => {
  const binary = join(prefix, "bin/corvane");
  accessSync(binary, constants.X_OK);
  // Run from an empty folder with a fresh home and no tools on PATH, so
  // that nothing of the source tree or of the developer's setup is near.
  const home = join(scratch, "home");
  const cwd = mkdtempSync(join(scratch, "cwd-"));
  const env = { HOME: home, PATH: join(home, "no-tools"), LANG: "C.UTF-8" };

  const version = run(binary, ["--version"], { cwd, env });
  assert.equal(version.status, 0);
  assert.equal(version.stdout, `corvane ${VERSION}\n`);

  const help = run(binary, ["--help"], { cwd, env });
  assert.equal(help.status, 0);
  for (const word of ["--headless", "--automation", "--version", "CORVANE_WORKSPACE", "GOOGLE_MAPS_SCRAPER_URL",
                      "GEMINI_API_URL", "CORVANE_LOG", "CORVANE_LOG_STYLE"])
    assert.ok(help.stdout.includes(word), `--help mentions ${word}`);

  const wrong = run(binary, ["--frobnicate"], { cwd, env });
  assert.equal(wrong.status, 2);
  assert.match(wrong.stderr, /unknown option --frobnicate/);

  // Messages are stored only for a project that exists: its folder and
  // record, as a creation leaves them.
  const projectFolder = join(home, "Corvane", "projects", "installed");
  mkdirSync(projectFolder, { recursive: true });
  writeFileSync(
    join(projectFolder, "corvane.json"),
    JSON.stringify({ id: "installed", name: "Installed", businessName: "Installed", createdAt: "2026-01-01T00:00:00+00:00", updatedAt: "2026-01-01T00:00:00+00:00", status: "ready", deployment: { status: "not-deployed" } }),
  );

  // Lines of one run are answered concurrently, so the read that must see
  // the stored message comes in a second run (which also shows it kept).
  const headless = (lines) => {
    const r = run(binary, ["--headless"], { cwd, env, input: lines.map((l) => JSON.stringify(l)).join("\n") + "\n" });
    assert.equal(r.status, 0, r.stderr);
    return Object.fromEntries(
      r.stdout.trim().split("\n").map((l) => JSON.parse(l)).filter((j) => "id" in j).map((j) => [j.id, j]));
  };
  const first = headless([
    { id: 1, cmd: "append_conversation_messages", args: { projectId: "installed", messages: [
      { id: "m1", role: "user", content: "hello", createdAt: "2026-01-01T00:00:00+00:00" }] } },
    { id: 3, cmd: "no_such_command", args: {} },
  ]);
  assert.equal(first[1].ok, true, JSON.stringify(first[1]));
  assert.equal(first[3].ok, false);
  const second = headless([{ id: 2, cmd: "get_conversation", args: { projectId: "installed" } }]);
  assert.equal(second[2].ok, true, JSON.stringify(second[2]));
  assert.deepEqual(second[2].value.map((m) => [m.role, m.content]), [["user", "hello"]]);
  assert.ok(statSync(join(home, ".local/share/Corvane/conversations.db")).size > 0, "the database is in the fresh home");
});
