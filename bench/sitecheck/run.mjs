// The site check's figure: from the moment a generated site's preview is
// ready to the check's answer (`check_site`: the hidden WebKit view loads
// the preview, runs axe-core and the page measurements, and the core weighs
// the build). Target ≤ 2 s.
//
// A site is generated once with the AI stand-in through the real window
// (corvane --automation under the caller's X server); then, --reps times,
// the preview is restarted and `check_site` is timed from the moment
// `start_dev_server` answered (the preview is ready) to its answer. The
// first check of a run also pays for the hidden view's first web process,
// so it is reported apart from the median of the rest.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/sitecheck/run.mjs [--reps 7]
//        (CORVANE_BINARY picks the binary, as for the end-to-end tests)
import { mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { makeSite, siteScript, startFakeAiService } from "../../tests/fakes/ai-service/server.mjs";
import { startFakeSearchService } from "../../tests/fakes/business-search/server.mjs";
import { App } from "../../tests/e2e/lib/app.mjs";
import { drive, openWithKey } from "../../tests/e2e/lib/drive.mjs";
import { median } from "../lib/stats.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const reps = option("reps", 7);
const TARGET_MS = 2000;

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "bench", name: "Bench" })}.c2lnbmF0dXJl`;
const log = (line) => process.stderr.write(`${line}\n`);
const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");

const search = await startFakeSearchService();
const ai = await startFakeAiService(siteScript(makeSite(), { wholeSiteOnFirst: true }));
const home = mkdtempSync(join(tmpdir(), "corvane-bench-sitecheck-"));
const app = await App.start({ home, env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
let projectId;
try {
  const ui = drive(app);
  await openWithKey(app, KEY);
  log("generating a site with the AI stand-in…");
  await ui.typeInto('[data-testid="search-type"]', "bakery");
  await ui.typeInto('[data-testid="search-country"]', "tunisia");
  await ui.click('[data-testid="search-submit"]');
  await ui.click('[data-testid="select-business"]');
  await ui.click('[data-testid="generate-button"]');
  await ui.find('[data-testid="studio"]', { timeoutMs: 400_000 });
  await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready"`, { timeoutMs: 300_000, what: "the generated site" });
  projectId = (await app.invoke("list_projects", {})).value[0].id;
  // The studio checks the site by itself; the timed checks start after it.
  await app.waitFor(`return !!document.querySelector('[data-testid="site-check-done"], [data-testid="studio-site-check-count"]')`, { timeoutMs: 120_000, what: "the studio's own check" });

  const samples = [];
  const coreSamples = [];
  for (let i = 0; i < reps; i += 1) {
    await app.invoke("stop_dev_server", { projectId });
    const started = await app.invoke("start_dev_server", { projectId });
    if (!started.ok) throw new Error(`the preview did not start: ${JSON.stringify(started.error)}`);
    const t0 = performance.now();
    const answer = await app.invoke("check_site", { projectId });
    const ms = performance.now() - t0;
    if (!answer.ok) throw new Error(`check_site failed: ${JSON.stringify(answer.error)}`);
    samples.push(ms);
    coreSamples.push(answer.value.durationMs);
    log(`check ${i + 1}/${reps}: ${ms.toFixed(0)} ms (core ${answer.value.durationMs} ms, ${answer.value.violations.length} serious or critical rules, ${answer.value.weight.total} bytes), load ${load()}`);
  }
  const [first, ...rest] = samples;
  const typical = median(rest.length > 0 ? rest : samples);
  console.log("| figure | value | target |");
  console.log("| --- | --- | --- |");
  console.log(`| site check after the preview is ready, median of ${rest.length || samples.length} | ${typical.toFixed(0)} ms | ≤ ${TARGET_MS} ms |`);
  console.log(`| the same, first check of the run | ${first.toFixed(0)} ms | |`);
  console.log(`| the core's own measure (hidden view + weight), median | ${median(coreSamples).toFixed(0)} ms | |`);
  console.log(`\nload average at the end: ${load()} (${availableParallelism()} cores; a figure from a busy machine does not show the target met)`);
} finally {
  if (projectId !== undefined) await app.invoke("stop_dev_server", { projectId }).catch(() => {});
  await app.stop();
  await ai.close();
  await search.close();
  rmSync(home, { recursive: true, force: true });
}
