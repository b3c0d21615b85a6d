#!/usr/bin/env node
// The generation queue against single runs: five businesses queued through
// the queue runner (the UI's TypeScript, bundled for Node with the esbuild
// that the UI's Vite install brings) over the real core (`--headless`), real
// pnpm and vite with a warm store and the stand-in AI service at a fixed
// latency L per request, against five single `generate` runs of the same
// businesses one after the other on the same core. Target: the queue's total
// ≤ 1.1× the sum of the five single runs.
//
// A third figure builds a queue of 200 items and times `progressOf` and one
// transition on it, the work the queue screen does per change; the scrolling
// of the panel itself is not measured here.
//
// Figures only, no assertions. Usage (from the repository root, after
// `npm ci` in ui/ and a build of the core):
//
//   node bench/queue/run.mjs [--latency 300] [--items 5]

import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const ui = join(root, "ui");
const argument = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : Number(process.argv[index + 1]);
};
const LATENCY = argument("latency", 300);
const ITEMS = argument("items", 5);

async function loadModules(workDir) {
  const esbuild = createRequire(join(ui, "package.json"))("esbuild");
  const outfile = join(workDir, "queue.mjs");
  await esbuild.build({
    stdin: {
      contents: [
        'export { createStudioStore } from "./src/features/studio/store/studioStore";',
        'export { createAiClient } from "./src/features/studio/engine/aiClient";',
        'export { createQueueStore } from "./src/features/queue/queueRunner";',
        'export { createQueue, progressOf, startItem } from "./src/features/queue/queueModel";',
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

const businesses = Array.from({ length: ITEMS }, (_, index) => ({ name: `Queue Bench ${index + 1}`, category: "Bakery", address: `${index + 1} Quay Street` }));

async function main() {
  console.log(`load average before: ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  const workDir = await mkdtemp(join(tmpdir(), "corvane-bench-queue-"));
  try {
    const m = await loadModules(workDir);
    const fake = await import(pathToFileURL(join(root, "tests", "fakes", "ai-service", "server.mjs")).href);
    const { startHeadlessCore } = await import(pathToFileURL(join(ui, "src", "test", "headlessCore.mjs")).href);
    const base = fake.siteScript(fake.makeSite());
    const service = await fake.startFakeAiService(async (request) => ({ ...(await base(request)), delayMs: LATENCY }));
    const core = await startHeadlessCore();
    try {
      const client = m.createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: async () => {} });
      const studio = () => m.createStudioStore({ invoke: core.invoke, askAi: client.askAi });
      const stopPreview = (projectId) => core.invoke("stop_dev_server", { projectId }).catch(() => {});

      // Warm the template and the pnpm store with one run that is not counted.
      const warm = await studio().getState().generate({ business: { name: "Warm Up" }, style: "modern" });
      await stopPreview(warm.id);

      // Five single runs, one after the other, each a store of its own as a
      // user's separate generations would be.
      const singles = [];
      for (const business of businesses) {
        const started = performance.now();
        const project = await studio().getState().generate({ business, style: "modern", instructions: null });
        singles.push(performance.now() - started);
        await stopPreview(project.id);
      }
      const sum = singles.reduce((total, value) => total + value, 0);

      // The same five through the queue, from start to the last item ready.
      const store = studio();
      const queue = m.createQueueStore({ invoke: core.invoke, studio: store });
      // Each finished item's preview is stopped, as the single runs' were.
      store.subscribe((state, previous) => {
        if (state.run?.end === "done" && previous.run?.end !== "done" && state.run.projectId) void stopPreview(state.run.projectId);
      });
      const started = performance.now();
      await queue.getState().start({
        batchId: "bench",
        createdAt: new Date().toISOString(),
        options: { instructions: null, styleMode: "one", deploy: false, team: null },
        style: "modern",
        entries: businesses.map((business) => ({ business: { ...business, name: `${business.name} (queued)` }, listingId: null, skip: false })),
      });
      for (;;) {
        const current = queue.getState().queue;
        if (current !== null && m.progressOf(current).ended) break;
        await new Promise((r) => setTimeout(r, 20));
      }
      const queued = performance.now() - started;
      const ended = queue.getState().queue;
      const ready = ended.items.filter((item) => item.state === "ready").length;

      // The queue screen's per-change work on 200 items.
      const big = m.createQueue({
        batchId: "big",
        createdAt: new Date().toISOString(),
        options: { instructions: null, styleMode: "each", deploy: false, team: null },
        style: "modern",
        entries: Array.from({ length: 200 }, (_, index) => ({ business: { name: `Business ${index}` }, listingId: `l${index}`, skip: false })),
      });
      const rounds = 500;
      let t0 = performance.now();
      for (let i = 0; i < rounds; i += 1) m.progressOf(m.startItem(big, big.items[i % 200].id, "now"));
      const perChange = (performance.now() - t0) / rounds;
      t0 = performance.now();
      await core.invoke("replace_generation_queue", { queue: big });
      const keep200 = performance.now() - t0;
      await core.invoke("replace_generation_queue", { queue: null });

      const ms = (value) => `${value.toFixed(0)} ms`;
      console.log(`\nstand-in AI latency per request: ${LATENCY} ms; ${ITEMS} businesses`);
      console.log(`single runs: ${singles.map(ms).join(", ")}; sum ${ms(sum)}`);
      console.log(`queued: ${ms(queued)} (${ready}/${ITEMS} ready); ratio ${(queued / sum).toFixed(3)} (target ≤ 1.1)`);
      console.log(`200-item queue: one transition and its progress ${perChange.toFixed(3)} ms; kept by the core in ${ms(keep200)}`);
      console.log(`load average after: ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
    } finally {
      await core.dispose();
      await service.close();
    }
  } finally {
    await rm(workDir, { recursive: true, force: true });
  }
}

await main();
