// Makes the Debian package with scripts/package.sh (a release build in
// build-release/) and checks it with dpkg-deb and lintian. It runs only where
// the packaging tools are installed; scripts/setup.sh installs them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const VERSION = readFileSync(join(ROOT, "CMakeLists.txt"), "utf8").match(/project\(corvane VERSION (\S+)/)[1];
const TOOLS = ["dpkg-deb", "dpkg-shlibdeps", "dpkg-buildflags", "lintian", "readelf"];
const missing = TOOLS.filter((t) => spawnSync("sh", ["-c", `command -v ${t}`]).status !== 0);

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: "utf8", maxBuffer: 64 << 20, ...options });
  if (r.error) throw new Error(`${program} could not run: ${r.error.message}`);
  return r;
}

function control(deb) {
  const r = run("dpkg-deb", ["--field", deb]);
  assert.equal(r.status, 0, r.stderr);
  const fields = {};
  let last;
  for (const line of r.stdout.split("\n")) {
    if (/^\s/.test(line) && last) fields[last] += "\n" + line;
    else {
      const m = line.match(/^([\w-]+): ?(.*)$/);
      if (m) fields[(last = m[1])] = m[2];
    }
  }
  return fields;
}

test("scripts/package.sh makes a clean Debian package", { skip: missing.length ? `missing ${missing.join(", ")}` : false, timeout: 45 * 60 * 1000 }, () => {
  const out = mkdtempSync(join(tmpdir(), "corvane-package-"));
  try {
    const made = run(join(ROOT, "scripts/package.sh"), [], { env: { ...process.env, CORVANE_PACKAGE_DIR: out } });
    assert.equal(made.status, 0, `package.sh failed:\n${made.stdout}\n${made.stderr}`);
    const arch = run("dpkg", ["--print-architecture"]).stdout.trim();
    const deb = join(out, `corvane_${VERSION}_${arch}.deb`);
    assert.equal(made.stdout.trim().split("\n").at(-1), deb, "the script names the package it made");

    const info = run("dpkg-deb", ["--info", deb]);
    assert.equal(info.status, 0, info.stderr);
    const fields = control(deb);
    assert.equal(fields.Package, "corvane");
    assert.equal(fields.Version, VERSION);
    assert.equal(fields.Architecture, arch);
    assert.match(fields.Maintainer, /^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$/);
    assert.match(fields.Homepage, /^https:\/\//);
    assert.ok(fields.Description.split("\n").length > 2, `a summary and a long description: ${fields.Description}`);
    // Computed from the binary by dpkg-shlibdeps, with versions.
    for (const lib of ["libc6", "libstdc++6", "libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libcurl4"])
      assert.match(fields.Depends, new RegExp(`(^|, )${lib.replaceAll("+", "\\+")} \\(>= [^)]+\\)`), `Depends names ${lib}: ${fields.Depends}`);
    const recommends = fields.Recommends.split(/,\s*/);
    assert.ok(recommends.includes("nodejs") && recommends.includes("npm"), fields.Recommends);
    assert.doesNotMatch(`${fields.Depends}, ${fields.Recommends}`, /webkit2gtk-driver|dbgsym/);

    const contents = run("dpkg-deb", ["--contents", deb]);
    assert.equal(contents.status, 0, contents.stderr);
    const files = contents.stdout.split("\n").filter(Boolean).map((l) => l.split(/\s+/).slice(5).join(" "))
      .filter((p) => !p.endsWith("/"));
    const id = "com.corvane.desktop";
    assert.deepEqual(files.sort(), [
      "./usr/bin/corvane",
      `./usr/share/applications/${id}.desktop`,
      "./usr/share/doc/corvane/changelog.gz",
      "./usr/share/doc/corvane/copyright",
      `./usr/share/icons/hicolor/128x128/apps/${id}.png`,
      `./usr/share/icons/hicolor/256x256/apps/${id}.png`,
      `./usr/share/icons/hicolor/48x48/apps/${id}.png`,
      `./usr/share/icons/hicolor/scalable/apps/${id}.svg`,
      "./usr/share/man/man1/corvane.1.gz",
      `./usr/share/metainfo/${id}.metainfo.xml`,
    ].sort(), "the application and its desktop files, and no test, benchmark or debug file");

    // No debug information in the binary itself.
    const tree = join(out, "tree");
    assert.equal(run("dpkg-deb", ["-x", deb, tree]).status, 0);
    const sections = run("readelf", ["-S", "-W", join(tree, "usr/bin/corvane")]).stdout;
    assert.doesNotMatch(sections, /\.debug_|\.symtab/, "the binary is stripped");
    const version = run(join(tree, "usr/bin/corvane"), ["--version"], { cwd: out, env: { HOME: out } });
    assert.equal(version.stdout, `corvane ${VERSION}\n`);

    // Tags of severity error fail; warnings and notes are printed for the reader.
    const lint = run("lintian", ["--tag-display-limit", "0", deb]);
    if (lint.stdout) console.log(lint.stdout);
    const errors = lint.stdout.split("\n").filter((l) => l.startsWith("E: "));
    assert.deepEqual(errors, [], `lintian errors:\n${lint.stdout}${lint.stderr}`);
    assert.ok(lint.status === 0 || errors.length === 0, lint.stderr);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
