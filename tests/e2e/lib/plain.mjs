// Starts the real application as a user does, without WebDriver, and runs
// scripts in its window through WebKit's remote inspector. A page under
// WebDriver never shows the file chooser (WebKit answers it for the driver),
// so what needs the user's own chooser is tested in a window started this
// way, with real clicks and keys sent through the X server (bench_xclick and
// bench_xkeys, built beside the binary).
import { execFileSync, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { BINARY, freePort } from "./app.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** `promise`, or `fallback` after `ms`; the timer goes with the wait, so it never holds the process open. */
async function within(promise, ms, fallback) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(fallback), ms)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The few parts of a WebSocket client (RFC 6455) that the inspector needs:
 * text frames out, masked as a client must, and text frames in, of any
 * length. Node 20 has no WebSocket without an experimental flag.
 */
function openSocket(port, path) {
  return new Promise((resolve, reject) => {
    const key = randomBytes(16).toString("base64");
    const req = httpRequest({
      host: "127.0.0.1",
      port,
      path,
      headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": key },
    });
    req.on("error", reject);
    req.on("response", (res) => reject(new Error(`the inspector answered ${res.statusCode} instead of a WebSocket`)));
    req.on("upgrade", (res, socket, head) => {
      const expected = createHash("sha1").update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest("base64");
      if (res.headers["sec-websocket-accept"] !== expected) return reject(new Error("the inspector's handshake is wrong"));
      const listeners = [];
      let buffer = Buffer.alloc(0);
      let message = [];
      const take = (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          if (buffer.length < 2) return;
          const fin = buffer[0] & 0x80;
          const opcode = buffer[0] & 0x0f;
          let length = buffer[1] & 0x7f;
          let offset = 2;
          if (length === 126) {
            if (buffer.length < 4) return;
            length = buffer.readUInt16BE(2);
            offset = 4;
          } else if (length === 127) {
            if (buffer.length < 10) return;
            length = Number(buffer.readBigUInt64BE(2));
            offset = 10;
          }
          if (buffer.length < offset + length) return;
          const payload = buffer.subarray(offset, offset + length);
          buffer = buffer.subarray(offset + length);
          if (opcode === 0x8) return socket.end();
          if (opcode !== 0x1 && opcode !== 0x0) continue;
          message.push(payload);
          if (fin) {
            const text = Buffer.concat(message).toString("utf8");
            message = [];
            for (const listener of listeners) listener(text);
          }
        }
      };
      socket.on("data", take);
      // Frames that came with the handshake's answer are read once the
      // caller has had the chance to listen.
      if (head.length > 0) setImmediate(() => take(head));
      resolve({
        send(text) {
          const data = Buffer.from(text, "utf8");
          const header = data.length < 126 ? Buffer.from([0x81, 0x80 | data.length]) : Buffer.alloc(data.length < 65536 ? 4 : 10);
          if (data.length >= 126 && data.length < 65536) {
            header[0] = 0x81;
            header[1] = 0x80 | 126;
            header.writeUInt16BE(data.length, 2);
          } else if (data.length >= 65536) {
            header[0] = 0x81;
            header[1] = 0x80 | 127;
            header.writeBigUInt64BE(BigInt(data.length), 2);
          }
          const mask = randomBytes(4);
          const masked = Buffer.alloc(data.length);
          for (let i = 0; i < data.length; i++) masked[i] = data[i] ^ mask[i % 4];
          socket.write(Buffer.concat([header, mask, masked]));
        },
        onMessage: (listener) => listeners.push(listener),
        close: () => socket.destroy(),
      });
    });
    req.end();
  });
}

async function getText(port, path) {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: "127.0.0.1", port, path, timeout: 1000 }, (res) => {
      let body = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve(body));
    });
    req.on("error", reject);
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.end();
  });
}

