// How the window's web process paints: without a GPU (no DRM render node, as
// under Xvfb here) it paints on the CPU, since Skia's GPU painting would run
// on software OpenGL, whose programs and textures, Skia's cache of GPU
// resources among them, stay in the process's C heap. The choice is an
// environment variable that the web process inherits when it starts, so what
// is checked is the environment the running web process was started with,
// and that a value the user set is kept.
import assert from "node:assert/strict";
import { test } from "node:test";
import { accessSync, constants, readdirSync, readFileSync } from "node:fs";
import { App } from "./lib/app.mjs";

const VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/** Whether OpenGL here reaches a GPU, by the core's rule: a render node it may open, and no request for software. */
function gpuAvailable() {
  const soft = process.env.LIBGL_ALWAYS_SOFTWARE;
  if (soft !== undefined && soft !== "" && soft !== "0") return false;
  try {
    return readdirSync("/dev/dri").some((name) => {
      if (!name.startsWith("renderD")) return false;
      try {
        accessSync(`/dev/dri/${name}`, constants.R_OK | constants.W_OK);
        return true;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

/** The pids below `root`, from each process's parent in /proc. */
function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue;
    }
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

/** The value of `name` in the environment the app's web process started with (null when absent). */
function webProcessValue(app, name) {
  for (const pid of descendants(app.driver.pid)) {
    let comm;
    try {
      comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    } catch {
      continue;
    }
    if (comm !== "WebKitWebProces") continue;
    const entry = readFileSync(`/proc/${pid}/environ`, "utf8")
      .split("\0")
      .find((line) => line.startsWith(`${name}=`));
    return entry === undefined ? null : entry.slice(name.length + 1);
  }
  throw new Error("the app has no web process");
}

const cases = [
  { what: "the machine's rule", env: {}, expected: gpuAvailable() ? null : "1" },
  { what: "the user's own value", env: { [VARIABLE]: "0" }, expected: "0" },
];

for (const { what, env, expected } of cases) {
  test(`the web process paints by ${what}`, async () => {
    // App.start spreads process.env first, so the variable is removed there
    // for the case that leaves it to the app.
    const saved = process.env[VARIABLE];
    delete process.env[VARIABLE];
    const app = await App.start({ env });
    try {
      await app.navigate("corvane://app/");
      await app.waitFor(`return !!window.__CORVANE__`);
      assert.equal(webProcessValue(app, VARIABLE), expected);
    } finally {
      await app.stop();
      if (saved !== undefined) process.env[VARIABLE] = saved;
    }
  });
}
