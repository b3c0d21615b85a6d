#!/usr/bin/env node
// Benchmark: time from pressing Search to the result cards painted, in the
// real window (corvane --automation under WebKitWebDriver), with the stand-in
// search service answering at once. Measured with the page's own clock: the
// click is stamped, and the end is the second animation frame after a new
// results list is in the document (the first frame callback runs before the
// paint that shows the cards, the second after it). Target: under 100 ms.
//
// Figures only, no assertions. Usage (from the repository root, after the
// build, under an X server):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/search/paint.mjs [--runs 30] [--items 20]

import { startFakeSearchService, sampleListings, shapes } from "../../tests/fakes/business-search/server.mjs";
import { App } from "../../tests/e2e/lib/app.mjs";
import { verdict, writeRows } from "../lib/rows.mjs";

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index === -1 ? fallback : Number(process.argv[index + 1]);
}
const RUNS = option("runs", 30);
const ITEMS = option("items", 20);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

// Runs in the page: presses Search `runs` times, each after the last search
// has painted, and answers with the milliseconds of each.
const MEASURE = `
const [runs, done] = arguments;
const results = () => document.querySelector('[data-testid="search-results"]');
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
(async () => {
  const samples = [];
  const fromAnswer = [];
  const idle = [];
  for (let i = 0; i < runs; i += 1) {
    // The floor of this moment: two frames with nothing to draw.
    const idleStart = performance.now();
    await painted();
    idle.push(performance.now() - idleStart);
    const previous = results();
    const button = document.querySelector('[data-testid="search-submit"]');
    const start = performance.now();
    button.click();
    await new Promise((resolve) => {
      const check = () => {
        const current = results();
        return current !== null && current !== previous && document.querySelector('[data-testid="search-loading"]') === null;
      };
      if (check()) return resolve();
      const observer = new MutationObserver(() => {
        if (check()) {
          observer.disconnect();
          resolve();
        }
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await painted();
    const end = performance.now();
    samples.push(end - start);
    // The search client marks the moment the service's answer reached the page.
    const answer = performance.getEntriesByName("corvane:search-answer", "mark").filter((mark) => mark.startTime >= start).at(-1);
    if (answer !== undefined) fromAnswer.push(end - answer.startTime);
    performance.clearMarks("corvane:search-answer");
    // Let the prewarm requests and the pictures of this round settle.
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  done({ samples, fromAnswer, idle });
})().catch((error) => done({ error: String(error) }));
`;

const service = await startFakeSearchService((request) => ({
  body: shapes.dataItems(sampleListings(service.origin, { type: request.query.type ?? "cafe", count: ITEMS }), ITEMS * 3),
}));
let app;
try {
  app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: service.url } });
  await app.cmd("POST", "/timeouts", { script: 300_000 });
  await app.navigate("corvane://app/maps");
  await app.waitFor(`return !!document.querySelector('[data-testid="search-submit"]')`, { what: "the search screen" });
  // The key dialog opens by itself in a fresh home; close it so clicks reach the screen.
  await app.eval(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))`);
  const warm = await app.run(MEASURE, [5], 60000);
  if (!Array.isArray(warm?.samples)) throw new Error(`the warm-up failed: ${JSON.stringify(warm)}`);
  const measured = await app.run(MEASURE, [RUNS], 300000);
  if (!Array.isArray(measured?.samples)) throw new Error(JSON.stringify(measured));
  const { samples, fromAnswer, idle } = measured;
  const searches = service.searches.length;
  console.log(`search to cards painted, ${ITEMS} listings, stand-in answering at once (${RUNS} runs after 5 warm-up; ${searches} requests served)`);
  console.log(`median ${median(samples).toFixed(1)} ms · p90 ${percentile(samples, 90).toFixed(1)} ms · min ${Math.min(...samples).toFixed(1)} ms · max ${Math.max(...samples).toFixed(1)} ms · target < 100 ms: ${median(samples) < 100 ? "met" : "missed"}`);
  if (fromAnswer.length > 0)
    console.log(
      `answer received to cards painted: median ${median(fromAnswer).toFixed(1)} ms · p90 ${percentile(fromAnswer, 90).toFixed(1)} ms · target <= 100 ms: ${median(fromAnswer) <= 100 ? "met" : "missed"}`,
    );
  else console.log("answer received to cards painted: no mark (the build predates the search client's mark)");
  console.log(
    `two idle frames in the same rounds (the machine's floor): median ${median(idle).toFixed(1)} ms; search to cards is ${(median(samples) / median(idle)).toFixed(1)}× that`,
  );
  console.log(`samples: ${samples.map((value) => value.toFixed(0)).join(" ")}`);
  const answerMedian = fromAnswer.length > 0 ? median(fromAnswer) : NaN;
  writeRows(
    [
      [`search: answer received -> ${ITEMS} cards painted (median of ${RUNS})`, `${answerMedian.toFixed(1)} ms`, `click -> painted ${median(samples).toFixed(1)} ms`, "", "<= 100 ms", verdict(answerMedian <= 100)],
    ],
    [`search, answer to cards ms: ${fromAnswer.map((value) => value.toFixed(0)).join(" ")}; two idle frames ${median(idle).toFixed(1)} ms`],
  );
  const load = (await import("node:os")).loadavg()[0];
  console.log(`load average over the last minute: ${load.toFixed(1)} on ${(await import("node:os")).cpus().length} cores`);
} finally {
  await app?.stop();
  await service.close();
}
