#!/usr/bin/env node
// CPU while the studio sits idle, in the real window: a project of the
// template's files with its preview running, and the focus in the chat
// field, in the code editor, or nowhere. Each state is held past the
// desktop's caret blink timeout (GTK's default, ten seconds) before the CPU
// of the whole process tree is read over a few seconds, from every thread's
// nanosecond counter. States alternate; medians per state, and which process
// used the time. Clicks go through the X server (bench_xclick, built where
// the XTEST headers are installed), so the shell sees them as a user's.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/studio/idle.mjs [--reps 3] [--wait 12] [--span 4]
//
// Figures only, no assertions.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";
import { describeCpu, sleep, treeCpuOver } from "../lib/procs.mjs";
import { median } from "../lib/stats.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "..", "..");
process.env.CORVANE_BINARY ??= join(root, "build", "corvane");
const XCLICK = join(dirname(process.env.CORVANE_BINARY), "bench_xclick");
const { App } = await import("../../tests/e2e/lib/app.mjs");

const { values: opt } = parseArgs({
  options: { reps: { type: "string", default: "3" }, wait: { type: "string", default: "12" }, span: { type: "string", default: "4" } },
});
const REPS = Number(opt.reps);
const WAIT_S = Number(opt.wait);
const SPAN_S = Number(opt.span);

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const b64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${b64url({ alg: "HS256", typ: "JWT" })}.${b64url({ name: "Bench" })}.c2lnbmF0dXJl`;

const core = await startHeadlessCore();
const home = core.home;
const project = await core.invoke("create_project", { businessName: "Idle studio", style: "modern" });
await core.invoke("install_dependencies", { projectId: project.id });
await core.dispose({ keepHome: true });

const app = await App.start({ home });
const click = async (css) => {
  const found = await app.cmd("POST", "/element", { using: "css selector", value: css });
  await app.cmd("POST", `/element/${found[ELEMENT]}/click`, {});
};
try {
  // A stored key, so that the key dialog does not open over the studio.
  await app.navigate("corvane://app/projects");
  await app.waitFor(`return !!window.__CORVANE__`);
  const saved = await app.invoke("api_key_set", { key: KEY });
  if (!saved.ok) throw new Error(`the key could not be stored: ${JSON.stringify(saved.error)}`);
  const started = await app.invoke("start_dev_server", { projectId: project.id });
  if (!started.ok) throw new Error(`the preview did not start: ${JSON.stringify(started.error)}`);
  await app.navigate(`corvane://app/studio/${project.id}`);
  await app.waitFor(`return !!document.querySelector('[data-testid="preview-frame"]') && !!document.querySelector('[data-path="src/App.jsx"]')`, {
    timeoutMs: 60000,
    what: "the studio with its tree and preview",
  });
  await click('[data-path="src/App.jsx"]');
  await app.waitFor(`return !!document.querySelector(".cm-content")`, { timeoutMs: 30000, what: "the code editor" });

  // A user's click goes through the X server, where the shell sees it and
  // starts its caret blink timeout; WebDriver's click goes straight to the
  // page, so it is the fallback only where the XTEST helper was not built.
  const userClick = async (css) => {
    if (!existsSync(XCLICK)) return click(css);
    const [x, y] = await app.eval(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return [Math.round(window.screenX + r.left + Math.min(r.width / 2, 40)), Math.round(window.screenY + r.top + r.height / 2)];`,
      [css],
    );
    execFileSync(XCLICK, [String(x), String(y)]);
  };
  if (!existsSync(XCLICK)) console.error(`${XCLICK} is missing: WebDriver clicks, which the shell's caret timeout does not see`);
  // "Nowhere" leaves the focus on the body.
  const states = {
    "chat field focused": () => userClick('[data-testid="studio"] form textarea'),
    "code editor focused": () => userClick(".cm-content .cm-line"),
    "focus nowhere": () => app.eval(`document.activeElement?.blur(); return true;`),
  };
  const treeRoot = app.driver.pid;
  const samples = Object.fromEntries(Object.keys(states).map((name) => [name, []]));
  const own = Object.fromEntries(Object.keys(states).map((name) => [name, []]));
  for (let rep = 0; rep < REPS; rep += 1) {
    for (const [name, enter] of Object.entries(states)) {
      await enter();
      const focused = await app.eval(`const e = document.activeElement; return e ? e.tagName + "." + e.className : "none"`);
      await sleep(WAIT_S * 1000);
      const cpu = await treeCpuOver(treeRoot, SPAN_S * 1000);
      samples[name].push(cpu.msPerSec);
      // The window's own processes, without the preview's dev server (node
      // and esbuild), which is the generated site's tooling.
      own[name].push(cpu.processes.filter((p) => /^(corvane|WebKit)/.test(p.comm)).reduce((sum, p) => sum + p.msPerSec, 0));
      console.error(`${name} #${rep + 1}: ${cpu.msPerSec.toFixed(1)} ms/s (${describeCpu(cpu.processes) || "nothing over 0.5"}; focus on ${focused.slice(0, 40)})`);
    }
  }
  console.log(`studio idle CPU after ${WAIT_S} s, over ${SPAN_S} s, median of ${REPS}:`);
  for (const name of Object.keys(states)) {
    console.log(`  ${name.padEnd(20)} ${median(samples[name]).toFixed(1)} ms/s (${samples[name].map((v) => v.toFixed(1)).join(", ")}); ` +
      `the window's processes alone ${median(own[name]).toFixed(1)} ms/s`);
  }
  await app.invoke("stop_dev_server", { projectId: project.id });
} finally {
  await app.stop();
}
