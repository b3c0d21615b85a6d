#!/usr/bin/env node
// A long session in the real window, with the AI and business-search
// stand-ins: three generations clicked from the search results, twenty
// openings and closings of the studio and fifty chat changes, each of which
// the studio builds and previews. The window's processes (the app and its
// WebKit helpers, not the preview servers) are measured in the same quiet
// state after the first generation and at the end: memory (PSS), open file
// descriptors and threads. Every chat change is timed from Ctrl+Enter until
// the preview shows it, against the stand-in's latency plus a build of the
// same project alone.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/studio/session.mjs [--chats 50] [--opens 20] [--latency 2000] [--rest 60]
//
// Figures only, no assertions; the exit status is 1 when the session itself
// failed.

import { readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { descendants, processTable, readRollup } from "../lib/procs.mjs";
import { verdict, writeRows } from "../lib/rows.mjs";
import { median } from "../lib/stats.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
process.env.CORVANE_BINARY ??= join(root, "build", "corvane");
const { App } = await import("../../tests/e2e/lib/app.mjs");
const { KEYS, drive, openWithKey } = await import("../../tests/e2e/lib/drive.mjs");
const { jsonReply, makeSite, siteScript, startFakeAiService } = await import("../../tests/fakes/ai-service/server.mjs");
const { startFakeSearchService } = await import("../../tests/fakes/business-search/server.mjs");

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 ? fallback : Number(process.argv[at + 1]);
};
const CHATS = option("chats", 50);
const OPENS = option("opens", 20);
const LATENCY = option("latency", 2000);
const REST_MS = option("rest", 60) * 1000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEY = `${Buffer.from('{"alg":"HS256","typ":"JWT"}').toString("base64url")}.${Buffer.from('{"sub":"bench"}').toString("base64url")}.c2ln`;
const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");

// ---------------------------------------------------------------------------
// What the window's processes hold

// The names the kernel gives them (cut to 15 characters); the driver that
// tests use to reach the window is not one of them.
const WINDOW_PROCESSES = /^(?:corvane|corvane-watch|WebKitWebProces|WebKitNetworkPr)$/;

function countEntries(folder) {
  try {
    return readdirSync(folder).length;
  } catch {
    return 0;
  }
}

/** PSS, descriptors and threads of the app's process and its WebKit helpers. */
function windowFigures(driverPid) {
  const table = processTable();
  // Anonymous memory is the process's own, whatever other programs share
  // its libraries: the figure to read when a leak is looked for on a
  // machine where other WebKit programs run.
  const figures = { pssKiB: 0, anonKiB: 0, fds: 0, threads: 0, byProcess: {} };
  for (const pid of descendants(table, driverPid)) {
    const { comm } = table.get(pid);
    if (!WINDOW_PROCESSES.test(comm)) continue;
    const rollup = readRollup(pid);
    const one = { pssKiB: rollup?.Pss ?? 0, anonKiB: rollup?.Pss_Anon ?? 0, fds: countEntries(`/proc/${pid}/fd`), threads: countEntries(`/proc/${pid}/task`) };
    figures.pssKiB += one.pssKiB;
    figures.anonKiB += one.anonKiB;
    figures.fds += one.fds;
    figures.threads += one.threads;
    const entry = (figures.byProcess[comm] ??= { pssKiB: 0, anonKiB: 0, fds: 0, threads: 0 });
    for (const key of Object.keys(one)) entry[key] += one[key];
  }
  return figures;
}

// ---------------------------------------------------------------------------
// The session

const search = await startFakeSearchService();
const site = makeSite();
const generation = siteScript(site, { wholeSiteOnFirst: true });
let edits = 0;
const ai = await startFakeAiService(async (request) => {
  // Change requests begin so; the site and the project's note are the generation's.
  if (!request.prompt.startsWith("You are maintaining an existing landing page")) return generation(request);
  edits += 1;
  const hero = site["src/components/Hero.jsx"].replace(">Hero<", `>Change number ${edits}<`);
  return { text: jsonReply({ "src/components/Hero.jsx": hero }, { summary: `Change ${edits}.` }), delayMs: LATENCY };
});
const app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
const ui = drive(app);
let failed = false;
const report = [];

