#!/usr/bin/env node
// What the interface's first screen downloads and parses, module by module:
// the entry chunk named by index.html plus the chunks it imports statically
// (all that runs before the first call to the core), then the render chunk
// that the entry imports for the first paint, each split into the source
// modules its minified bytes come from. Figures only, no assertions.
//
//   node bench/ui/entry_breakdown.mjs [--top 40] [--all]
//
// The UI is built once into a temporary folder with its own Vite and
// node_modules; a small Rollup plugin added for this run reads the bundle
// before it is written. `--all` lists every chunk, not only the first screen's.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const uiDir = join(root, "ui");
const arg = (name, fallback) => {
  const index = process.argv.indexOf(name);
  return index === -1 ? fallback : process.argv[index + 1];
};
const top = Number(arg("--top", "40"));
const showAll = process.argv.includes("--all");

const { build } = await import(pathToFileURL(join(uiDir, "node_modules", "vite", "dist", "node", "index.js")).href);

/** Groups a module id: a package by name, the app's own files by path. */
function group(id) {
  const clean = id.replace(/^\0/, "").replace(/\?.*$/, "");
  const nm = clean.lastIndexOf("/node_modules/");
  if (nm !== -1) {
    const rest = clean.slice(nm + "/node_modules/".length).split("/");
    return rest[0].startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
  }
  return clean.startsWith(uiDir) ? relative(uiDir, clean) : clean;
}

// PostCSS finds the Tailwind configuration from the working folder.
process.chdir(uiDir);
let bundle = null;
const work = mkdtempSync(join(tmpdir(), "corvane-entry-"));
try {
  await build({
    root: uiDir,
    configFile: join(uiDir, "vite.config.ts"),
    logLevel: "error",
    // Source maps only for this run: they say which module each minified
    // byte came from.
    build: { outDir: join(work, "dist"), emptyOutDir: true, write: true, sourcemap: true },
    plugins: [
      {
        name: "corvane-entry-breakdown",
        generateBundle(_options, output) {
          bundle = output;
        },
      },
    ],
  });
} finally {
  rmSync(work, { recursive: true, force: true });
}

const chunks = Object.values(bundle).filter((item) => item.type === "chunk");
const entry = chunks.find((chunk) => chunk.isEntry);
const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
// The start-up set: the entry and, transitively, the chunks it imports
// statically (the browser fetches those before the entry runs).
function withStaticImports(names) {
  const out = [];
  const queue = [...names];
  while (queue.length > 0) {
    const name = queue.shift();
    if (out.includes(name)) continue;
    out.push(name);
    queue.push(...byName.get(name).imports);
  }
  return out;
}
const startup = withStaticImports([entry.fileName]);
// The entry sends the first calls to the core and then imports the chunk
// that renders the interface (src/render.tsx): the first screen needs both.
const render = chunks.find((chunk) => chunk.isDynamicEntry && Object.keys(chunk.modules).some((id) => id.endsWith("/src/render.tsx")));
const firstScreen = withStaticImports([...startup, ...(render === undefined ? [] : [render.fileName])]);

const BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/** Decodes one line of a source map's mappings into [column, source index] pairs. */
function segments(line, state) {
  const out = [];
  for (const text of line.split(",")) {
    if (text === "") continue;
    const fields = [];
    let value = 0;
    let shift = 0;
    for (const char of text) {
      const digit = BASE64.indexOf(char);
      value += (digit & 31) << shift;
      if (digit & 32) {
        shift += 5;
      } else {
        fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
        value = 0;
        shift = 0;
      }
    }
    state.column += fields[0];
    if (fields.length > 1) state.source += fields[1];
    out.push([state.column, fields.length > 1 ? state.source : -1]);
  }
  return out;
}

/**
 * The minified bytes of a chunk by source group: every mapped stretch of a
 * generated line counts for the source it maps to, unmapped stretches for
 * "(unmapped)". Columns count UTF-16 units, so each stretch is measured
 * in UTF-8 bytes of its text (the Arabic table is mostly two-byte letters).
 */
function minifiedBytesBySource(chunk) {
  const groups = new Map();
  const add = (key, length) => groups.set(key, (groups.get(key) ?? 0) + length);
  const lines = chunk.code.split("\n");
  const mapLines = chunk.map.mappings.split(";");
  const state = { column: 0, source: 0 };
  const chunkDir = dirname(join(work, "dist", chunk.fileName));
  const sourceGroups = chunk.map.sources.map((source) => group(resolve(chunkDir, source)));
  lines.forEach((text, index) => {
    state.column = 0;
    const parts = segments(mapLines[index] ?? "", state);
    let last = 0;
    let lastKey = "(unmapped)";
    for (const [column, source] of parts) {
      add(lastKey, Buffer.byteLength(text.slice(last, column)));
      last = column;
      lastKey = source === -1 ? "(unmapped)" : sourceGroups[source];
    }
    add(lastKey, Buffer.byteLength(text.slice(last)) + 1);
  });
  return groups;
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const sizes = (code) => {
  const bytes = Buffer.from(code);
  return {
    raw: bytes.length,
    gzip: gzipSync(bytes, { level: 9 }).length,
    brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
  };
};

const totals = { startup: { raw: 0, brotli: 0 }, firstScreen: { raw: 0, brotli: 0 } };
for (const chunk of chunks.filter((item) => showAll || firstScreen.includes(item.fileName))) {
  const size = sizes(chunk.code);
  const role = chunk.isEntry
    ? "entry"
    : startup.includes(chunk.fileName)
      ? "static import of the entry"
      : firstScreen.includes(chunk.fileName)
        ? "first screen, imported by the entry"
        : "lazy";
  for (const [set, names] of [["startup", startup], ["firstScreen", firstScreen]]) {
    if (!names.includes(chunk.fileName)) continue;
    totals[set].raw += size.raw;
    totals[set].brotli += size.brotli;
  }
  console.log(`\n${chunk.fileName} (${role}): ${kb(size.raw)} raw, ${kb(size.gzip)} gzip, ${kb(size.brotli)} br`);
  const groups = minifiedBytesBySource(chunk);
  const rows = [...groups.entries()].sort((a, b) => b[1] - a[1]);
  for (const [key, length] of rows.slice(0, top)) console.log(`  ${kb(length).padStart(9)}  ${key}`);
  if (rows.length > top) {
    const rest = rows.slice(top).reduce((sum, row) => sum + row[1], 0);
    console.log(`  ${kb(rest).padStart(9)}  (${rows.length - top} more)`);
  }
}
console.log(`\nbefore the first core call (entry and its static imports): ${kb(totals.startup.raw)} raw, ${kb(totals.startup.brotli)} br`);
console.log(`first screen (with the render chunk): ${kb(totals.firstScreen.raw)} raw, ${kb(totals.firstScreen.brotli)} br`);
