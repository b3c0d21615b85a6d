// Create + install of a new project on a machine with npm alone, against the
// same on a machine with pnpm, both through `corvane --headless` with the
// shared template already prepared. With pnpm a project installs from pnpm's
// store; with npm alone the project takes over the template's installed
// packages. The goal is a ratio of at most 3x.
// Usage: node bench/projects/npm_only.mjs [--reps 5]   (BUILD_DIR picks the build)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import { HeadlessCore } from "../lib/core.mjs";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const BINARY = join(process.env.BUILD_DIR ?? join(ROOT, "build"), "corvane");
const repsArg = process.argv.indexOf("--reps");
const REPS = repsArg > 0 ? Number(process.argv[repsArg + 1]) : 5;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const which = (tool) => execFileSync("sh", ["-c", `command -v ${tool}`], { encoding: "utf8" }).trim();

/** A core in `home` on exactly `path`, with the developer's own settings left out. */
function startCore(home, path) {
  const env = { ...process.env, HOME: home, PATH: path };
  for (const name of ["XDG_DATA_HOME", "CORVANE_WORKSPACE", "PNPM_HOME"]) delete env[name];
  return new HeadlessCore(BINARY, env);
}

// Creates and installs REPS projects after an untimed first creation, which
// waits for the template's one-time install; returns the median and the
// package manager the projects used.
async function createAndInstall(home, path) {
  const core = startCore(home, path);
  try {
    const t = performance.now();
    await core.call("create_project", { businessName: "warm up" });
    process.stderr.write(`  template prepared in ${((performance.now() - t) / 1000).toFixed(1)} s\n`);
    const runs = [];
    let manager = "";
    for (let i = 0; i < REPS; i++) {
      const start = performance.now();
      const { id } = await core.call("create_project", { businessName: `Bench ${i}` });
      const installed = await core.call("install_dependencies", { projectId: id });
      runs.push(performance.now() - start);
      manager = installed.packageManager;
    }
    return { ms: median(runs), manager };
  } finally {
    await core.close();
  }
}

const scratch = mkdtempSync(join(tmpdir(), "corvane-bench-npm-only-"));
try {
  // A PATH that holds node and npm only (and the shell npm runs scripts
  // with): no pnpm, no yarn.
  const npmOnly = join(scratch, "npm-only-bin");
  mkdirSync(npmOnly);
  for (const tool of ["node", "npm", "sh"]) symlinkSync(which(tool), join(npmOnly, tool));
  const withPnpm = dirname(which("pnpm"));

  process.stderr.write("npm alone:\n");
  const npm = await createAndInstall(join(scratch, "home-npm"), npmOnly);
  process.stderr.write("with pnpm:\n");
  const pnpm = await createAndInstall(join(scratch, "home-pnpm"), `${withPnpm}:${process.env.PATH}`);

  console.log("| figure | npm alone ms (median) | with pnpm ms (median) | ratio |");
  console.log("|---|---|---|---|");
  console.log(
    `| create + install (${npm.manager} vs ${pnpm.manager}) | ${npm.ms.toFixed(1)} | ${pnpm.ms.toFixed(1)} | ${(npm.ms / pnpm.ms).toFixed(2)}x |`,
  );
} finally {
  rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
}
