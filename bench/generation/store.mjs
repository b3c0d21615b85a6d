#!/usr/bin/env node
// Benchmarks of the studio store (the UI's TypeScript, bundled for Node with
// the esbuild that the UI's Vite install brings):
//
//   1. The build summary over a 2 MB build output and the fact check over a
//      200-file site: median milliseconds (target under 20 ms each).
//   2. `generate` to stage `ready` through the real core (`--headless`),
//      real pnpm and vite, warm pnpm store, with the stand-in AI service at a
//      fixed latency L per request, against the critical path
//      max(AI time, install) + build + preview start, each part measured
//      alone in the same run. Target ≤ 1.15×.
//
// Figures only, no assertions. Usage (from the repository root, after
// `npm ci` in ui/ and a build of the core):
//
//   node bench/generation/store.mjs [--runs 21] [--latencies 500,2000] [--reps 3] [--skip-core]

import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { verdict, writeRows } from "../lib/rows.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const ui = join(root, "ui");

const argument = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : process.argv[index + 1];
};
const RUNS = Number(argument("runs", 21));
const LATENCIES = String(argument("latencies", "500,2000")).split(",").map(Number);
const SKIP_CORE = process.argv.includes("--skip-core");
const REPS = Number(argument("reps", 3));

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const pad = (text, width) => String(text).padEnd(width);

async function loadStore(workDir) {
  const esbuild = createRequire(join(ui, "package.json"))("esbuild");
  const outfile = join(workDir, "store.mjs");
  await esbuild.build({
    stdin: {
      contents: [
        'export { summarizeBuild } from "./src/features/studio/store/buildProblem";',
        'export { checkFacts } from "./src/features/studio/store/factCheck";',
        'export { createStudioStore } from "./src/features/studio/store/studioStore";',
        'export { createAiClient } from "./src/features/studio/engine/aiClient";',
        'export { generateSite } from "./src/features/studio/engine/generateSite";',
      ].join("\n"),
      resolveDir: ui,
      loader: "ts",
    },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    outfile,
    // The store's modules import no React, but the shared error module's
    // text lookup does; Node runs it without a DOM.
    define: { "import.meta.env": "{}", "process.env.NODE_ENV": '"production"' },
    logLevel: "warning",
  });
  return import(pathToFileURL(outfile).href);
}

function time(task) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const started = performance.now();
    task();
    times.push(performance.now() - started);
  }
  return median(times);
}

// ---------------------------------------------------------------------------
// 1. Summary and fact check

/** About 2 MB of vite output: progress lines, warnings, and one error near the end. */
function bigBuildOutput() {
  const lines = ["> site@0.0.0 build", "> vite build", "vite v5.4.0 building for production...", "transforming..."];
  let size = 0;
  for (let i = 0; size < 2_000_000; i += 1) {
    const line = `warning: /home/user/Corvane/projects/site/src/components/Card${i % 400}.jsx (${i}:4) Unused variable "x${i}" in a long line of chatter about chunks and sizes`;
    lines.push(line);
    size += line.length + 1;
  }
  lines.push("✓ 1200 modules transformed.", "/home/user/Corvane/projects/site/src/components/Hero.jsx:42:7: ERROR: Unexpected token", "error during build:");
  return lines.join("\n");
}

/** A 200-file site with contact details: the record's own, and in every file an invented phone and e-mail. */
function bigSite() {
  const files = {};
  for (let i = 0; i < 200; i += 1) {
    const lines = [];
    for (let j = 0; j < 60; j += 1) {
      lines.push(
        j === 30
          ? `      <p>Bookings: +351 213 000 999 or events@harbour.pt</p>`
          : j % 10 === 0
          ? `      <p>Call +351 912 345 678 or write hello@harbour.pt — open Mon–Fri 8:00–18:00, rated 4.6 ★ from 128 reviews</p>`
          : `      <div className="grid gap-4 md:grid-cols-3" data-i={${j}}><h3>Item ${j}</h3><svg viewBox="0 0 24 24"><path d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10"/></svg></div>`,
      );
    }
    files[`src/components/Part${i}.jsx`] = `export default function Part${i}() {\n  return (\n    <section>\n${lines.join("\n")}\n    </section>\n  );\n}\n`;
  }
  return files;
}