/** The text of the preview's page, read inside its frame. */
async function previewText() {
  const frame = await ui.find('[data-testid="preview-frame"]');
  await app.cmd("POST", "/frame", { id: { [ELEMENT]: frame } });
  try {
    return await app.eval(`return document.body ? document.body.innerText : ""`);
  } finally {
    await app.cmd("POST", "/frame/parent", {});
  }
}

const toProjects = async () => {
  await ui.click('[data-testid="side-nav"] a[href="/projects"]');
  await ui.find('[data-testid="project-card"]');
};

/** The quiet state both samples are taken in: previews stopped, the projects screen, a few seconds of rest. */
async function quietFigures(restMs = 5000) {
  const projects = (await app.invoke("list_projects", {})).value ?? [];
  for (const project of projects) await app.invoke("stop_dev_server", { projectId: project.id });
  await toProjects();
  await sleep(restMs);
  const samples = [];
  for (let i = 0; i < 3; i += 1) {
    samples.push(windowFigures(app.driver.pid));
    await sleep(1000);
  }
  const pick = (key) => median(samples.map((sample) => sample[key]));
  return { pssKiB: pick("pssKiB"), anonKiB: pick("anonKiB"), fds: pick("fds"), threads: pick("threads"), byProcess: samples[1].byProcess };
}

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