export class PlainApp {
  /** Starts Corvane as a user does, in a fresh HOME, with the remote inspector on a free port. */
  static async start({ env = {}, home = mkdtempSync(join(tmpdir(), "corvane-plain-")), binary = BINARY } = {}) {
    const port = await freePort();
    const child = spawn(binary, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, "data"),
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
        ...env,
      },
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    const app = new PlainApp(child, port, home, binary);
    child.stdout.on("data", (d) => (app.log += d));
    child.stderr.on("data", (d) => (app.log += d));
    try {
      let socketPath = null;
      for (let i = 0; !socketPath; i++) {
        if (i > 200) throw new Error(`the window's inspector did not show the app's page:\n${app.log}`);
        await sleep(100);
        const page = await getText(port, "/").catch(() => "");
        // The target list links each page's socket; the app's page is the one at its own address.
        if (page.includes("corvane://app/")) socketPath = page.match(/\/socket\/\d+\/\d+\/WebPage/)?.[0] ?? null;
      }
      await app.connect(socketPath);
    } catch (error) {
      await app.stop();
      throw error;
    }
    return app;
  }

  constructor(child, port, home, binary) {
    this.child = child;
    this.port = port;
    this.home = home;
    this.tools = dirname(binary);
    this.log = "";
    this.exited = new Promise((resolve) => child.once("exit", resolve));
    this.pending = new Map();
    this.nextId = 1;
  }

  async connect(path) {
    this.socket = await openSocket(this.port, path);
    let targetReady;
    this.target = new Promise((resolve) => (targetReady = resolve));
    this.socket.onMessage((text) => {
      const message = JSON.parse(text);
      if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
        targetReady(message.params.targetInfo.targetId);
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(message.params.message);
        const waiting = this.pending.get(inner.id);
        if (waiting) {
          this.pending.delete(inner.id);
          waiting(inner);
        }
      }
    });
    this.targetId = await within(this.target, 10000, null);
    if (!this.targetId) throw new Error("the inspector named no page target");
  }

  /** Evaluates `expression` in the page and answers its value; a thrown error is raised here. */
  async eval(expression, timeoutMs = 60000) {
    const id = this.nextId++;
    const answer = new Promise((resolve) => this.pending.set(id, resolve));
    const inner = { id, method: "Runtime.evaluate", params: { expression, returnByValue: true } };
    this.socket.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: this.targetId, message: JSON.stringify(inner) } }));
    const reply = await within(answer, timeoutMs, { timedOut: true });
    if (reply.timedOut) throw new Error(`the page did not answer within ${timeoutMs} ms: ${expression.slice(0, 80)}`);
    if (reply.error) throw new Error(`the inspector refused the script: ${reply.error.message}`);
    if (reply.result.wasThrown) throw new Error(`the page threw: ${JSON.stringify(reply.result.result.description ?? reply.result.result.value)}`);
    return reply.result.result.value;
  }

  /**
   * Evaluates `expression`, which gives a promise, and answers what it
   * resolves to, or raises what it rejects with. The inspector gives no
   * way to wait for a promise, so its outcome is kept in the page and
   * looked at until it is there.
   */
  async evalAsync(expression, timeoutMs = 60000) {
    const slot = `__plainResult${this.nextId++}`;
    await this.eval(`void (window.${slot} = null, Promise.resolve().then(() => (${expression})).then(
      (value) => { window.${slot} = { value }; },
      (error) => { window.${slot} = { error: String(error && (error.message || (typeof error === "object" ? JSON.stringify(error) : error))) }; }))`);
    const outcome = await this.waitFor(`window.${slot}`, { what: expression.slice(0, 80), timeoutMs });
    if (outcome.error !== undefined) throw new Error(outcome.error);
    return outcome.value;
  }

  /** Waits until `expression` is truthy in the page, and answers its value. */
  async waitFor(expression, { what = expression, timeoutMs = 30000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.eval(expression);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }

  /** Clicks at a point of the X screen through the X server, as a user's click arrives. */
  click(x, y) {
    execFileSync(join(this.tools, "bench_xclick"), [String(Math.round(x)), String(Math.round(y))]);
  }

  /** Types steps of bench_xkeys (key:ctrl+l, type:TEXT, sleep:MS). */
  keys(...steps) {
    execFileSync(join(this.tools, "bench_xkeys"), steps);
  }

  /**
   * Picks every file of `folder` in GTK's file chooser, once it is open: the
   * folder typed into its location bar, then all its files selected and
   * opened, as a user does from the keyboard.
   */
  async pickAllIn(folder) {
    const chooser = await this.waitForWindow(/"(Select Files|Select a File)"/);
    // The pointer leaves the chooser while the folder is typed: resting on
    // its file list, it has the list take keys that belong to the location
    // bar.
    this.keys(`move:${chooser.x + chooser.width + 20},${chooser.y + chooser.height + 20}`, "sleep:100", "key:ctrl+l", "sleep:150", `type:${folder.endsWith("/") ? folder : `${folder}/`}`, "sleep:300", "key:Return", "sleep:600");
    // A click on the empty part of the file list below the files gives the
    // list the keyboard, so that Ctrl+A selects its files.
    this.click(chooser.x + chooser.width / 2, chooser.y + chooser.height - 120);
    this.keys("sleep:200", "key:ctrl+a", "sleep:200", "key:Return");
  }

  /** Waits for a shown top-level X window whose line in xwininfo matches, and answers where it is. */
  async waitForWindow(name, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const list = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
      for (const line of list.split("\n")) {
        const at = line.match(/(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
        if (name.test(line) && at && Number(at[1]) > 1) return { width: Number(at[1]), height: Number(at[2]), x: Number(at[3]), y: Number(at[4]) };
      }
      if (Date.now() > end) throw new Error(`no window matching ${name} appeared`);
      await sleep(50);
    }
  }

  /** Ends the app: SIGTERM to its process group, SIGKILL after a grace period. */
  async stop() {
    this.socket?.close();
    const signal = (s) => {
      try {
        process.kill(-this.child.pid, s);
        return true;
      } catch {
        return false;
      }
    };
    if (!signal("SIGTERM")) return;
    await within(this.exited, 5000);
    signal("SIGKILL");
  }
}
