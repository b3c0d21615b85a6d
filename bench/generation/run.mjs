#!/usr/bin/env node
// Benchmarks of the generation engine (the UI's TypeScript, bundled for Node
// with the esbuild that the UI's Vite install brings):
//
//   1. parseFilePlan on a 3.5 MB reply and on a reply of 200 entries: the
//      median time, and its ratio to JSON.parse of the same text.
//   2. generateSite against the stand-in AI service with a fixed latency L
//      per request: total time against the critical path ⌈groups ÷ 8⌉ × L,
//      plus one L per completion round.
//
// Figures only, no assertions. Usage (from the repository root, after
// `npm ci` in ui/):
//
//   node bench/generation/run.mjs [--runs 15] [--latency 250] [--gen-runs 3]

import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const ui = join(root, "ui");

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : Number(process.argv[index + 1]);
}
const RUNS = option("runs", 15);
const LATENCY = option("latency", 250);
const GEN_RUNS = option("gen-runs", 3);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** Bundles the studio modules into one ES module for Node and imports it. */
async function loadStudio(workDir) {
  const esbuild = createRequire(join(ui, "package.json"))("esbuild");
  const outfile = join(workDir, "studio.mjs");
  await esbuild.build({
    stdin: {
      contents: [
        'export { parseFilePlan, salvageFilePlan } from "./src/features/studio/engine/filePlan";',
        'export { generateSite } from "./src/features/studio/engine/generateSite";',
        'export { createAiClient } from "./src/features/studio/engine/aiClient";',
        'export { generationFileGroups } from "./src/features/studio/engine/prompts";',
      ].join("\n"),
      resolveDir: ui,
      loader: "ts",
    },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    outfile,
    define: { "import.meta.env": "{}", "process.env.NODE_ENV": '"production"' },
    logLevel: "warning",
  });
  return import(pathToFileURL(outfile).href);
}

// ---------------------------------------------------------------------------
// Replies

/** A component of about `size` characters: JSX with quotes, apostrophes and nested braces. */
function component(name, size) {
  const head = `import React from "react";\n\nexport default function ${name}({ items = [] }) {\n  return (\n    <section id="${name.toLowerCase()}" className="py-16 px-6">\n`;
  const tail = "    </section>\n  );\n}\n";
  const line = (i) =>
    `      <div className="card grid gap-4 md:grid-cols-3" data-i={${i}}><h3 className="text-xl">Item ${i} — "quoted"</h3><p>It's {items.length > ${i} ? items[${i}].label : 'none'}</p></div>\n`;
  let body = "";
  for (let i = 0; head.length + body.length + line(i).length + tail.length <= size; i += 1) body += line(i);
  return head + body + tail;
}

function reply(count, size) {
  const files = [];
  for (let i = 0; i < count; i += 1) files.push({ path: `src/components/Part${i}.jsx`, content: component(`Part${i}`, size) });
  return JSON.stringify({ summary: "bench", files });
}

