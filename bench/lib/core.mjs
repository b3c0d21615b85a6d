// A general client of `corvane --headless` for the project benchmarks: any
// command, answered by id (the core answers concurrent calls in the order
// they finish), and the same timed.
import { spawn } from "node:child_process";
import { performance } from "node:perf_hooks";

export class HeadlessCore {
  /** Starts the core with exactly `env` (the caller picks HOME, PATH and what to leave out). */
  constructor(binary, env) {
    this.child = spawn(binary, ["--headless"], { env, stdio: ["pipe", "pipe", "inherit"] });
    this.next = 1;
    this.waiting = new Map();
    let buffer = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      buffer += chunk;
      for (let nl; (nl = buffer.indexOf("\n")) >= 0; ) {
        const msg = JSON.parse(buffer.slice(0, nl));
        buffer = buffer.slice(nl + 1);
        const w = this.waiting.get(msg.id);
        if (w) {
          this.waiting.delete(msg.id);
          w(msg);
        }
      }
    });
  }
  call(cmd, args = {}) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, (msg) => (msg.ok ? resolve(msg.value) : reject(new Error(JSON.stringify(msg.error)))));
      this.child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
    });
  }
  async timed(cmd, args) {
    const t = performance.now();
    const value = await this.call(cmd, args);
    return { ms: performance.now() - t, value };
  }
  close() {
    this.child.stdin.end();
    return new Promise((r) => this.child.on("exit", r));
  }
}
