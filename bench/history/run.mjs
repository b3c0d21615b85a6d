// The history's figures, measured through `corvane --headless`:
//   record_version after a chat change in a 300-file project (most files
//     hard links into a template folder, as a new project's are), timed
//     alone: target ≤ 50 ms; and what it adds to the change's path, where
//     the studio's build records the change while it runs: a build (a
//     stand-in of fixed length) with its version against the same alone,
//     target ≤ 10 % of the change's write
//   list_versions of the first 50 rows of a project with 1,000 versions:
//     target ≤ 150 ms
//   get_version_diff of a version that changed a 2,000-line file, plus the
//     line diff that CodeMirror's merge view computes over the two texts
//     before it draws: target ≤ 50 ms together
// Usage: node bench/history/run.mjs [--reps 15] [--versions 1000]
//        (BUILD_DIR picks the build)
import { linkSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { HeadlessCore } from "../lib/core.mjs";
import { mean, median, percentile } from "../lib/stats.mjs";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const BINARY = join(process.env.BUILD_DIR ?? join(ROOT, "build"), "corvane");
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const REPS = option("--reps", 15);
const VERSIONS = option("--versions", 1000);

const home = mkdtempSync(join(tmpdir(), "corvane-bench-history-"));
const projects = join(home, "Corvane", "projects");
const stamp = "2026-01-01T00:00:00+00:00";

/** A project folder with its record, as a creation leaves it. */
function makeProject(id) {
  const folder = join(projects, id);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "corvane.json"), JSON.stringify({ id, name: id, businessName: id, createdAt: stamp, updatedAt: stamp, status: "ready", deployment: { status: "not-deployed" } }));
  writeFileSync(join(folder, ".gitignore"), "node_modules\ndist\n.vercel\n");
  return folder;
}

const component = (name, lines, marker = "") =>
  `export default function ${name}() {\n` + `  return <div className="p-4">${name} text ${marker}</div>;\n`.repeat(lines) + "}\n";

