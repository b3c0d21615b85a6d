#!/usr/bin/env node
// Studio openings alone, in the real window with the stand-ins: a few
// generated projects, then the studio opened and closed again and again
// with the web process's own memory (anonymous PSS, the C heap and the rest
// of its anonymous regions) and the page's listeners, intervals and
// elements read after every few openings. It tells a growth that goes on
// with the openings from one that levels off as caches fill.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/studio/openings.mjs [--generations 1] [--opens 40] [--every 5] [--preview 1] [--rest 30] [--settle 3]
//
// With `--preview 0` every preview is stopped before each opening, so the
// studio opens without a frame. The page is sampled after every generation
// too (each sample after `--settle` seconds on the projects screen), and
// once more after a rest in which JavaScriptCore's collector has run. Figures only, no assertions.

import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { descendants, processTable, readRollup } from "../lib/procs.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
process.env.CORVANE_BINARY ??= join(root, "build", "corvane");
const { App } = await import("../../tests/e2e/lib/app.mjs");
const { drive, openWithKey } = await import("../../tests/e2e/lib/drive.mjs");
const { makeSite, siteScript, startFakeAiService } = await import("../../tests/fakes/ai-service/server.mjs");
const { startFakeSearchService } = await import("../../tests/fakes/business-search/server.mjs");

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
};
const GENERATIONS = option("generations", 1);
const OPENS = option("opens", 40);
const EVERY = option("every", 5);
const PREVIEW = option("preview", 1) !== 0;
const REST_MS = option("rest", 30) * 1000;
const SETTLE_MS = option("settle", 3) * 1000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const KEY = `${Buffer.from('{"alg":"HS256","typ":"JWT"}').toString("base64url")}.${Buffer.from('{"sub":"bench"}').toString("base64url")}.c2ln`;
const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");
const mib = (kib) => (kib / 1024).toFixed(1);

/** The web process's anonymous memory split into the C heap and the other anonymous regions. */
function webFigures(driverPid) {
  const table = processTable();
  for (const pid of descendants(table, driverPid)) {
    if (table.get(pid).comm !== "WebKitWebProces") continue;
    const rollup = readRollup(pid);
    let heap = 0;
    let other = 0;
    let name = "";
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (header) name = header[1];
      else if (line.startsWith("Anonymous:")) {
        const kib = Number(line.split(/\s+/)[1]);
        if (name === "[heap]") heap += kib;
        else if (name === "" || name.startsWith("[anon")) other += kib;
      }
    }
    return { pid, anonKiB: rollup?.Pss_Anon ?? 0, heapKiB: heap, otherAnonKiB: other };
  }
  return null;
}

// Counts what the page adds and takes away: listeners on window and
// document, intervals, and the elements of the document.
const INSTRUMENT = `
  if (!window.__openingsProbe) {
    const probe = (window.__openingsProbe = { listeners: new Map(), intervals: new Set() });
    const add = EventTarget.prototype.addEventListener;
    const remove = EventTarget.prototype.removeEventListener;
    const key = (target, type) => (target === window ? "window:" : target === document ? "document:" : null) && (target === window ? "window:" : "document:") + type;
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      const k = key(this, type);
      if (k) { const set = probe.listeners.get(k) ?? new Set(); set.add(listener); probe.listeners.set(k, set); }
      return add.call(this, type, listener, options);
    };
    EventTarget.prototype.removeEventListener = function (type, listener, options) {
      const k = key(this, type);
      if (k) probe.listeners.get(k)?.delete(listener);
      return remove.call(this, type, listener, options);
    };
    const setI = window.setInterval, clearI = window.clearInterval;
    window.setInterval = function (...args) { const id = setI.apply(window, args); probe.intervals.add(id); return id; };
    window.clearInterval = function (id) { probe.intervals.delete(id); return clearI.call(window, id); };
  }
  return true;`;
const COUNTS = `
  const probe = window.__openingsProbe;
  const listeners = {};
  for (const [k, set] of probe.listeners) if (set.size) listeners[k] = set.size;
  return { listeners, intervals: probe.intervals.size, elements: document.getElementsByTagName("*").length };`;

const search = await startFakeSearchService();
const site = makeSite();
const ai = await startFakeAiService(siteScript(site, { wholeSiteOnFirst: true }));
const app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
const ui = drive(app);

const toProjects = async () => {
  await ui.click('[data-testid="side-nav"] a[href="/projects"]');
  await ui.find('[data-testid="project-card"]');
};
async function generate(index) {
  await ui.click('[data-testid="side-nav"] a[href="/maps"]');
  await ui.typeInto('[data-testid="search-type"]', "car rental");
  await ui.typeInto('[data-testid="search-country"]', "tunisia");
  await ui.click('[data-testid="search-submit"]');
  await app.waitFor(`return document.querySelectorAll('[data-testid="select-business"]').length > ${index}`, { timeoutMs: 30000, what: "the results" });
  await app.eval(`document.querySelectorAll('[data-testid="select-business"]')[${index}].click(); return true;`);
  await ui.click('[data-testid="generate-button"]');
  await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready" && !document.querySelector('[data-testid="step-list"]')`, {
    timeoutMs: 600000,
    what: `generation ${index + 1} to end Ready`,
  });
}
async function sample(label) {
  await toProjects();
  await sleep(SETTLE_MS);
  // The page may have been loaded anew since the last sample; the counts start again then.
  await app.eval(INSTRUMENT);
  const web = webFigures(app.driver.pid);
  const counts = await app.eval(COUNTS);
  console.log(`${label}\tanon ${mib(web.anonKiB)}\theap ${mib(web.heapKiB)}\tother anon ${mib(web.otherAnonKiB)}\telements ${counts.elements}\tintervals ${counts.intervals}\t${JSON.stringify(counts.listeners)}\tload ${load()}`);
}

let failed = false;
try {
  console.log(`studio openings: ${GENERATIONS} generations, ${OPENS} openings, preview ${PREVIEW ? "running" : "stopped"}, load ${load()}`);
  await openWithKey(app, KEY);
  for (let g = 0; g < GENERATIONS; g += 1) {
    await generate(g);
    await sample(`generation ${g + 1}`);
  }
  const projects = (await app.invoke("list_projects", {})).value;
  const stopAll = async () => { for (const project of projects) await app.invoke("stop_dev_server", { projectId: project.id }); };
  if (!PREVIEW) await stopAll();
  await sample("openings 0");
  for (let i = 0; i < OPENS; i += 1) {
    const project = projects[i % projects.length];
    if (!PREVIEW) await stopAll();
    await toProjects();
    await ui.click(`[data-project-id="${project.id}"] [data-testid="project-open"]`);
    await app.waitFor(`return document.querySelectorAll('[role="tree"] [role="treeitem"]').length > 2`, { timeoutMs: 60000, what: "the studio's file tree" });
    if (PREVIEW) await ui.find('[data-testid="preview-frame"]', { timeoutMs: 60000 }).catch(() => {});
    if ((i + 1) % EVERY === 0) await sample(`openings ${i + 1}`);
  }
  await sleep(REST_MS);
  await sample(`after ${REST_MS / 1000} s at rest`);
} catch (failure) {
  failed = true;
  console.error(failure);
} finally {
  const projects = (await app.invoke("list_projects", {}).catch(() => ({ value: [] }))).value ?? [];
  for (const project of projects) await app.invoke("stop_dev_server", { projectId: project.id }).catch(() => {});
  await app.stop();
  await ai.close();
  await search.close();
}
process.exit(failed ? 1 : 0);
