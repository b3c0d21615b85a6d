// Starts the real application under WebKitWebDriver and gives tests a small
// W3C WebDriver client. Every request has a timeout: a session request to an
// app that does not allow automation would otherwise hang.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const BINARY = process.env.CORVANE_BINARY ?? join(ROOT, "build", "corvane");
export const ARTIFACTS = join(ROOT, "tests", "artifacts");

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function request(base, method, path, body, timeoutMs = 30000) {
  const res = await fetch(base + path, {
    method,
    headers: body ? { "content-type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await res.json();
  if (!res.ok) {
    const err = new Error(`${method} ${path}: ${json?.value?.error}: ${json?.value?.message}`);
    err.webdriver = json?.value;
    throw err;
  }
  return json.value;
}

// Every driver still running, each in a process group of its own together
// with the app it started: a test file that ends without stopping one (an
// exception in a hook, a crash) still ends them as the process exits.
const running = new Set();
process.once("exit", () => {
  for (const driver of running) signalGroup(driver, "SIGKILL");
});

/** Sends `signal` to the driver's process group; false once the group is gone. */
function signalGroup(driver, signal) {
  try {
    process.kill(-driver.pid, signal);
    return true;
  } catch (error) {
    if (error.code === "ESRCH") return false;
    throw error;
  }
}

/** Waits for `promise` for `ms` at the most; the timer goes with the wait, so it never holds the process open. */
async function within(promise, ms) {
  let timer;
  await Promise.race([promise, new Promise((resolve) => (timer = setTimeout(resolve, ms)))]);
  clearTimeout(timer);
}

/**
 * Ends the driver, and then whatever it leaves in its group. The app and
 * its web processes are given `graceMs` to end by themselves first: once
 * its session is deleted the app quits, and its network process writes the
 * page's local storage to disk on the way out (a test that restarts the
 * app reads it back). What is still there then gets SIGTERM, and SIGKILL
 * two seconds later.
 */
async function endGroup(driver, exited, graceMs = 10000) {
  const deadline = Date.now() + graceMs;
  driver.kill("SIGTERM");
  await within(exited, graceMs);
  while (signalGroup(driver, 0) && Date.now() < deadline) await sleep(50);
  if (signalGroup(driver, "SIGTERM")) {
    const end = Date.now() + 2000;
    while (signalGroup(driver, 0) && Date.now() < end) await sleep(50);
  }
  // The driver's handle does not hold the event loop open (see start), so
  // the wait for its exit has a timer of its own.
  if (signalGroup(driver, "SIGKILL")) await within(exited, 5000);
  running.delete(driver);
}

export class App {
  /** Starts WebKitWebDriver and a session; a fresh HOME unless `home` is given (for restarts). */
  static async start({ env = {}, home = mkdtempSync(join(tmpdir(), "corvane-e2e-")), binary = BINARY } = {}) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), ...env },
      stdio: ["ignore", "ignore", "pipe"],
      // Its own process group, so that the app it starts can be ended with it.
      detached: true,
    });
    const exited = new Promise((resolve) => driver.once("exit", resolve));
    running.add(driver);
    let driverLog = "";
    driver.stderr.on("data", (d) => (driverLog += d));
    // A driver that a failed test left running must not keep the test file
    // from ending, or the exit handler above would never end it.
    driver.unref();
    driver.stderr.unref();
    const base = `http://127.0.0.1:${port}`;
    try {
      for (let i = 0; ; i++) {
        try {
          await request(base, "GET", "/status", undefined, 1000);
          break;
        } catch (e) {
          if (i > 100) throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
          await sleep(100);
        }
      }
      const session = await request(
        base,
        "POST",
        "/session",
        {
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": { binary, args: ["--automation"] },
            },
          },
        },
        60000,
      );
      return new App({ base, driver, exited, home, sessionId: session.sessionId, driverLog: () => driverLog });
    } catch (error) {
      // No App exists for the caller to stop: the driver and whatever it
      // started are ended here.
      await endGroup(driver, exited);
      error.message += `\n${driverLog}`;
      throw error;
    }
  }

  constructor({ base, driver, exited, home, sessionId, driverLog }) {
    Object.assign(this, { base, driver, exited, home, sessionId });
    this.readLog = driverLog;
    this.stopping = null;
  }

  /** What the driver and the app it started wrote to standard error so far. */
  get log() {
    return this.readLog();
  }

  cmd(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.sessionId}${path}`, body, timeoutMs);
  }

  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }
  url() {
    return this.cmd("GET", "/url");
  }
  refresh() {
    return this.cmd("POST", "/refresh", {});
  }
  /** Runs `fn` in the page; its last argument is the callback that answers. */
  async run(source, args = [], timeoutMs = 20000) {
    return this.cmd("POST", "/execute/async", { script: source, args }, timeoutMs + 5000);
  }
  eval(source, args = []) {
    return this.cmd("POST", "/execute/sync", { script: source, args });
  }
  /** Waits until `source` (a sync script) returns a truthy value. */
  async waitFor(source, { timeoutMs = 15000, what = source } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.eval(source).catch(() => undefined);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }
  /** Calls a command through the page's bridge: {ok, value} or {ok:false, error}. */
  invoke(command, args) {
    return this.run(
      `const [command, args, done] = arguments;
       window.__CORVANE__.invoke(command, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      [command, args],
    );
  }
  async screenshot(name) {
    const png = await this.cmd("GET", "/screenshot");
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, name);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }
  /**
   * Ends the session, the driver and the app. A second call, or one after
   * the driver has exited by itself, waits for the same end instead of for
   * an exit event that has fired already.
   */
  stop() {
    this.stopping ??= (async () => {
      await this.cmd("DELETE", "", undefined, 10000).catch(() => {});
      await endGroup(this.driver, this.exited);
    })();
    return this.stopping;
  }
}
