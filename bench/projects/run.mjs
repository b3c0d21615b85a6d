// Project store figures, measured through `corvane --headless` in one run and
// reported as ratios to plain tools doing the same file work:
//   create_project (template ready)      vs  cp -al of the same files
//   list_projects over 1,000 projects    vs  find over the same tree
//   list_project_files over 10,000 files vs  find over the same tree
//   create + install + build of a project vs  npm install + npm run build of
//                                             the same starter in a fresh folder
//   write_project_files of 40 files       vs  writeFileSync of the same files
//                                             (the core writes every file to
//                                             a temporary one, flushes them
//                                             to disk together, then renames
//                                             them and flushes each folder)
// Usage: node bench/projects/run.mjs [--reps 15] [--only-batch] [--baseline DIR] [--json FILE]
//        (BUILD_DIR picks the build; --only-batch measures the 40-file batch
//        alone, without the template's one-time install; --baseline adds the
//        batch rows of another build folder's core, its calls taking turns
//        with this build's in the same home)
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import { HeadlessCore } from "../lib/core.mjs";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const BINARY = join(process.env.BUILD_DIR ?? join(ROOT, "build"), "corvane");
const repsArg = process.argv.indexOf("--reps");
const REPS = repsArg > 0 ? Number(process.argv[repsArg + 1]) : 15;
const ONLY_BATCH = process.argv.includes("--only-batch");
const baselineArg = process.argv.indexOf("--baseline");
const BASELINE = baselineArg > 0 ? join(process.argv[baselineArg + 1], "corvane") : null;
const jsonArg = process.argv.indexOf("--json");
const JSON_OUT = jsonArg > 0 ? process.argv[jsonArg + 1] : null;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const EATMYDATA = "/usr/lib/x86_64-linux-gnu/libeatmydata.so";

/** A core in `home`, with the developer's own workspace and data settings left out. */
function startCore(home, extra = {}, binary = BINARY) {
  const env = { ...process.env, HOME: home, ...extra };
  delete env.XDG_DATA_HOME;
  delete env.CORVANE_WORKSPACE;
  return new HeadlessCore(binary, env);
}

function timeCommand(program, args) {
  const t = performance.now();
  execFileSync(program, args, { stdio: ["ignore", "ignore", "inherit"] });
  return performance.now() - t;
}

