#!/usr/bin/env node
// Opening a project in the studio, in the real window: from the navigation
// to the file tree listing the project and the preview frame placed, for a
// project of 300 files against a project of the template's files only (the
// empty studio). Both preview servers run before timing starts, so the
// figure is the studio's own work: loading the project, the tree and the
// panels. Openings alternate between the two, so each one
// switches projects; medians and their ratio.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/studio/open.mjs [--runs 9]
//
// Figures only, no assertions.

import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";
import { verdict, writeRows } from "../lib/rows.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
process.env.CORVANE_BINARY ??= join(root, "build", "corvane");
const { App } = await import("../../tests/e2e/lib/app.mjs");

const runsIndex = process.argv.indexOf("--runs");
const RUNS = runsIndex === -1 ? 9 : Number(process.argv[runsIndex + 1]);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** 300 small source files in nested folders, as a large generated site might have. */
function manyFiles() {
  const files = [];
  for (let i = 0; i < 300; i += 1) {
    const folder = `src/components/group${String(Math.floor(i / 20)).padStart(2, "0")}${i % 3 === 0 ? "/deep" : ""}`;
    files.push({ path: `${folder}/Part${i}.jsx`, content: `export default function Part${i}() {\n  return <p>Part ${i}</p>;\n}\n` });
  }
  return files;
}

// The projects are made by the headless core in the home the window will use.
const core = await startHeadlessCore();
const home = core.home;
const empty = await core.invoke("create_project", { businessName: "Empty studio", style: "modern" });
const large = await core.invoke("create_project", { businessName: "Large studio", style: "modern" });
for (let i = 0; i < 300; i += 100) await core.invoke("write_project_files", { projectId: large.id, files: manyFiles().slice(i, i + 100), deletions: [] });
for (const project of [empty, large]) await core.invoke("install_dependencies", { projectId: project.id });
await core.dispose({ keepHome: true });

const app = await App.start({ home });
try {
  // Page scripts here may wait for a whole studio to load.
  await app.cmd("POST", "/timeouts", { script: 120000 });
  await app.navigate("corvane://app/projects");
  await app.waitFor(`return !!window.__CORVANE__`);
  for (const project of [empty, large]) {
    console.error(`starting the preview of ${project.id}`);
    const started = await app.invoke("start_dev_server", { projectId: project.id });
    if (!started.ok) throw new Error(`the preview of ${project.id} did not start: ${JSON.stringify(started.error)}`);
  }

  // Client-side navigation, as a click in the interface makes it; the page
  // reports when the tree shows `minRows` rows and the frame is in place.
  const openScript = `
    const [path, minRows, done] = arguments;
    const t0 = performance.now();
    history.pushState(null, "", path);
    dispatchEvent(new PopStateEvent("popstate"));
    const check = () => {
      const rows = document.querySelectorAll('[role="tree"] [role="treeitem"]').length;
      const frame = document.querySelector('[data-testid="preview-frame"]');
      if (rows >= minRows && frame) done({ ms: performance.now() - t0, rows });
      else if (performance.now() - t0 > 30000) done({ failed: true, rows, frame: !!frame, path: location.pathname, text: document.body.innerText.slice(0, 300) });
      else requestAnimationFrame(check);
    };
    check();`;
  const away = `const done = arguments[0]; history.pushState(null, "", "/projects"); dispatchEvent(new PopStateEvent("popstate")); setTimeout(() => done(true), 300);`;

  const samples = { empty: [], large: [] };
  // The rows each tree shows once loaded (top-level folders open), from the warm-up.
  const rowsOf = {};
  // One untimed opening of each loads the studio's chunk and warms the caches.
  for (const [name, project] of [["empty", empty], ["large", large]]) {
    console.error(`warming up with ${name}`);
    await app.run(away);
    const warm = await app.run(openScript, [`/studio/${project.id}`, 3], 60000);
    // Let the tree settle before counting its rows.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    warm.rows = await app.eval(`return document.querySelectorAll('[role="tree"] [role="treeitem"]').length`);
    if (warm.failed) throw new Error(`${name}: the studio did not show the tree and the preview: ${JSON.stringify(warm)}`);
    rowsOf[name] = warm.rows;
  }
  for (let run = 0; run < RUNS; run += 1) {
    // Strict alternation: every opening switches projects, so none finds its
    // project still loaded in the store from the opening before.
    for (const [name, project] of [["empty", empty], ["large", large]]) {
      await app.run(away);
      const result = await app.run(openScript, [`/studio/${project.id}`, rowsOf[name]], 60000);
      if (result.failed) throw new Error(`${name}: the studio did not show the tree and the preview: ${JSON.stringify(result)}`);
      samples[name].push(result.ms);
    }
  }
  const e = median(samples.empty);
  const l = median(samples.large);
  console.log(`open studio, template-only project: median ${e.toFixed(1)} ms  (${samples.empty.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`open studio, 300-file project:      median ${l.toFixed(1)} ms  (${samples.large.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`tree rows shown: empty ${rowsOf.empty}, 300 files ${rowsOf.large}`);
  console.log(`ratio 300 files / empty: ${(l / e).toFixed(2)}`);
  writeRows(
    [[`open studio, 300-file project (median of ${RUNS})`, `${l.toFixed(1)} ms`, `template-only project ${e.toFixed(1)} ms`, `${(l / e).toFixed(2)}x`, "<= 1.10x", verdict(l / e <= 1.1)]],
    [`studio openings ms, 300 files: ${samples.large.map((v) => v.toFixed(0)).join(" ")}; template-only: ${samples.empty.map((v) => v.toFixed(0)).join(" ")}`],
  );
  for (const project of [empty, large]) await app.invoke("stop_dev_server", { projectId: project.id });
} finally {
  await app.stop();
}
