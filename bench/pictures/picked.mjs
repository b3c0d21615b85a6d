// Importing phone photos that the user picked in the file chooser, against
// copying the same files with cp. The window is started as a user starts it
// (under WebDriver WebKit answers the chooser itself and never shows it);
// a file input is clicked and GTK's chooser driven through the X server, and
// the page imports the files it gets as the builders do, three at a time,
// through the bridge's importFile: the core reads each picked file from
// disk, so no byte crosses the page. The clock starts when the chooser hands
// the files to the page (the input's change event) and stops when the last
// picture is stored. Scripts run in the window through WebKit's remote
// inspector (tests/e2e/lib/plain.mjs).
//
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/pictures/picked.mjs
//          [--reps 5] [--count 12] [--in-flight 3] [--json FILE]
// (BUILD_DIR picks the build: BUILD_DIR/corvane, bench_pictures, bench_xclick
// and bench_xkeys.)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { ROOT } from "../../tests/e2e/lib/app.mjs";
import { PlainApp } from "../../tests/e2e/lib/plain.mjs";

const option = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? process.argv[index + 1] : fallback;
};
const REPS = Number(option("reps", 5));
const COUNT = Number(option("count", 12));
const IN_FLIGHT = Number(option("in-flight", 3));
const JSON_OUT = option("json", null);
const BUILD = process.env.BUILD_DIR ?? join(ROOT, "build");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

const loadAtStart = load();
const source = mkdtempSync(join(tmpdir(), "corvane-bench-picked-"));
execFileSync(join(BUILD, "bench_pictures"), ["make", source, String(COUNT)]);
const files = readdirSync(source).sort().map((name) => join(source, name));
const originalBytes = files.reduce((sum, f) => sum + statSync(f).size, 0);

const app = await PlainApp.start({
  binary: join(BUILD, "corvane"),
  env: { CORVANE_LOG: "corvane_lib::shell=debug", GSETTINGS_BACKEND: "memory", LANG: "C.UTF-8" },
});
const importTimes = [];
const roadTimes = [];
const cpTimes = [];
let storedBytes = 0;
const fromDisk = () => app.log.split("\n").filter((l) => l.includes("a chosen picture is read from disk")).length;
try {
  await app.waitFor("!!window.__CORVANE__", { what: "the bridge" });
  await app.waitFor(`[...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Not now")`, { what: "the key dialog" });
  await app.eval(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Not now").click()`);

  for (let rep = 0; rep < REPS; rep += 1) {
    const projectId = await app.evalAsync(
      `window.__CORVANE__.invoke("create_project", { businessName: "Picked ${rep}", projectName: null, style: null, business: null }).then((p) => p.id)`,
    );
    const readBefore = fromDisk();
    // A fresh file input each round; the import starts in its change event.
    const [x, y] = await app.eval(`(() => {
      document.getElementById("bench-input")?.remove();
      window.benchResult = null;
      const input = document.createElement("input");
      input.type = "file";
      input.multiple = true;
      input.id = "bench-input";
      input.style = "position:fixed;left:400px;top:300px;width:300px;height:60px;z-index:2147483647";
      const projectId = ${JSON.stringify(projectId)};
      const importAll = async (chosen, pathOf) => {
        let next = 0;
        let stored = 0;
        const lane = async () => {
          for (let i = next++; i < chosen.length; i = next++) {
            const value = await window.__CORVANE__.importFile(projectId, pathOf(i), chosen[i]);
            stored += value.storedSize;
          }
        };
        await Promise.all(Array.from({ length: Math.min(${IN_FLIGHT}, chosen.length) }, lane));
        return stored;
      };
      input.addEventListener("change", () => {
        const start = performance.now();
        const chosen = [...input.files];
        (async () => {
          const stored = await importAll(chosen, (i) => "public/uploads/hero-" + (i + 1) + ".jpg");
          const ms = performance.now() - start;
          // The road alone, as in run.mjs: the same files into the same
          // folder named .svg, which the import stores as it comes.
          const roadStart = performance.now();
          await importAll(chosen, (i) => "public/uploads/road-" + (i + 1) + ".svg");
          return { ms, roadMs: performance.now() - roadStart, stored, count: chosen.length };
        })().then((r) => (window.benchResult = r), (e) => (window.benchResult = { error: String((e && (e.message || JSON.stringify(e))) || e) }));
      });
      document.body.appendChild(input);
      const r = input.getBoundingClientRect();
      return [window.screenX + r.left + 40, window.screenY + r.top + r.height / 2];
    })()`);
    app.click(x, y);
    await app.pickAllIn(source);
    const result = await app.waitFor("window.benchResult", { what: "the import", timeoutMs: 600_000 });
    if (result.error !== undefined || result.count !== COUNT) throw new Error(`import: ${JSON.stringify(result)}`);
    const read = fromDisk() - readBefore;
    if (read !== 2 * COUNT) throw new Error(`only ${read} of ${2 * COUNT} imports read the picked files from disk`);
    importTimes.push(result.ms);
    roadTimes.push(result.roadMs);
    storedBytes = result.stored;

    const target = mkdtempSync(join(tmpdir(), "corvane-bench-cp-"));
    const start = performance.now();
    execFileSync("cp", [...files, target]);
    cpTimes.push(performance.now() - start);
    rmSync(target, { recursive: true, force: true });

    await app.evalAsync(`window.__CORVANE__.invoke("delete_project", { projectId: ${JSON.stringify(projectId)} })`);
    process.stderr.write(
      `round ${rep + 1}/${REPS}: import ${result.ms.toFixed(0)} ms, the road alone ${result.roadMs.toFixed(0)} ms, cp ${cpTimes.at(-1).toFixed(0)} ms\n`,
    );
  }
} finally {
  await app.stop();
  rmSync(source, { recursive: true, force: true });
}

const importMs = median(importTimes);
const roadMs = median(roadTimes);
const cpMs = median(cpTimes);
const results = {
  loadAtStart,
  loadAtEnd: load(),
  road: "picked",
  inFlight: IN_FLIGHT,
  count: COUNT,
  originalBytes,
  storedBytes,
  importMs,
  importRuns: importTimes,
  roadMs,
  roadRuns: roadTimes,
  cpMs,
  cpRuns: cpTimes,
};
if (JSON_OUT) writeFileSync(JSON_OUT, `${JSON.stringify(results, null, 2)}\n`);

const verdict = (ok) => (ok ? "ok" : "MISS");
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
console.log(`load average at start ${loadAtStart}, at end ${results.loadAtEnd}; ${IN_FLIGHT} pictures in flight`);
console.log(`| figure | corvane | floor | ratio | target | verdict |`);
console.log(`| --- | --- | --- | --- | --- | --- |`);
console.log(
  `| ${COUNT} phone photos (${mb(originalBytes)}) picked in the file chooser, read by the core from disk, stored as they came (median of ${REPS}) | ${roadMs.toFixed(0)} ms | cp ${cpMs.toFixed(0)} ms | ${(roadMs / cpMs).toFixed(2)}x | <= 2x | ${verdict(roadMs / cpMs <= 2)} |`,
);
console.log(
  `| the same photos imported and made web-ready (median of ${REPS}) | ${importMs.toFixed(0)} ms | cp ${cpMs.toFixed(0)} ms | ${(importMs / cpMs).toFixed(2)}x | | |`,
);