const home = mkdtempSync(join(tmpdir(), "corvane-bench-projects-"));
const results = [];
try {
  const core = startCore(home);

  // A batch of 40 generated files of about 2 KB each, as one AI reply
  // writes them, against Node writing the same files without any flush.
  const batch = Array.from({ length: 40 }, (_, i) => ({
    path: `src/components/Part${i}.jsx`,
    content: `export default function Part${i}() {\n` + "  return <div className=\"p-4\">text</div>;\n".repeat(48) + "}\n",
  }));
  const batchRuns = [];
  const unflushedRuns = [];
  const plainRuns = [];
  // The same core with every flush made a no-op by libeatmydata: the batch
  // exactly as the core writes it, without paying for durability.
  const unflushed = existsSync(EATMYDATA) ? startCore(home, { LD_PRELOAD: EATMYDATA }) : null;
  const baseline = BASELINE
    ? { core: startCore(home, {}, BASELINE), unflushed: unflushed ? startCore(home, { LD_PRELOAD: EATMYDATA }, BASELINE) : null, runs: [], unflushedRuns: [] }
    : null;
  const newProject = (projectId) => {
    // Files are written only into a project that exists: its folder and
    // record, as a creation leaves them (without waiting for the template).
    const folder = join(home, "Corvane", "projects", projectId);
    mkdirSync(folder, { recursive: true });
    const stamp = "2026-01-01T00:00:00+00:00";
    writeFileSync(join(folder, "corvane.json"), JSON.stringify({ id: projectId, name: projectId, businessName: projectId, createdAt: stamp, updatedAt: stamp, status: "ready", deployment: { status: "not-deployed" } }));
  };
  for (let i = 0; i < REPS; i++) {
    const projectId = `batch-${i}`;
    newProject(projectId);
    batchRuns.push((await core.timed("write_project_files", { projectId, files: batch })).ms);
    if (unflushed) {
      newProject(`${projectId}-unflushed`);
      unflushedRuns.push((await unflushed.timed("write_project_files", { projectId: `${projectId}-unflushed`, files: batch })).ms);
    }
    if (baseline) {
      newProject(`${projectId}-baseline`);
      baseline.runs.push((await baseline.core.timed("write_project_files", { projectId: `${projectId}-baseline`, files: batch })).ms);
      if (baseline.unflushed) {
        newProject(`${projectId}-baseline-unflushed`);
        baseline.unflushedRuns.push((await baseline.unflushed.timed("write_project_files", { projectId: `${projectId}-baseline-unflushed`, files: batch })).ms);
      }
    }
    const plain = join(home, `plain-${i}`);
    const t = performance.now();
    for (const f of batch) {
      mkdirSync(dirname(join(plain, f.path)), { recursive: true });
      writeFileSync(join(plain, f.path), f.content);
    }
    plainRuns.push(performance.now() - t);
  }
  results.push(["write_project_files (40 files) vs writeFileSync", median(batchRuns), median(plainRuns)]);
  if (unflushed) {
    results.push(["write_project_files (40 files) vs the same core without flushing (eatmydata)", median(batchRuns), median(unflushedRuns)]);
    await unflushed.close();
  } else {
    process.stderr.write(`no ${EATMYDATA} (Debian package eatmydata): the row without flushing is left out\n`);
  }
  if (baseline) {
    results.push(["baseline build: write_project_files (40 files) vs writeFileSync", median(baseline.runs), median(plainRuns)]);
    if (baseline.unflushed) {
      results.push(["baseline build: write_project_files (40 files) vs the same core without flushing (eatmydata)", median(baseline.runs), median(baseline.unflushedRuns)]);
      await baseline.unflushed.close();
    }
    await baseline.core.close();
  }

  if (!ONLY_BATCH) {
  // The first creation waits for the template's one-time install.
  const warm = await core.timed("create_project", { businessName: "warm up" });
  process.stderr.write(`template prepared and first project created in ${(warm.ms / 1000).toFixed(1)} s\n`);
  const ws = join(home, "Corvane");
  const template = join(ws, "templates", "starter");

  // The floor copies exactly what a creation links: the template without
  // node_modules, staged once as hard links.
  const staged = join(home, "staged");
  mkdirSync(staged);
  for (const entry of readdirSync(template)) {
    if (entry === "node_modules") continue;
    execFileSync("cp", ["-al", join(template, entry), staged]);
  }
  const create = [];
  const copy = [];
  for (let i = 0; i < REPS; i++) {
    create.push((await core.timed("create_project", { businessName: `Bench ${i}` })).ms);
    copy.push(timeCommand("cp", ["-al", staged, join(home, `copy-${i}`)]));
  }
  results.push(["create_project vs cp -al", median(create), median(copy)]);

  // 1,000 projects, written directly as the store would write them.
  const projects = join(ws, "projects");
  const now = Date.now();
  for (let i = 0; i < 1000; i++) {
    const id = `p${i}`;
    mkdirSync(join(projects, id, "src"), { recursive: true });
    const at = new Date(now - i * 1000).toISOString().replace("Z", "+00:00");
    writeFileSync(
      join(projects, id, "corvane.json"),
      JSON.stringify(
        { id, name: id, businessName: id, createdAt: at, updatedAt: at, status: "ready", deployment: { status: "not-deployed" } },
        null,
        2,
      ),
    );
    writeFileSync(join(projects, id, "src", "App.jsx"), "export default () => null;\n");
  }
  const list = [];
  const findList = [];
  let count = 0;
  for (let i = 0; i < REPS; i++) {
    const r = await core.timed("list_projects");
    count = r.value.length;
    list.push(r.ms);
    findList.push(timeCommand("find", [projects, "-name", "corvane.json"]));
  }
  results.push([`list_projects (${count} projects) vs find`, median(list), median(findList)]);

  // One project with 10,000 files in 100 folders.
  const big = (await core.call("create_project", { businessName: "Big tree" })).id;
  const bigDir = join(projects, big, "src", "many");
  for (let d = 0; d < 100; d++) {
    mkdirSync(join(bigDir, `d${d}`), { recursive: true });
    for (let f = 0; f < 100; f++) writeFileSync(join(bigDir, `d${d}`, `f${f}.js`), "x");
  }
  const files = [];
  const findFiles = [];
  for (let i = 0; i < REPS; i++) {
    files.push((await core.timed("list_project_files", { projectId: big })).ms);
    findFiles.push(timeCommand("find", [join(projects, big), "-printf", "%p %s\n"]));
  }
  results.push(["list_project_files (10,000 files) vs find", median(files), median(findFiles)]);
  // The whole road of a new project against the plain npm way. Both start
  // from warm caches (the pnpm store filled by the template, npm's cache by
  // an untimed first install).
  const npmDir = (i) => join(home, `npm-${i}`);
  const stageStarter = (dir) => {
    mkdirSync(dir);
    for (const entry of readdirSync(staged)) {
      if (entry === "pnpm-lock.yaml" || entry === "pnpm-workspace.yaml") continue;
      execFileSync("cp", ["-r", join(staged, entry), dir]);
    }
  };
  stageStarter(npmDir("warm"));
  execFileSync("npm", ["install", "--no-audit", "--no-fund"], { cwd: npmDir("warm"), stdio: "ignore" });
  const road = [];
  const npmRoad = [];
  for (let i = 0; i < 3; i++) {
    const t = performance.now();
    const { id } = await core.call("create_project", { businessName: `Road ${i}` });
    await core.call("install_dependencies", { projectId: id });
    const built = await core.call("build_project", { projectId: id });
    if (!built.success) throw new Error(`build failed: ${built.errorSummary}`);
    road.push(performance.now() - t);
    stageStarter(npmDir(i));
    const n = performance.now();
    execFileSync("npm", ["install", "--no-audit", "--no-fund"], { cwd: npmDir(i), stdio: "ignore" });
    execFileSync("npm", ["run", "build"], { cwd: npmDir(i), stdio: "ignore" });
    npmRoad.push(performance.now() - n);
  }
  results.push(["create + install + build vs npm install + npm run build", median(road), median(npmRoad)]);
  }
  await core.close();
} finally {
  // A core that leaves its template install running behind it (older
  // builds did) can still be writing here; the figures matter more.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  } catch (e) {
    process.stderr.write(`could not remove ${home}: ${e.code}\n`);
  }
}

if (JSON_OUT) writeFileSync(JSON_OUT, `${JSON.stringify(results.map(([name, corvane, floor]) => ({ name, corvane, floor })), null, 2)}\n`);
console.log("| figure | corvane ms (median) | floor ms (median) | ratio |");
console.log("|---|---|---|---|");
for (const [name, a, b] of results) console.log(`| ${name} | ${a.toFixed(2)} | ${b.toFixed(2)} | ${(a / b).toFixed(2)}x |`);
