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
// transition on it, the work the queue screen does per change.
//
// The panel section (`--only panel`, needs a display) is the queue screen of
// 200 items in the real window, one of them running (its clock ticks) against
// a stand-in AI that does not answer during the measurement: the time from
// the navigation to the rows painted, then a scroll through the list, one
// scrollTop step per animation frame, counting the frames that took longer
// than 1.5× the display interval, against the same scroll on the Settings
// screen, which has no queue (the normal), and on the projects screen with
// 200 projects (a normal as long as the queue).
//
// Figures only, no assertions. Usage (from the repository root, after
// `npm ci` in ui/ and a build of the core):
//
//   node bench/queue/run.mjs [--latency 300] [--items 5] [--only runs,panel] [--rounds 5]
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/queue/run.mjs --only panel

import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";
import { verdict, writeRows } from "../lib/rows.mjs";
import { loadEngine } from "../../tests/e2e/lib/engine.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
const argument = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : Number(process.argv[index + 1]);
};
const LATENCY = argument("latency", 300);
const ITEMS = argument("items", 5);
const ROUNDS = argument("rounds", 5);
const onlyIndex = process.argv.indexOf("--only");
const ONLY = new Set(onlyIndex === -1 ? ["runs", "panel"] : process.argv[onlyIndex + 1].split(","));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The queue runner and the studio store, bundled by the tests' shared helper.
const loadModules = () =>
  loadEngine({
    modules: [
      'export { createStudioStore } from "./src/features/studio/store/studioStore";',
      'export { createQueueStore } from "./src/features/queue/queueRunner";',
      'export { createQueue, progressOf, startItem } from "./src/features/queue/queueModel";',
    ],
  });

const businesses = Array.from({ length: ITEMS }, (_, index) => ({ name: `Queue Bench ${index + 1}`, category: "Bakery", address: `${index + 1} Quay Street` }));

async function runs(rows) {
  {
    const m = await loadModules();
    const fake = await import(pathToFileURL(join(root, "tests", "fakes", "ai-service", "server.mjs")).href);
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
      rows.push([`${ITEMS} businesses queued (stand-in AI ${LATENCY} ms)`, ms(queued), `sum of ${ITEMS} single runs ${ms(sum)}`, `${(queued / sum).toFixed(3)}x`, "<= 1.1x", verdict(queued / sum <= 1.1 && ready === ITEMS)]);
    } finally {
      await core.dispose();
      await service.close();
    }
  }
}

// ---------------------------------------------------------------------------
// The queue panel of 200 items in the real window

const PANEL_ITEMS = 200;
// Frames per scroll: at 60 Hz about 17 s, 24 px each, more than the list's length.
const FRAMES = argument("frames", 1000);

/** A queue as a long batch stands midway: ready sites with live addresses, a few failed and skipped, one running, the rest waiting. */
function panelQueue() {
  const at = (minutes) => new Date(Date.UTC(2027, 0, 4, 9, minutes)).toISOString();
  const items = Array.from({ length: PANEL_ITEMS }, (_, index) => {
    const state = index < 120 ? (index % 15 === 7 ? "failed" : index % 20 === 11 ? "skipped" : "ready") : index === 120 ? "running" : "waiting";
    const finished = state === "ready" || state === "failed";
    return {
      id: `item-${index}`,
      state,
      business: { name: `Business number ${index + 1} of the long batch`, id: `listing-${index}`, phone: `+216 71 ${String(100000 + index)}` },
      listingId: `listing-${index}`,
      style: ["modern", "elegant", "vibrant", "minimal", "rustic", "luxury"][index % 6],
      projectId: state === "ready" ? `business-${index}` : null,
      cause: state === "failed" ? "The build failed: src/App.jsx (12:4) Unexpected token, expected \",\"" : null,
      startedAt: finished || state === "running" ? at(index) : null,
      finishedAt: finished ? at(index + 1) : null,
      liveUrl: state === "ready" ? `https://business-${index}.vercel.app` : null,
    };
  });
  return {
    batchId: "panel-bench",
    createdAt: at(0),
    // Stored paused; the benchmark resumes it so that its one running item's clock ticks.
    paused: true,
    pauseReason: "user",
    options: { instructions: null, styleMode: "each", deploy: true, team: null },
    items,
  };
}

