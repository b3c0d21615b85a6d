// Importing pictures into a new project through the real window, against
// writing the same bytes with cp. The import is the builders' own road: the
// page reads each chosen file as Base64 (FileReader), sends it over the
// bridge with import_project_asset, and the core decodes, checks and writes
// it. The files reach the page through a real file input, set by WebDriver.
//
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/pictures/run.mjs [--reps 5] [--count 12] [--mb 5] [--reader btoa|dataUrl]
// (BUILD_DIR picks the build; the binary is BUILD_DIR/corvane).
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { App, ROOT } from "../../tests/e2e/lib/app.mjs";

const option = (name, fallback) => {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
};
const REPS = option("reps", 5);
const COUNT = option("count", 12);
const MB = option("mb", 5);
// How the page reads a picture as Base64: "btoa" (the bytes through btoa in
// slices) or "dataUrl" (FileReader's data URL).
const readerArg = process.argv.indexOf("--reader");
const READER = readerArg > 0 ? process.argv[readerArg + 1] : "btoa";
const BINARY = join(process.env.BUILD_DIR ?? join(ROOT, "build"), "corvane");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The pictures: a PNG signature and random bytes, so nothing compresses them on the way.
const source = mkdtempSync(join(tmpdir(), "corvane-bench-pictures-"));
const files = Array.from({ length: COUNT }, (_, i) => {
  const path = join(source, `photo-${i + 1}.png`);
  writeFileSync(path, Buffer.concat([PNG_SIGNATURE, randomBytes(MB * 1024 * 1024 - PNG_SIGNATURE.length)]));
  return path;
});

const app = await App.start({ binary: BINARY });
try {
  await app.navigate("corvane://app/projects");
  await app.waitFor("return !!window.__CORVANE__", { what: "the bridge" });
  // WebDriver stops an async script after 30 seconds unless told otherwise.
  await app.cmd("POST", "/timeouts", { script: 600_000 });

  const importTimes = [];
  const cpTimes = [];
  const readTimes = [];
  const floorTimes = [];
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
      `const [projectId, reader, done] = arguments;
       // The two ways a page can turn a picture into Base64: the engine's
       // data URL encoder, or the bytes through btoa in 32 KB slices.
       const viaDataUrl = (file) => new Promise((resolve, reject) => {
         const r = new FileReader();
         r.onload = () => { const url = String(r.result); resolve(url.slice(url.indexOf(",") + 1)); };
         r.onerror = () => reject(r.error);
         r.readAsDataURL(file);
       });
       const viaBtoa = async (file) => {
         const bytes = new Uint8Array(await file.arrayBuffer());
         let binary = "";
         for (let start = 0; start < bytes.length; start += 0x8000) binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
         return btoa(binary);
       };
       const read = reader === "dataUrl" ? viaDataUrl : viaBtoa;
       (async () => {
         const chosen = [...document.getElementById("bench-input").files];
         const start = performance.now();
         let readMs = 0;
         for (const [i, file] of chosen.entries()) {
           const before = performance.now();
           const dataBase64 = await read(file);
           readMs += performance.now() - before;
           await window.__CORVANE__.invoke("import_project_asset", { projectId, path: "public/uploads/hero-" + (i + 1) + ".png", dataBase64 });
         }
         const importMs = performance.now() - start;
         // The floor of the crossing: the same Base64 texts sent to a command
         // that ignores them, so only the bridge and the JSON on both sides work.
         let floorMs = 0;
         for (const file of chosen) {
           const dataBase64 = await read(file);
           const before = performance.now();
           await window.__CORVANE__.invoke("get_workspace_info", { dataBase64 });
           floorMs += performance.now() - before;
         }
         return { ms: importMs, readMs, floorMs, count: chosen.length };
       })().then(done, (error) => done({ error: String(error && (error.message || JSON.stringify(error))) }));`,
      [projectId, READER],
      600_000,
    );
    if (result.error !== undefined || result.count !== COUNT) throw new Error(`import: ${JSON.stringify(result)}`);
    importTimes.push(result.ms);
    readTimes.push(result.readMs);
    floorTimes.push(result.floorMs);

    const target = mkdtempSync(join(tmpdir(), "corvane-bench-cp-"));
    const start = performance.now();
    execFileSync("cp", [...files, target]);
    cpTimes.push(performance.now() - start);
    rmSync(target, { recursive: true, force: true });

    await app.invoke("delete_project", { projectId });
    process.stderr.write(
      `round ${rep + 1}/${REPS}: import ${result.ms.toFixed(0)} ms (reading as Base64 ${result.readMs.toFixed(0)} ms; the bridge alone ${result.floorMs.toFixed(0)} ms), cp ${cpTimes.at(-1).toFixed(0)} ms\n`,
    );
  }

  const importMs = median(importTimes);
  const cpMs = median(cpTimes);
  const readMs = median(readTimes);
  const megabytes = COUNT * MB;
  console.log(`| figure | corvane | cp | ratio | target |`);
  console.log(`| --- | --- | --- | --- | --- |`);
  console.log(
    `| import ${COUNT} × ${MB} MB into a new project, read with ${READER} (median of ${REPS}) | ${importMs.toFixed(0)} ms (${(megabytes / (importMs / 1000)).toFixed(0)} MB/s) | ${cpMs.toFixed(0)} ms | ${(importMs / cpMs).toFixed(1)}× | ≤ 2× |`,
  );
  console.log(`| of which reading the files as Base64 in the page | ${readMs.toFixed(0)} ms | | | |`);
  console.log(`| the same texts over the bridge to a command that ignores them | ${median(floorTimes).toFixed(0)} ms | | ${(median(floorTimes) / cpMs).toFixed(1)}× | |`);
} finally {
  await app.stop();
  rmSync(source, { recursive: true, force: true });
}