const record = {
  name: "Harbour Café",
  phone: "+351 912 345 678",
  email: "hello@harbour.pt",
  rating: 4.6,
  reviewCount: 128,
  openingHours: { Monday: "8:00–18:00" },
};

// ---------------------------------------------------------------------------
// 2. generate to ready through the real core

const business = { name: "Harbour Bakery", category: "Bakery", address: "2 Quay Street, Galway" };

async function benchGenerate(store, latency) {
  const fake = await import(pathToFileURL(join(root, "tests", "fakes", "ai-service", "server.mjs")).href);
  const { startHeadlessCore } = await import(pathToFileURL(join(ui, "src", "test", "headlessCore.mjs")).href);
  const base = fake.siteScript(fake.makeSite());
  const service = await fake.startFakeAiService(async (request) => ({ ...(await base(request)), delayMs: latency }));
  const core = await startHeadlessCore();
  try {
    const client = store.createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: async () => {} });
    const stopPreview = (projectId) => core.invoke("stop_dev_server", { projectId });

    // Warm the template and the pnpm store with one whole run that is not counted.
    const warm = store.createStudioStore({ invoke: core.invoke, askAi: client.askAi });
    const warmed = await warm.getState().generate({ business, style: "modern" });
    await stopPreview(warmed.id);

    // The parts alone and the whole run, interleaved `--reps` times so that
    // the machine's load falls on both alike; medians are reported.
    const samples = [];
    for (let rep = 0; rep < REPS; rep += 1) {
      let started = performance.now();
      await store.generateSite({ business, style: "modern", typescript: false, askAi: client.askAi, onFiles: async () => {} });
      const ai = performance.now() - started;

      const fresh = await core.invoke("create_project", { businessName: business.name, projectName: null, style: "modern", business });
      started = performance.now();
      await core.invoke("install_dependencies", { projectId: fresh.id });
      const install = performance.now() - started;

      // The built site of the warm-up project, built and started again alone.
      started = performance.now();
      await core.invoke("build_project", { projectId: warmed.id });
      const build = performance.now() - started;
      started = performance.now();
      await core.invoke("start_dev_server", { projectId: warmed.id });
      const preview = performance.now() - started;
      await stopPreview(warmed.id);

      // The whole run, with the time each stage was first reached.
      const studio = store.createStudioStore({ invoke: core.invoke, askAi: client.askAi });
      const reached = {};
      studio.subscribe((state) => {
        reached[state.stage] ??= performance.now();
      });
      started = performance.now();
      const project = await studio.getState().generate({ business, style: "modern" });
      const whole = performance.now() - started;
      const stage = studio.getState().stage;
      await stopPreview(project.id);
      const at = (name) => (reached[name] ?? started) - started;
      samples.push({
        ai,
        install,
        build,
        preview,
        critical: Math.max(ai, install) + build + preview,
        whole,
        stage,
        // In the whole run: until the build starts, and from then until the stage is ready.
        runToBuild: at("building"),
        runBuild: at("ready") - at("building"),
      });
    }
    const pick = (name) => median(samples.map((sample) => sample[name]));
    return {
      latency,
      ai: pick("ai"),
      install: pick("install"),
      build: pick("build"),
      preview: pick("preview"),
      critical: pick("critical"),
      whole: pick("whole"),
      ratio: median(samples.map((sample) => sample.whole / sample.critical)),
      runToBuild: pick("runToBuild"),
      runBuild: pick("runBuild"),
      stage: samples.map((sample) => sample.stage).join(","),
    };
  } finally {
    await core.dispose();
    await service.close();
  }
}

// ---------------------------------------------------------------------------

