// A second plain launch of Corvane while one runs raises the running window
// and ends, without opening the conversation database a second time; runs
// with --automation or --headless stay independent of it. The test starts a
// session bus of its own (the one a desktop session has) and looks at the
// X server the way a window manager would.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { App, BINARY } from "./lib/app.mjs";

const APP_ID = "com.corvane.desktop";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let bus;
let home;
let env;
const started = [];

/** Starts a child in its own process group and collects its standard error. */
function launch(program, args, childEnv) {
  const child = spawn(program, args, { env: childEnv, stdio: ["pipe", "pipe", "pipe"], detached: true });
  child.log = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (d) => (child.log += d));
  child.stdout.resume();
  child.exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  started.push(child);
  return child;
}

async function waitFor(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Top-level X windows, the top of the stack first, as xwininfo lists them. */
function topLevelWindows() {
  const r = spawnSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const windows = [];
  for (const line of r.stdout.split("\n")) {
    const m = line.match(/^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)/);
    if (m) windows.push({ id: m[1], name: m[2] ?? "", instance: m[3] ?? "", class: m[4] ?? "" });
  }
  return windows;
}

function isViewable(id) {
  return /Map State: IsViewable/.test(spawnSync("xwininfo", ["-id", id], { encoding: "utf8" }).stdout);
}

function xprop(id, property) {
  return spawnSync("xprop", ["-id", id, property], { encoding: "utf8", maxBuffer: 16 << 20 }).stdout;
}

/** Process ids that hold `file` open right now. */
function holdersOf(file) {
  const pids = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    let fds;
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === file) {
          pids.push(Number(pid));
          break;
        }
      } catch {}
    }
  }
  return pids;
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), "corvane-single-"));
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
    detached: true,
  });
  started.push(daemon);
  daemon.stdout.setEncoding("utf8");
  let printed = "";
  daemon.stdout.on("data", (d) => (printed += d));
  bus = await waitFor("the session bus", () => printed.includes("\n") && printed.trim(), 10000);
  env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    DBUS_SESSION_BUS_ADDRESS: bus,
    // No node or package manager on PATH: the start's template preparation
    // then ends at once instead of installing into the temporary home.
    PATH: join(home, "no-tools"),
    CORVANE_LOG: "info",
    LANG: "C.UTF-8",
  };
});

after(async () => {
  for (const child of started.reverse()) {
    if (child.exitCode === null && child.signalCode === null) {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {}
      await child.exited;
    }
  }
  rmSync(home, { recursive: true, force: true });
});

test("a second launch raises the running window, ends, and leaves the database to the first", async () => {
  const first = launch(BINARY, [], env);
  await waitFor("the first window's first answered command", () => first.log.includes("first command answered"), 60000);

  const mine = await waitFor("the main window", () =>
    topLevelWindows().find((w) => w.instance === APP_ID && w.name === "Corvane" && isViewable(w.id)));
  // What a launcher and a task bar read: the title, the application id the
  // desktop entry is matched by, and the icon at its sizes.
  assert.match(xprop(mine.id, "_NET_WM_NAME"), /= "Corvane"/);
  assert.match(xprop(mine.id, "WM_CLASS"), new RegExp(`= "${APP_ID}", `));
  assert.match(xprop(mine.id, "_GTK_APPLICATION_ID"), new RegExp(`= "${APP_ID}"`));
  const icons = [...xprop(mine.id, "_NET_WM_ICON").matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
  assert.ok(icons.includes("48x48"), `the window has its icon: ${icons}`);

  const db = join(home, "data", "Corvane", "conversations.db");
  assert.deepEqual(holdersOf(db), [first.pid], "the first process holds the database");

  // Another window covers Corvane's, as any application the user switched to would.
  const cover = launch("xmessage", ["-name", "corvane-cover", "-geometry", "1600x1000+0+0", "cover"], {
    ...process.env,
  });
  const stackIndex = (id) => topLevelWindows().findIndex((w) => w.id === id);
  const coverWindow = await waitFor("the covering window", () =>
    topLevelWindows().find((w) => w.instance === "corvane-cover" && isViewable(w.id)));
  assert.ok(stackIndex(coverWindow.id) < stackIndex(mine.id), "the cover starts above Corvane");

  const second = launch(BINARY, [], env);
  const end = await Promise.race([second.exited, sleep(30000).then(() => "still running")]);
  assert.deepEqual(end, { code: 0, signal: null }, `the second launch ends at once: ${second.log}`);
  assert.doesNotMatch(second.log, /workspace: /, "the second launch never started a core");

  await waitFor("the first window raised above the cover", () => stackIndex(mine.id) < stackIndex(coverWindow.id), 10000);
  await waitFor("the first instance's note", () => first.log.includes("another launch raised the main window"), 5000);
  assert.equal(first.log.match(/workspace: /g).length, 1, "one core started");
  assert.equal(first.exitCode, null, "the first instance keeps running");
  assert.equal(
    topLevelWindows().filter((w) => w.instance === APP_ID && w.name === "Corvane" && isViewable(w.id)).length,
    1,
    "still one Corvane window",
  );
  assert.deepEqual(holdersOf(db), [first.pid], "the database is still open in the first process only");

  // Runs for tests and scripts are not handed over: a headless core and an
  // automated window on the same bus start and answer on their own.
  const headless = launch(BINARY, ["--headless"], { ...env, HOME: join(home, "headless"), XDG_DATA_HOME: join(home, "headless", "data") });
  headless.stdin.end(JSON.stringify({ id: 1, cmd: "get_conversation", args: { projectId: "side" } }) + "\n");
  let answer = "";
  headless.stdout.removeAllListeners("data");
  headless.stdout.setEncoding("utf8");
  headless.stdout.on("data", (d) => (answer += d));
  assert.deepEqual(await headless.exited, { code: 0, signal: null }, headless.log);
  assert.deepEqual(JSON.parse(answer.trim()), { id: 1, ok: true, value: [] });

  const automated = await App.start({ env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  try {
    await automated.navigate("corvane://app/");
    await automated.waitFor(`return !!window.__CORVANE__`);
    const listed = await automated.invoke("get_conversation", { projectId: "side" });
    assert.deepEqual(listed, { ok: true, value: [] });
  } finally {
    await automated.stop();
  }
  assert.equal(first.exitCode, null, "the first instance is untouched by the other runs");
});
