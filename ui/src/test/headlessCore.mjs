// The real core as a command runner for tests: `corvane --headless` with a
// fresh home, answering JSON lines. Used where a test must go through the
// core's own relay and file commands instead of the fake core.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const CORE_BINARY = process.env.CORVANE_BINARY ?? join(ROOT, "build", "corvane");

/**
 * Starts `corvane --headless` in a fresh home, or in `home` when given (the
 * caller's, which `dispose` then leaves in place). `extraEnv` adds to the
 * environment; a member set to undefined leaves that variable out.
 */
export async function startHeadlessCore(extraEnv = {}, { home: givenHome } = {}) {
  if (!existsSync(CORE_BINARY)) throw new Error(`The core is not built: ${CORE_BINARY} is missing.`);
  const home = givenHome ?? mkdtempSync(join(tmpdir(), "corvane-headless-"));
  const env = { ...process.env, HOME: home, ...extraEnv };
  delete env.XDG_DATA_HOME;
  delete env.CORVANE_WORKSPACE;
  for (const [name, value] of Object.entries(extraEnv)) if (value === undefined) delete env[name];
  const child = spawn(CORE_BINARY, ["--headless"], { env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const waiting = new Map();
  let next = 1;
  let buffer = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    for (let nl; (nl = buffer.indexOf("\n")) >= 0; ) {
      const message = JSON.parse(buffer.slice(0, nl));
      buffer = buffer.slice(nl + 1);
      const waiter = waiting.get(message.id);
      if (!waiter) continue; // events carry no id
      waiting.delete(message.id);
      if (message.ok) waiter.resolve(message.value);
      else waiter.reject(message.error);
    }
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    home,
    pid: child.pid,
    stderr: () => stderr,
    invoke(command, args = {}) {
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ id, cmd: command, args }) + "\n");
      });
    },
    /** Ends the core; its home is removed unless `keepHome` (a test that hands the home to the window). */
    async dispose({ keepHome = givenHome !== undefined } = {}) {
      child.stdin.end();
      await exited;
      // The core leaves the shared template's install running when it exits
      // (as the app does), and that package manager goes on writing inside
      // the home until it is done; removal is retried until then.
      if (keepHome) return;
      for (let tries = 0; ; tries += 1) {
        try {
          rmSync(home, { recursive: true, force: true });
          return;
        } catch (error) {
          if (tries >= 240) throw error;
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
      }
    },
  };
}
