// Importing phone photos into a new project through the real window, against
// copying the same files with cp. The import is the builders' own road: the
// page hands each chosen file to the core's binary road (a POST of the file
// to the app's scheme, no Base64, no JSON), and the core checks it, turns it
// upright, strips its metadata, scales it to the web's size and stores it.
// The files reach the page through a real file input, set by WebDriver.
//
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/pictures/run.mjs
//          [--reps 5] [--count 12] [--road file|base64] [--in-flight 3] [--json FILE]
// (BUILD_DIR picks the build; the binaries are BUILD_DIR/corvane and
// BUILD_DIR/bench_pictures.)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { App, ROOT } from "../../tests/e2e/lib/app.mjs";

const option = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? process.argv[index + 1] : fallback;
};
const REPS = Number(option("reps", 5));
const COUNT = Number(option("count", 12));
// "file": the binary road the builders use; "base64": the text road of
// import_project_asset, kept for callers that have only text.
const ROAD = option("road", "file");
const JSON_OUT = option("json", null);
// Pictures on their way at once, as the builders send them
// (PICTURES_IN_FLIGHT in ui/src/features/studio/store/pictures.ts).
const IN_FLIGHT = Number(option("in-flight", 3));
const BUILD = process.env.BUILD_DIR ?? join(ROOT, "build");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

const loadAtStart = load();
// Camera-like photos: 4000 × 3000 at quality 95 with a phone's EXIF block
// (orientation 6, GPS, maker note), about 5 MB each.
const source = mkdtempSync(join(tmpdir(), "corvane-bench-pictures-"));
execFileSync(join(BUILD, "bench_pictures"), ["make", source, String(COUNT)]);
const files = readdirSync(source).sort().map((name) => join(source, name));
const originalBytes = files.reduce((sum, f) => sum + statSync(f).size, 0);

// The preparation of one photo alone, in a process of its own.
const resize = JSON.parse(execFileSync(join(BUILD, "bench_pictures"), ["resize", files[0], "15"], { encoding: "utf8" }));

const app = await App.start({ binary: join(BUILD, "corvane") });
const importTimes = [];
const roadTimes = [];
const cpTimes = [];
let storedBytes = 0;
try {
  await app.navigate("corvane://app/projects");
  await app.waitFor("return !!window.__CORVANE__", { what: "the bridge" });
  // WebDriver stops an async script after 30 seconds unless told otherwise.
  await app.cmd("POST", "/timeouts", { script: 600_000 });

  for (let rep = 0; rep < REPS; rep += 1) {
    const created = await app.invoke("create_project", { businessName: `Pictures ${rep}`, projectName: null, style: null, business: null });
    if (!created.ok) throw new Error(`create_project: ${JSON.stringify(created.error)}`);
    const projectId = created.value.id;

    // A fresh file input each round, given the files through WebDriver.
    await app.eval(`
      document.getElementById("bench-input")?.remove();
      const input = document.createElement("input");
      input.type = "file";
      input.multiple = true;
      input.id = "bench-input";
      document.body.appendChild(input);`);
    const found = await app.cmd("POST", "/element", { using: "css selector", value: "#bench-input" });
    await app.cmd("POST", `/element/${found[ELEMENT]}/value`, { text: files.join("\n") });

    const result = await app.run(
      `const [projectId, road, inFlight, done] = arguments;
       const viaDataUrl = (file) => new Promise((resolve, reject) => {
         const r = new FileReader();
         r.onload = () => { const url = String(r.result); resolve(url.slice(url.indexOf(",") + 1)); };
         r.onerror = () => reject(r.error);
         r.readAsDataURL(file);
       });
       const send = (path, file) => road === "file"
         ? window.__CORVANE__.importFile(projectId, path, file)
         : viaDataUrl(file).then((dataBase64) => window.__CORVANE__.invoke("import_project_asset", { projectId, path, dataBase64 }));
       // The builders' way: a few pictures on their way at once, each lane
       // taking the next picture when its own is done.
       const importAll = async (files, pathOf) => {
         let next = 0;
         let stored = 0;
         const lane = async () => {
           for (let i = next++; i < files.length; i = next++) {
             const value = await send(pathOf(i), files[i]);
             stored += value.storedSize;
           }
         };
         await Promise.all(Array.from({ length: Math.min(inFlight, files.length) }, lane));
         return stored;
       };
       (async () => {
         const chosen = [...document.getElementById("bench-input").files];
         const start = performance.now();
         const stored = await importAll(chosen, (i) => "public/uploads/hero-" + (i + 1) + ".jpg");
         const ms = performance.now() - start;
         // The road alone: the same bytes over the same road into the same
         // folder, named .svg, which the import stores as it comes (no
         // libvips), so only the crossing, the checks and the write count.
         const roadStart = performance.now();
         await importAll(chosen, (i) => "public/uploads/road-" + (i + 1) + ".svg");
         return { ms, roadMs: performance.now() - roadStart, stored, count: chosen.length };
       })().then(done, (error) => done({ error: String(error && (error.message || JSON.stringify(error))) }));`,
      [projectId, ROAD, IN_FLIGHT],
      600_000,
    );
    if (result.error !== undefined || result.count !== COUNT) throw new Error(`import: ${JSON.stringify(result)}`);
    importTimes.push(result.ms);
    roadTimes.push(result.roadMs);
    storedBytes = result.stored;

    const target = mkdtempSync(join(tmpdir(), "corvane-bench-cp-"));
    const start = performance.now();
    execFileSync("cp", [...files, target]);
    cpTimes.push(performance.now() - start);
    rmSync(target, { recursive: true, force: true });

    await app.invoke("delete_project", { projectId });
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
const resizeMs = median(resize.runs);
const results = {
  loadAtStart,
  loadAtEnd: load(),
  road: ROAD,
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
  resizeMs,
  resizeRuns: resize.runs,
  resizeInBytes: resize.inBytes,
  resizeOutBytes: resize.outBytes,
};
if (JSON_OUT) writeFileSync(JSON_OUT, `${JSON.stringify(results, null, 2)}\n`);

const verdict = (ok) => (ok ? "ok" : "MISS");
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
console.log(`load average at start ${loadAtStart}, at end ${results.loadAtEnd}; ${IN_FLIGHT} pictures in flight`);
console.log(`| figure | corvane | floor | ratio | target | verdict |`);
console.log(`| --- | --- | --- | --- | --- | --- |`);
console.log(
  `| import ${COUNT} phone photos (${mb(originalBytes)}) through the real window, ${ROAD} road, made web-ready (median of ${REPS}) | ${importMs.toFixed(0)} ms | cp ${cpMs.toFixed(0)} ms | ${(importMs / cpMs).toFixed(2)}x | | |`,
);
console.log(
  `| the same bytes over the road alone, stored as they came (median of ${REPS}) | ${roadMs.toFixed(0)} ms | cp ${cpMs.toFixed(0)} ms | ${(roadMs / cpMs).toFixed(2)}x | <= 2x | ${verdict(roadMs / cpMs <= 2)} |`,
);
console.log(
  `| of which preparing one photo for the web (upright, stripped, 2,000 px; median of ${resize.runs.length}) | ${resizeMs.toFixed(0)} ms | | | <= 150 ms | ${verdict(resizeMs <= 150)} |`,
);
console.log(
  `| size of the published pictures | ${mb(storedBytes)} | originals ${mb(originalBytes)} | ${((100 * storedBytes) / originalBytes).toFixed(1)}% | <= 10% | ${verdict(storedBytes <= originalBytes * 0.1)} |`,
);
