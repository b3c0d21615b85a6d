#!/usr/bin/env node
// Benchmark of the business-search normaliser (the UI's TypeScript, bundled
// for Node with the esbuild that the UI's Vite install brings): a 500-item
// answer of the stand-in service in each of its body shapes, normalised into
// listings. Prints the median milliseconds per shape and the ratio to
// JSON.parse of the same body text. Target: under 10 ms per answer.
//
// Figures only, no assertions. Usage (from the repository root, after
// `npm ci` in ui/):
//
//   node bench/search/normalise.mjs [--runs 40] [--items 500]

import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { sampleListings, shapes } from "../../tests/fakes/business-search/server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(resolve(here, "..", ".."), "ui");

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : Number(process.argv[index + 1]);
}
const RUNS = option("runs", 40);
const ITEMS = option("items", 500);
const BASE = "https://maps.example";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function loadNormaliser(workDir) {
  const esbuild = createRequire(join(ui, "package.json"))("esbuild");
  const outfile = join(workDir, "listing.mjs");
  await esbuild.build({
    stdin: { contents: 'export { normaliseListings } from "./src/features/search/listing";', resolveDir: ui, loader: "ts" },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    outfile,
    logLevel: "warning",
  });
  return import(pathToFileURL(outfile).href);
}

/** Times `fn` RUNS times after a warm-up of the same size; the median in milliseconds. */
function time(fn) {
  for (let i = 0; i < Math.max(5, RUNS / 4); i += 1) fn();
  const samples = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

const workDir = await mkdtemp(join(tmpdir(), "corvane-bench-search-"));
try {
  const { normaliseListings } = await loadNormaliser(workDir);
  const items = sampleListings("http://127.0.0.1:9", { type: "car rental", country: "tunisia", count: ITEMS });
  const rows = [];
  for (const [shape, make] of Object.entries(shapes)) {
    const text = JSON.stringify(make(items, ITEMS * 3));
    const body = JSON.parse(text);
    const found = normaliseListings(body, BASE).length;
    const parseMs = time(() => JSON.parse(text));
    const normaliseMs = time(() => normaliseListings(body, BASE));
    rows.push({ shape, kb: (text.length / 1024).toFixed(0), listings: found, parseMs, normaliseMs });
  }
  console.log(`normalising a ${ITEMS}-item answer (median of ${RUNS} runs; node ${process.version})`);
  console.log("shape            body KB  listings  JSON.parse ms  normalise ms  ratio  target < 10 ms");
  for (const row of rows) {
    console.log(
      [
        row.shape.padEnd(16),
        row.kb.padStart(7),
        String(row.listings).padStart(9),
        row.parseMs.toFixed(2).padStart(14),
        row.normaliseMs.toFixed(2).padStart(13),
        `${(row.normaliseMs / row.parseMs).toFixed(1)}×`.padStart(6),
        (row.normaliseMs < 10 ? "met" : "missed").padStart(15),
      ].join(" "),
    );
  }
} finally {
  await rm(workDir, { recursive: true, force: true });
}