// Client-side navigation to `path`; answers when at least `count` elements match
// `selector` and two animation frames have been drawn after it.
const openScript = `
  const [path, selector, count, done] = arguments;
  const t0 = performance.now();
  history.pushState(null, "", path);
  dispatchEvent(new PopStateEvent("popstate"));
  const check = () => {
    if (document.querySelectorAll(selector).length >= count) requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t0 })));
    else if (performance.now() - t0 > 30000) done({ failed: true, path: location.pathname, found: document.querySelectorAll(selector).length, text: document.body.innerText.slice(0, 300) });
    else requestAnimationFrame(check);
  };
  check();`;

// Scrolls the main area by `stepPx` per animation frame for `frames` frames,
// turning at either end, and answers every frame's interval, after
// measuring the display interval as the median of idle frames just before.
// A screen shorter than the scroll turns more often but paints every frame.
const scrollScript = `
  const [stepPx, frames, done] = arguments;
  const main = document.getElementById("main-content");
  main.scrollTop = 0;
  const range = main.scrollHeight - main.clientHeight;
  const idle = [];
  const intervals = [];
  let last = null;
  let direction = 1;
  const measureIdle = (t) => {
    if (last !== null) idle.push(t - last);
    last = t;
    if (idle.length < 60) requestAnimationFrame(measureIdle);
    else { last = null; requestAnimationFrame(scroll); }
  };
  const scroll = (t) => {
    if (last !== null) intervals.push(t - last);
    last = t;
    if (intervals.length >= frames) {
      idle.sort((a, b) => a - b);
      done({ display: idle[Math.floor(idle.length / 2)], intervals, range });
      return;
    }
    let next = main.scrollTop + direction * stepPx;
    if (next >= range || next <= 0) {
      direction = -direction;
      next = Math.max(0, Math.min(range, next));
    }
    main.scrollTop = next;
    requestAnimationFrame(scroll);
  };
  requestAnimationFrame(measureIdle);`;