/** The same files as relaxed JSON: bare keys, backtick strings with raw line breaks, trailing commas. */
function relaxedReply(count, size) {
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const content = component(`Part${i}`, size).replace(/[`\\]/g, "\\$&");
    entries.push(`  { path: 'src/components/Part${i}.jsx', content: \`${content}\`, },`);
  }
  return `{\n  // bench\n  files: [\n${entries.join("\n")}\n  ],\n}`;
}

function timeIt(fn) {
  const samples = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    fn();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function benchParse(studio) {
  const cases = [
    // 100 files just under the 3,500,000-character limit of accepted content.
    { name: "3.5 MB reply (100 files)", text: reply(100, 34_900) },
    { name: "200 entries (2 kB each)", text: reply(200, 2_000) },
  ];
  const rows = [];
  const relaxed = relaxedReply(100, 34_900);
  const strict = cases[0].text;
  const cut = strict.slice(0, strict.length - 20_000);
  const extra = [
    { name: "3.5 MB relaxed JSON", text: relaxed, read: (text) => studio.parseFilePlan(text) },
    { name: "3.5 MB cut off, salvaged", text: cut, read: (text) => studio.salvageFilePlan(text) },
  ];
  for (const { name, text, read } of extra) {
    const files = read(text).plan.files.length;
    rows.push({ name, chars: text.length, files, parse: timeIt(() => read(text)), json: null });
  }
  for (const { name, text } of cases) {
    // Warm-up, and a check that the reply is read whole.
    const files = studio.parseFilePlan(text).plan.files.length;
    JSON.parse(text);
    const parse = timeIt(() => studio.parseFilePlan(text));
    const json = timeIt(() => JSON.parse(text));
    rows.push({ name, chars: text.length, files, parse, json });
  }
  // The two figures with a JSON.parse counterpart first.
  return [...rows.slice(2), ...rows.slice(0, 2)];
}

// ---------------------------------------------------------------------------
// generateSite against the stand-in

async function benchGenerate(studio) {
  const { createFakeCore } = await import(pathToFileURL(join(ui, "src", "test", "fakeCore.mjs")).href);
  const fake = await import(pathToFileURL(join(root, "tests", "fakes", "ai-service", "server.mjs")).href);
  const business = { name: "Bench Bakery", category: "Bakery" };
  const scenarios = [
    { name: "local business", kind: "local-business", components: fake.LOCAL_COMPONENTS, extra: [], rounds: 0 },
    {
      name: "video editor",
      kind: "video-editor",
      components: ["Navbar", "Hero", "Showreel", "Work", "About", "Skills", "Services", "Gallery", "Contact", "Footer"],
      extra: [],
      rounds: 0,
    },
    { name: "local + 1 completion", kind: "local-business", components: fake.LOCAL_COMPONENTS, extra: ["Stats"], rounds: 1 },
  ];
  const rows = [];
  for (const scenario of scenarios) {
    const site = fake.makeSite({ components: scenario.components, extraImports: scenario.extra });
    const base = fake.siteScript(site);
    const service = await fake.startFakeAiService(async (request) => ({ ...(await base(request)), delayMs: LATENCY }));
    const core = await createFakeCore();
    const client = studio.createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: service.url } });
    const groups = studio.generationFileGroups(false, scenario.kind).length;
    const critical = (Math.ceil(groups / 8) + scenario.rounds) * LATENCY;
    const samples = [];
    let requests = 0;
    for (let run = 0; run < GEN_RUNS; run += 1) {
      const before = service.prompts.length;
      const start = performance.now();
      const result = await studio.generateSite({
        business,
        typescript: false,
        kind: scenario.kind,
        askAi: client.askAi,
        onFiles: (files) => core.invoke("write_project_files", { projectId: `run${run}`, files, deletions: [] }),
      });
      samples.push(performance.now() - start);
      requests = service.prompts.length - before;
      if (result.plan.files.length < groups) throw new Error(`${scenario.name}: only ${result.plan.files.length} files`);
    }
    await service.close();
    await core.dispose();
    const total = median(samples);
    rows.push({ name: scenario.name, groups, requests, critical, total, maxInFlight: service.maxInFlight });
  }
  return rows;
}

// ---------------------------------------------------------------------------

const pad = (text, width) => String(text).padEnd(width);
const fixed = (value, digits = 1) => value.toFixed(digits);

const workDir = await mkdtemp(join(tmpdir(), "corvane-bench-generation-"));
try {
  const studio = await loadStudio(workDir);
  const [load] = await Promise.all([import("node:os").then((os) => os.loadavg())]);
  console.log(`node ${process.version}, load average ${load.map((value) => value.toFixed(2)).join(" ")}`);
  console.log(`\nparseFilePlan (median of ${RUNS}; target under 100 ms)`);
  console.log(`${pad("reply", 28)}${pad("chars", 11)}${pad("files", 7)}${pad("parse ms", 10)}${pad("JSON.parse ms", 15)}ratio`);
  for (const row of benchParse(studio)) {
    const json = row.json === null ? "—" : fixed(row.json);
    const ratio = row.json === null ? "—" : `${fixed(row.parse / row.json)}×`;
    console.log(`${pad(row.name, 28)}${pad(row.chars, 11)}${pad(row.files, 7)}${pad(fixed(row.parse), 10)}${pad(json, 15)}${ratio}`);
  }
  console.log(`\ngenerateSite against the stand-in, latency L = ${LATENCY} ms per request (median of ${GEN_RUNS}; target ≤ 1.1× critical path)`);
  console.log(`${pad("site", 24)}${pad("groups", 8)}${pad("requests", 10)}${pad("in flight", 11)}${pad("critical ms", 13)}${pad("total ms", 10)}ratio`);
  for (const row of await benchGenerate(studio)) {
    console.log(
      `${pad(row.name, 24)}${pad(row.groups, 8)}${pad(row.requests, 10)}${pad(row.maxInFlight, 11)}${pad(row.critical, 13)}${pad(fixed(row.total, 0), 10)}${fixed(row.total / row.critical, 3)}×`,
    );
  }
  console.log("\ncritical path = (⌈groups ÷ 8⌉ + completion rounds) × L");
} finally {
  await rm(workDir, { recursive: true, force: true });
}