try {
  console.log(`long session in the real window, load average ${load()} at the start`);
  await openWithKey(app, KEY);
  await generate(0);
  const first = await quietFigures();
  console.error("after the first generation:", JSON.stringify(first));

  await generate(1);
  await generate(2);
  // Sampled apart from the openings: the two further generations' own
  // growth (each site's first build, preview page and steps) would
  // otherwise be read as the openings'.
  const afterGenerations = await quietFigures();
  console.error("after the three generations:", JSON.stringify(afterGenerations));
  const projects = (await app.invoke("list_projects", {})).value;

  for (let i = 0; i < OPENS; i += 1) {
    const project = projects[i % projects.length];
    await toProjects();
    await ui.click(`[data-project-id="${project.id}"] [data-testid="project-open"]`);
    await app.waitFor(`return document.querySelectorAll('[role="tree"] [role="treeitem"]').length > 2`, { timeoutMs: 60000, what: "the studio's file tree" });
  }

  const afterOpens = await quietFigures();
  console.error("after the studio openings:", JSON.stringify(afterOpens));

  // The chat changes, in the last project's studio with its preview running.
  const chatProject = projects[0];
  await toProjects();
  await ui.click(`[data-project-id="${chatProject.id}"] [data-testid="project-open"]`);
  await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready"`, { timeoutMs: 120000, what: "the studio" });
  await app.eval(`document.getElementById("studio-tab-preview")?.click(); return true;`);
  const running = await app.eval(`return !!document.querySelector('[data-testid="preview-frame"]')`);
  if (!running) await ui.click('[data-testid="preview-start"]');
  await ui.find('[data-testid="preview-frame"]', { timeoutMs: 60000 });

  const chatMs = [];
  for (let i = 0; i < CHATS; i += 1) {
    const expected = `Change number ${edits + 1}`;
    // The chat takes text again once the last change has wholly ended
    // (its build, and the project note the AI may be asked to refresh).
    const instruction = `Change the headline (${i + 1})`;
    await app.waitFor(`const input = document.querySelector('[data-testid="chat-input"]'); return !!input && !input.disabled`, { timeoutMs: 180000, what: "the chat to take text" });
    await ui.click('[data-testid="chat-input"]');
    await ui.keys([...instruction]);
    await app.waitFor(`return document.querySelector('[data-testid="chat-input"]')?.value === ${JSON.stringify(instruction)}`, { what: "the typed instruction" });
    const started = performance.now();
    await ui.chord(KEYS.control, KEYS.enter);
    for (;;) {
      const body = await previewText().catch(() => "");
      if (body.includes(expected)) break;
      if (performance.now() - started > 180000) throw new Error(`chat change ${i + 1} never reached the preview`);
      await sleep(50);
    }
    chatMs.push(performance.now() - started);
    await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready"`, { timeoutMs: 120000, what: "the studio at rest" });
  }
  // The build alone, on the same project, for the chat row's reference.
  const buildMs = [];
  for (let i = 0; i < 5; i += 1) {
    const started = performance.now();
    const build = await app.invoke("build_project", { projectId: chatProject.id });
    if (!build.ok) throw new Error(`the build alone failed: ${JSON.stringify(build.error)}`);
    buildMs.push(performance.now() - started);
  }

  const afterChats = await quietFigures();
  console.error("after the chat changes:", JSON.stringify(afterChats));
  // Then a minute at rest, in which JavaScriptCore's collector and WebKit's
  // memory scavenger have run: what is still held then is held for good.
  const last = await quietFigures(REST_MS);
  console.error("at the end:", JSON.stringify(last));

  const chat = median(chatMs);
  const reference = LATENCY + median(buildMs);
  const growth = last.pssKiB / first.pssKiB - 1;
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  report.push(
    `| figure | after the first generation | at the end | change | target | result |`,
    `|---|---|---|---|---|---|`,
    `| PSS of the window's processes | ${mib(first.pssKiB)} | ${mib(last.pssKiB)} | ${(growth * 100).toFixed(1)}% | <= 10% | ${growth <= 0.1 ? "ok" : "MISS"} |`,
    `| open file descriptors | ${first.fds} | ${last.fds} | ${last.fds - first.fds} | back to start | ${last.fds <= first.fds ? "ok" : "MISS"} |`,
    `| threads | ${first.threads} | ${last.threads} | ${last.threads - first.threads} | back to start | ${last.threads <= first.threads ? "ok" : "MISS"} |`,
    `| chat instruction -> preview showing it (median of ${chatMs.length}) | ${chat.toFixed(0)} ms | AI ${LATENCY} ms + build ${median(buildMs).toFixed(0)} ms = ${reference.toFixed(0)} ms | ${(chat / reference).toFixed(2)}x | <= 1.15x | ${chat / reference <= 1.15 ? "ok" : "MISS"} |`,
  );
  console.log(report.join("\n"));
  writeRows(
    [
      [`PSS of the window's processes, long session / after the first generation`, mib(last.pssKiB), mib(first.pssKiB), `${(100 * growth).toFixed(1)}% growth`, "<= 10%", verdict(growth <= 0.1)],
      [`open file descriptors and threads, long session / after the first`, `${last.fds} fds, ${last.threads} threads`, `${first.fds} fds, ${first.threads} threads`, "", "back to start", verdict(last.fds <= first.fds && last.threads <= first.threads)],
      [`chat instruction -> preview showing it (median of ${chatMs.length})`, `${chat.toFixed(0)} ms`, `AI ${LATENCY} ms + build ${median(buildMs).toFixed(0)} ms`, `${(chat / reference).toFixed(2)}x`, "<= 1.15x", verdict(chat / reference <= 1.15)],
    ],
    [`long session: ${CHATS} chat changes, ${OPENS} studio openings, 3 generations; chat ms ${chatMs.map((ms) => ms.toFixed(0)).join(" ")}`],
  );
  for (const [name, figures] of [["after the first", first], ["after the generations", afterGenerations], ["after the openings", afterOpens], ["after the chats", afterChats], ["at the end", last]])
    console.log(`${name}: ${Object.entries(figures.byProcess).map(([comm, f]) => `${comm} ${mib(f.pssKiB)} (anon ${mib(f.anonKiB)}), ${f.fds} fds, ${f.threads} threads`).join("; ")}`);
  console.log(`raw chat ms: ${chatMs.map((ms) => ms.toFixed(0)).join(" ")}`);
  console.log(`raw build ms: ${buildMs.map((ms) => ms.toFixed(0)).join(" ")}`);
} catch (failure) {
  failed = true;
  console.error(failure);
  await app.screenshot("failed-bench-session.png").catch(() => {});
} finally {
  console.log(`load average ${load()} at the end`);
  const projects = (await app.invoke("list_projects", {}).catch(() => ({ value: [] }))).value ?? [];
  for (const project of projects) await app.invoke("stop_dev_server", { projectId: project.id }).catch(() => {});
  await app.stop();
  await ai.close();
  await search.close();
}
process.exit(failed ? 1 : 0);
