#!/usr/bin/env node
// What the studio adds to the interface's download: the start-up chunks that
// every screen loads at start-up, against the same chunks of another revision
// (by default `main`), and the chunks that load only on first use (the
// studio screen and the code editor). Sizes raw, gzip and Brotli (the binary
// stores Brotli). Figures only, no assertions.
//
//   node bench/studio/bundle.mjs [--base main]
//
// Both revisions are built here with the UI's own Vite and node_modules, the
// base from `git archive` of its ui/ folder.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const baseIndex = process.argv.indexOf("--base");
const baseRef = baseIndex === -1 ? "main" : process.argv[baseIndex + 1];

function build(uiDir, outDir) {
  execFileSync(join(root, "ui", "node_modules", ".bin", "vite"), ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: uiDir,
    stdio: ["ignore", "ignore", "inherit"],
  });
  return outDir;
}

function sizes(file) {
  const bytes = readFileSync(file);
  return {
    raw: bytes.length,
    gzip: gzipSync(bytes, { level: 9 }).length,
    brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
  };
}

/**
 * The JavaScript chunks of a build by role: the start-up ones (the entry
 * named by index.html and the render chunk it imports at once, where the
 * build has one), and the rest by name.
 */
function chunks(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entry = /<script[^>]+src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
  const render = /import\("\.\/(render-[\w-]+\.js)"\)/.exec(readFileSync(join(dist, "assets", entry), "utf8"))?.[1];
  const files = readdirSync(join(dist, "assets")).filter((name) => name.endsWith(".js"));
  return { startup: render === undefined ? [entry] : [entry, render], files, dir: join(dist, "assets") };
}

/** The start-up chunks' sizes added up; each file is compressed on its own, as the binary stores it. */
function startupSizes(build) {
  const each = build.startup.map((name) => sizes(join(build.dir, name)));
  return {
    raw: each.reduce((sum, size) => sum + size.raw, 0),
    gzip: each.reduce((sum, size) => sum + size.gzip, 0),
    brotli: each.reduce((sum, size) => sum + size.brotli, 0),
  };
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const work = mkdtempSync(join(tmpdir(), "corvane-bundle-"));
try {
  const current = chunks(build(join(root, "ui"), join(work, "current")));

  const baseUi = join(work, "base-src");
  execFileSync("sh", ["-c", `mkdir -p "${baseUi}" && git -C "${root}" archive "${baseRef}" ui | tar -x -C "${baseUi}"`]);
  symlinkSync(join(root, "ui", "node_modules"), join(baseUi, "ui", "node_modules"));
  const base = chunks(build(join(baseUi, "ui"), join(work, "base")));

  const before = startupSizes(base);
  const after = startupSizes(current);
  console.log(`start-up chunks (every screen)   ${baseRef}: ${kb(before.raw)} raw, ${kb(before.gzip)} gzip, ${kb(before.brotli)} br`);
  console.log(`start-up chunks (every screen)   this tree: ${kb(after.raw)} raw, ${kb(after.gzip)} gzip, ${kb(after.brotli)} br`);
  console.log(`start-up ratio this/${baseRef} (brotli): ${(after.brotli / before.brotli).toFixed(3)}`);
  for (const name of current.files.filter((file) => !current.startup.includes(file)).sort()) {
    const size = sizes(join(current.dir, name));
    console.log(`on first use: ${name.padEnd(34)} ${kb(size.raw)} raw, ${kb(size.gzip)} gzip, ${kb(size.brotli)} br`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
