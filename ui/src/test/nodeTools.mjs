// Node-side helpers for the tests that drive the real core: reading project
// folders, the process table, and a pnpm that waits before it runs. Kept in
// JavaScript so that the UI's TypeScript needs no Node types.

import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export { existsSync as fileExists };
export const joinPath = (...parts) => join(...parts);
export const readText = (path) => readFileSync(path, "utf8");
export const readBytes = (path) => new Uint8Array(readFileSync(path));
export const listFolder = (path) => readdirSync(path);

/** Every file of a project folder outside node_modules, dist, its history (.git) and the metadata and memory files, path to text. */
export function projectTree(folder, prefix = "") {
  const out = {};
  for (const entry of readdirSync(join(folder, prefix), { withFileTypes: true })) {
    const path = prefix === "" ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) {
      if (!["node_modules", "dist", ".vite", ".git"].includes(entry.name)) Object.assign(out, projectTree(folder, path));
    } else if (path !== "corvane.json" && path !== "PROJECT.md") out[path] = readFileSync(join(folder, path), "utf8");
  }
  return out;
}

function processTable() {
  const table = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (fields[0] === "Z") continue;
      table.set(Number(name), Number(fields[1]));
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

/** The short name a process gave itself, or null once it is gone. */
function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

/**
 * The live processes whose parent chain leads to `root` (not `root` itself),
 * leaving out the core's own watchdog, which lives exactly as long as the
 * core and is no child the core started for a command.
 */
export function descendants(root) {
  const parents = processTable();
  return [...parents.keys()].filter((pid) => {
    if (commandName(pid) === "corvane-watch") return false;
    for (let at = parents.get(pid); at !== undefined && at > 1; at = parents.get(at)) if (at === root) return true;
    return false;
  });
}

/** Live processes working inside a folder, whoever their parent is (orphans of a killed group end up under init). */
export function workingIn(folder) {
  return [...processTable().keys()].filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/cwd`).startsWith(folder);
    } catch {
      return false;
    }
  });
}

/**
 * A folder with a `pnpm` that sleeps 30 s before running the real one when
 * it is asked to install (`phase` "install") or to run a script ("build")
 * inside a project folder, so that a stop arrives in the middle. The shared
 * template's own install at start runs at full speed.
 */
export function slowPnpm(phase) {
  const real = (process.env.PATH ?? "")
    .split(":")
    .map((dir) => join(dir, "pnpm"))
    .find((path) => existsSync(path));
  if (real === undefined) throw new Error("pnpm is not on PATH");
  const bin = mkdtempSync(join(tmpdir(), "corvane-slow-pnpm-"));
  const match = phase === "install" ? "install" : "run";
  writeFileSync(join(bin, "pnpm"), `#!/bin/sh\ncase "$PWD:$1" in */projects/*:${match}) sleep 30 ;; esac\nexec "${real}" "$@"\n`);
  chmodSync(join(bin, "pnpm"), 0o755);
  return { bin, path: `${bin}:${process.env.PATH ?? ""}`, dispose: () => rmSync(bin, { recursive: true, force: true }) };
}