async function panel(rows) {
  process.env.CORVANE_BINARY ??= join(root, "build", "corvane");
  const { App } = await import("../../tests/e2e/lib/app.mjs");
  const { openWithKey } = await import("../../tests/e2e/lib/drive.mjs");
  const fake = await import(pathToFileURL(join(root, "tests", "fakes", "ai-service", "server.mjs")).href);
  // The running item's requests are answered long after the measurement ends.
  const service = await fake.startFakeAiService(async () => ({ text: "{}", delayMs: 600_000 }));
  const b64 = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const key = `${b64({ alg: "HS256", typ: "JWT" })}.${b64({ sub: "bench" })}.c2lnbmF0dXJl`;
  const app = await App.start({ env: { GEMINI_API_URL: service.url } });
  try {
    await app.cmd("POST", "/timeouts", { script: 120000 });
    await openWithKey(app, key);
    const stored = await app.invoke("replace_generation_queue", { queue: panelQueue() });
    if (!stored.ok) throw new Error(`the queue was not stored: ${JSON.stringify(stored.error)}`);
    // A second normal as long as the queue: the projects screen with as many projects.
    for (let index = 0; index < PANEL_ITEMS; index += 1) {
      const made = await app.invoke("create_project", { businessName: `Business number ${index + 1} of the long batch`, style: "modern" });
      if (!made.ok) throw new Error(`project ${index + 1} was not made: ${JSON.stringify(made.error)}`);
    }
    // A fresh load reads the stored queue, as a start does.
    await app.refresh();
    await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`, { what: "the layout" });
    const rowsReady = ['[data-testid="queue-item"]', PANEL_ITEMS];
    const settingsReady = ['[data-testid="settings-send-template"] textarea', 2];
    const open = await app.run(openScript, ["/queue", ...rowsReady], 60000);
    if (open.failed) throw new Error(`the queue screen did not show its rows: ${JSON.stringify(open)}`);
    await app.eval(`document.querySelector('[data-testid="queue-resume"]').click(); return true;`);
    await app.waitFor(`return document.querySelectorAll('[data-state="running"]').length === 1`, { what: "the running item", timeoutMs: 30000 });

    const away = `const done = arguments[0]; history.pushState(null, "", "/maps"); dispatchEvent(new PopStateEvent("popstate")); setTimeout(() => done(true), 500);`;
    const opens = [];
    const samples = { queue: [], normal: [], projects: [] };
    let projectCards = 0;
    const projectsReady = ['[data-testid="project-card"]', 1];
    for (let round = 0; round < ROUNDS; round += 1) {
      // The queue screen and the normal in turn, each opened afresh.
      await app.run(away);
      const opened = await app.run(openScript, ["/queue", ...rowsReady], 60000);
      if (opened.failed) throw new Error(`the queue screen did not show its rows: ${JSON.stringify(opened)}`);
      opens.push(opened.ms);
      samples.queue.push(await app.run(scrollScript, [24, FRAMES], 120000));
      await app.run(away);
      const normal = await app.run(openScript, ["/settings", ...settingsReady], 60000);
      if (normal.failed) throw new Error(`the settings screen did not open: ${JSON.stringify(normal)}`);
      samples.normal.push(await app.run(scrollScript, [24, FRAMES], 120000));
      await app.run(away);
      const projects = await app.run(openScript, ["/projects", ...projectsReady], 60000);
      if (projects.failed) throw new Error(`the projects screen did not show its cards: ${JSON.stringify(projects)}`);
      // The cards come in as the list is read; the scroll starts once they are all there.
      await app.waitFor(`return document.querySelectorAll('[data-testid="project-card"]').length >= ${PANEL_ITEMS}`, { what: "the project cards", timeoutMs: 60000 }).catch(() => {});
      projectCards = await app.eval(`return document.querySelectorAll('[data-testid="project-card"]').length`);
      samples.projects.push(await app.run(scrollScript, [24, FRAMES], 120000));
    }
    const stillRunning = await app.invoke("get_generation_queue", {});
    if (!stillRunning.ok || !stillRunning.value.items.some((item) => item.state === "running")) console.error("note: the item stopped running during the measurement");

    const summary = (list) => {
      const display = median(list.map((sample) => sample.display));
      const frames = list.reduce((total, sample) => total + sample.intervals.length, 0);
      const long = list.reduce((total, sample) => total + sample.intervals.filter((ms) => ms > 1.5 * sample.display).length, 0);
      const worst = Math.max(...list.flatMap((sample) => sample.intervals));
      return { display, frames, long, worst, range: median(list.map((sample) => sample.range)), perRound: list.map((sample) => sample.intervals.filter((ms) => ms > 1.5 * sample.display).length) };
    };
    const q = summary(samples.queue);
    const n = summary(samples.normal);
    const p = summary(samples.projects);
    const rate = (s) => (s.long / s.frames) * 100;
    console.log(`\n200-item queue panel, open to rows painted: median ${median(opens).toFixed(0)} ms (${opens.map((v) => v.toFixed(0)).join(", ")}), first ${open.ms.toFixed(0)} ms`);
    console.log(`display interval ${q.display.toFixed(1)} ms; a long frame is > ${(1.5 * q.display).toFixed(1)} ms`);
    console.log(`scroll of the queue (${q.range} px range, ${q.frames} frames): ${q.long} long (${rate(q).toFixed(2)}%), per round ${q.perRound.join(" ")}, worst ${q.worst.toFixed(0)} ms`);
    console.log(`scroll of Settings, the normal (${n.range} px range, ${n.frames} frames): ${n.long} long (${rate(n).toFixed(2)}%), per round ${n.perRound.join(" ")}, worst ${n.worst.toFixed(0)} ms`);
    console.log(`scroll of ${PANEL_ITEMS} projects, a long normal (${projectCards} cards, ${p.range} px range, ${p.frames} frames): ${p.long} long (${rate(p).toFixed(2)}%), per round ${p.perRound.join(" ")}, worst ${p.worst.toFixed(0)} ms`);
    rows.push([`queue panel of ${PANEL_ITEMS}, open to rows painted (median of ${ROUNDS})`, `${median(opens).toFixed(0)} ms`, "-", "-", "shown", "-"]);
    rows.push([
      `queue panel of ${PANEL_ITEMS}, long frames while scrolling`,
      `${rate(q).toFixed(2)}% (${q.long}/${q.frames})`,
      `Settings ${rate(n).toFixed(2)}% (${n.long}/${n.frames})`,
      `${(rate(q) - rate(n)).toFixed(2)} points`,
      "no more than the normal",
      // One long frame per thousand is within the noise of a loaded machine.
      verdict(rate(q) - rate(n) <= 0.1),
    ]);
    rows.push([
      `queue panel of ${PANEL_ITEMS}, long frames while scrolling, against a list as long`,
      `${rate(q).toFixed(2)}%`,
      `${PANEL_ITEMS} projects ${rate(p).toFixed(2)}% (${p.long}/${p.frames})`,
      `${(rate(q) - rate(p)).toFixed(2)} points`,
      "shown",
      "-",
    ]);
  } finally {
    await app.stop();
    await service.close();
  }
}

async function main() {
  console.log(`load average before: ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  const rows = [];
  if (ONLY.has("runs")) await runs(rows);
  if (ONLY.has("panel")) await panel(rows);
  console.log(`load average after: ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  writeRows(rows, []);
}

await main();