// The build is a stand-in of fixed length: a `pnpm` first on PATH that waits
// STAND_IN_BUILD_MS and succeeds (a real build takes seconds, which only
// hides the recording better), in a project that looks installed.
const STAND_IN_BUILD_MS = 50;
const tools = join(home, "tools");
mkdirSync(tools, { recursive: true });
writeFileSync(join(tools, "pnpm"), `#!/bin/sh\nsleep ${STAND_IN_BUILD_MS / 1000}\n`, { mode: 0o755 });
const env = { ...process.env, HOME: home, PATH: `${tools}:${process.env.PATH}` };
delete env.XDG_DATA_HOME;
delete env.CORVANE_WORKSPACE;
const core = new HeadlessCore(BINARY, env);
const rows = [];
try {
  // -- 1. Recording a chat change in a 300-file project --------------------------
  const template = join(home, "template");
  const folder = makeProject("three-hundred");
  mkdirSync(join(folder, "node_modules"));
  writeFileSync(join(folder, "pnpm-lock.yaml"), "lockfileVersion: '6.0'\n");
  for (let i = 0; i < 280; i++) {
    const path = join(template, "lib", `part${Math.floor(i / 20)}`, `Module${i}.js`);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, `export const value${i} = ${i};\n`.repeat(30));
    const linked = join(folder, "lib", `part${Math.floor(i / 20)}`, `Module${i}.js`);
    mkdirSync(dirname(linked), { recursive: true });
    linkSync(path, linked);
  }
  const sources = Array.from({ length: 19 }, (_, i) => ({ path: `src/components/Part${i}.jsx`, content: component(`Part${i}`, 40) }));
  await core.call("write_project_files", { projectId: "three-hundred", files: sources });
  await core.call("record_version", { projectId: "three-hundred", message: "Generated", kind: "generation" });
  const writes = [];
  const records = [];
  const buildsAlone = [];
  const buildsRecording = [];
  // A chat change rewrites three components.
  const change = (i) => [0, 1, 2].map((n) => ({ path: `src/components/Part${(i + n) % 19}.jsx`, content: component(`Part${(i + n) % 19}`, 40, `v${i}`) }));
  for (let i = 0; i < REPS; i++) {
    writes.push((await core.timed("write_project_files", { projectId: "three-hundred", files: change(3 * i) })).ms);
    const recorded = await core.timed("record_version", { projectId: "three-hundred", message: `change ${i}`, kind: "chat" });
    if (recorded.value.recorded !== true) throw new Error("the change was not recorded");
    records.push(recorded.ms);
    // The change's path as the studio takes it: the write, then the build,
    // which records the change while it runs. Against the same build alone
    // (the change recorded afterwards, untimed).
    await core.call("write_project_files", { projectId: "three-hundred", files: change(3 * i + 1) });
    const alone = await core.timed("build_project", { projectId: "three-hundred" });
    if (alone.value.success !== true) throw new Error(`the stand-in build failed: ${JSON.stringify(alone.value)}`);
    buildsAlone.push(alone.ms);
    await core.call("record_version", { projectId: "three-hundred", message: `kept ${i}`, kind: "chat" });
    await core.call("write_project_files", { projectId: "three-hundred", files: change(3 * i + 2) });
    const built = await core.timed("build_project", { projectId: "three-hundred", version: { message: `change ${i} built`, kind: "chat" } });
    if (built.value.success !== true || built.value.versionError) throw new Error(`the build with its version failed: ${JSON.stringify(built.value)}`);
    buildsRecording.push(built.ms);
  }
  const [latest] = await core.call("list_versions", { projectId: "three-hundred", limit: 1 });
  if (latest.message !== `change ${REPS - 1} built`) throw new Error(`the build did not record its change: ${latest.message}`);
  const added = mean(buildsRecording) - mean(buildsAlone);
  // The spread of that difference, from the spread of each build's times.
  const spread = (values) => Math.sqrt(values.reduce((sum, v) => sum + (v - mean(values)) ** 2, 0) / (values.length - 1) / values.length);
  const error = Math.hypot(spread(buildsRecording), spread(buildsAlone));
  rows.push({
    figure: "record_version after a 3-file chat change, 300 files (its own time)",
    value: `${median(records).toFixed(1)} ms (p90 ${percentile(records, 90).toFixed(1)})`,
    against: `write ${median(writes).toFixed(1)} ms`,
    target: "≤ 50 ms",
    met: median(records) <= 50,
  });
  rows.push({
    figure: "what recording adds to the change's path (build with its version − build alone, means)",
    value: `${added.toFixed(2)} ± ${error.toFixed(2)} ms`,
    against: `build ${mean(buildsRecording).toFixed(2)} vs ${mean(buildsAlone).toFixed(2)} ms alone (stand-in build of ${STAND_IN_BUILD_MS} ms) → ${((100 * added) / median(writes)).toFixed(0)} % of the write`,
    target: "≤ 10 % of the write",
    met: added <= 0.1 * median(writes),
  });

  // -- 2. The first rows of a history of 1,000 versions -----------------------------
  makeProject("thousand");
  for (let i = 0; i < VERSIONS; i++) {
    await core.call("write_project_files", { projectId: "thousand", files: [{ path: `src/components/Part${i % 25}.jsx`, content: component(`Part${i % 25}`, 30, `v${i}`) }] });
    await core.call("record_version", { projectId: "thousand", message: `change ${i}`, kind: "chat" });
  }
  const lists = [];
  for (let i = 0; i < REPS; i++) {
    const listed = await core.timed("list_versions", { projectId: "thousand", limit: 50 });
    if (listed.value.length !== 50) throw new Error(`listed ${listed.value.length} versions`);
    lists.push(listed.ms);
  }
  rows.push({
    figure: `list_versions, first 50 of ${VERSIONS} versions`,
    value: `${median(lists).toFixed(1)} ms (p90 ${percentile(lists, 90).toFixed(1)})`,
    against: "",
    target: "≤ 150 ms",
    met: median(lists) <= 150,
  });

  // -- 3. The diff of a 2,000-line file ------------------------------------------------
  makeProject("long-file");
  const long = (marker) => Array.from({ length: 2000 }, (_, i) => `  <p className="line-${i}">Line ${i}${i % 400 === 7 ? marker : ""}</p>`).join("\n") + "\n";
  await core.call("write_project_files", { projectId: "long-file", files: [{ path: "src/Long.jsx", content: long("") }] });
  await core.call("record_version", { projectId: "long-file", message: "first", kind: "generation" });
  await core.call("write_project_files", { projectId: "long-file", files: [{ path: "src/Long.jsx", content: long(" changed") }] });
  const changed = await core.call("record_version", { projectId: "long-file", message: "five lines", kind: "chat" });
  const ui = createRequire(join(ROOT, "ui", "package.json"));
  const merge = await import(pathToFileURL(ui.resolve("@codemirror/merge")).href);
  const { Text } = await import(pathToFileURL(ui.resolve("@codemirror/state")).href);
  const diffs = [];
  const lineDiffs = [];
  for (let i = 0; i < REPS; i++) {
    const answer = await core.timed("get_version_diff", { projectId: "long-file", versionId: changed.version.id });
    const file = answer.value[0];
    // What the merge view computes from the two texts before it draws them.
    const t = performance.now();
    const chunks = merge.Chunk.build(Text.of(file.before.split("\n")), Text.of(file.after.split("\n")));
    lineDiffs.push(performance.now() - t);
    if (chunks.length !== 5) throw new Error(`the merge view found ${chunks.length} changed chunks`);
    diffs.push(answer.ms);
  }
  const together = diffs.map((ms, i) => ms + lineDiffs[i]);
  rows.push({
    figure: "diff of a 2,000-line file (5 lines changed)",
    value: `${median(together).toFixed(1)} ms`,
    against: `core ${median(diffs).toFixed(1)} ms + merge chunks ${median(lineDiffs).toFixed(1)} ms`,
    target: "≤ 50 ms",
    met: median(together) <= 50,
  });
} finally {
  await core.close();
  rmSync(home, { recursive: true, force: true });
}

console.log(`load average: ${loadavg().map((n) => n.toFixed(2)).join(" ")}; ${REPS} repetitions, medians`);
for (const row of rows) console.log(`${row.met ? "met " : "MISS"}  ${row.figure}: ${row.value}${row.against ? `  [${row.against}]` : ""}  target ${row.target}`);
process.exitCode = rows.every((row) => row.met) ? 0 : 1;