const workDir = await mkdtemp(join(tmpdir(), "corvane-bench-store-"));
try {
  const store = await loadStore(workDir);
  const { loadavg } = await import("node:os");
  console.log(`node ${process.version}, load average ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);

  const output = bigBuildOutput();
  const site = bigSite();
  const summary = time(() => store.summarizeBuild({ stdout: "", stderr: output }));
  const facts = time(() => store.checkFacts(site, record));
  const found = store.checkFacts(site, record).length;
  // Baselines in the same run, so that a loaded machine shows as a ratio:
  // the least any summary does (split into trimmed lines) and one digit
  // scan over every line of the site.
  const splitOnly = time(() => output.split("\n").map((line) => line.trim()).filter((line) => line !== ""));
  const scanOnly = time(() => {
    let n = 0;
    for (const text of Object.values(site)) for (const line of text.split("\n")) for (const _ of line.matchAll(/\d+/g)) n += 1;
    return n;
  });
  console.log(`\nbuild summary and fact check (median of ${RUNS}; target under 20 ms each)`);
  console.log(`${pad("task", 44)}${pad("ms", 10)}${pad("baseline ms", 13)}ratio`);
  const row = (name, ms, base) => console.log(`${pad(name, 44)}${pad(ms.toFixed(2), 10)}${pad(base.toFixed(2), 13)}${(ms / base).toFixed(1)}×`);
  row(`summarizeBuild, ${(output.length / 1e6).toFixed(1)} MB output`, summary, splitOnly);
  row(`checkFacts, 200 files (${found} stray facts)`, facts, scanOnly);
  const tableRows = [[`fact check over 200 files (median of ${RUNS})`, `${facts.toFixed(1)} ms`, `one digit scan ${scanOnly.toFixed(1)} ms`, `${(facts / scanOnly).toFixed(2)}x`, "<= 20 ms", verdict(facts <= 20)]];
  const tableNotes = [];
  console.log("baselines: splitting the output into trimmed lines; one digit scan over every line of the site");

  if (!SKIP_CORE) {
    console.log("\ngenerate → ready through the real core, real pnpm and vite (target ≤ 1.15× critical path)");
    console.log(`(medians of ${REPS} interleaved repetitions, after one warm-up run)`);
    console.log(
      `${pad("L ms", 8)}${pad("AI ms", 9)}${pad("install", 9)}${pad("build", 9)}${pad("preview", 9)}${pad("critical", 10)}${pad("whole", 9)}${pad("ratio", 8)}${pad("run: to build", 15)}${pad("run: build", 12)}stages`,
    );
    for (const latency of LATENCIES) {
      const row = await benchGenerate(store, latency);
      tableRows.push([
        `generate -> Ready, AI latency ${latency} ms (median of ${REPS})`,
        `${row.whole.toFixed(0)} ms`,
        `max(AI, install) + build + preview ${row.critical.toFixed(0)} ms`,
        `${row.ratio.toFixed(2)}x`,
        "<= 1.10x",
        verdict(row.ratio <= 1.1),
      ]);
      tableNotes.push(`generate at ${latency} ms: AI ${row.ai.toFixed(0)}, install ${row.install.toFixed(0)}, build ${row.build.toFixed(0)}, preview ${row.preview.toFixed(0)} ms; stages ${row.stage}`);
      const cells = [row.ai, row.install, row.build, row.preview].map((value) => pad(value.toFixed(0), 9)).join("");
      console.log(
        `${pad(latency, 8)}${cells}${pad(row.critical.toFixed(0), 10)}${pad(row.whole.toFixed(0), 9)}${pad(`${row.ratio.toFixed(2)}×`, 8)}${pad(row.runToBuild.toFixed(0), 15)}${pad(row.runBuild.toFixed(0), 12)}${row.stage}`,
      );
    }
    console.log("\ncritical path = max(AI time, install) + build + preview start, each measured alone in the same run");
    console.log("run: to build = from generate until the build starts; run: build = the build stage of the whole run (with repairs, if any)");
  }
  writeRows(tableRows, tableNotes);
} finally {
  await rm(workDir, { recursive: true, force: true });
}
