// A stand-in for the core's command table, for tests of the generation
// engine: `http_request` performs the request with Node's HTTP client (as the
// core's relay does, minus the service key), and the project-file commands
// work on a temporary folder with the core's path rules. Failures are thrown
// as the core's error objects, `{kind, message}`, as the bridge delivers them.
//
// Test code only. The path rules are checked against the real core by
// fakeCore.test.ts, which runs one table of cases (pathCases.mjs) on both;
// engine tests that need more of the core use the headless core.

import { mkdir, mkdtemp, readFile, readdir, rm, stat, unlink, writeFile } from "node:fs/promises";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

const CONFIG_FILES = new Set(["package.json", "vite.config.js", "postcss.config.js", "tailwind.config.js"]);
const SKIPPED_FOLDERS = new Set(["node_modules", ".git", "dist", "build", ".next", ".vercel", ".output", "target", ".cache"]);
const SKIPPED_FILES = new Set(["package-lock.json", "pnpm-lock.yaml", "yarn.lock", ".DS_Store"]);

const coreError = (kind, message) => Object.assign(new Error(message), { kind, message });

function normalise(path) {
  const trimmed = String(path).trim();
  if (trimmed === "") throw coreError("validation", "A file path is required.");
  if (/^[/\\]/.test(trimmed) || /^[A-Za-z]:/.test(trimmed)) {
    throw coreError("validation", "A file path must be relative to the project folder.");
  }
  const parts = trimmed.split(/[/\\]/).filter((part) => part !== "" && part !== ".");
  if (parts.includes("..")) throw coreError("validation", "A file path may not step outside the project folder.");
  if (parts.some((part) => part.includes("\0"))) throw coreError("validation", "A file path contains an illegal character.");
  if (parts.length === 0) throw coreError("validation", "A file path is required.");
  return parts.join("/");
}

// A configuration file is recognised by its normalised path, as the core
// does, so that no other spelling of it slips past the protection.
function isConfigFile(path) {
  try {
    return CONFIG_FILES.has(normalise(path));
  } catch {
    return false;
  }
}

function relay({ url, method, headers, body, timeoutMs }) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch (error) {
    return Promise.reject(coreError("validation", `The URL is not valid: ${error.message}`));
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") {
    return Promise.reject(coreError("validation", "Only http and https URLs can be requested."));
  }
  const send = parsed.protocol === "https:" ? httpsRequest : httpRequest;
  const limit = Math.min(timeoutMs ?? 60000, 600000);
  return new Promise((resolve, reject) => {
    const req = send(parsed, { method: method ?? "GET", headers: headers ?? {} }, (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("end", () => {
        clearTimeout(timer);
        const replyHeaders = {};
        for (const [name, value] of Object.entries(res.headers)) {
          replyHeaders[name.toLowerCase()] = Array.isArray(value) ? value[value.length - 1] : String(value);
        }
        const status = res.statusCode ?? 0;
        resolve({ status, ok: status >= 200 && status <= 299, body: Buffer.concat(chunks).toString("utf8"), headers: replyHeaders });
      });
      res.on("error", (error) => {
        clearTimeout(timer);
        reject(coreError("network", `The response could not be read: ${error.message}`));
      });
    });
    const timer = setTimeout(() => req.destroy(new Error("operation timed out")), limit);
    req.on("error", (error) => {
      clearTimeout(timer);
      reject(coreError("network", `The service could not be reached: ${error.message}`));
    });
    if (body !== null && body !== undefined) req.write(body);
    req.end();
  });
}

async function listFolder(folder, prefix) {
  let names;
  try {
    names = await readdir(folder, { withFileTypes: true });
  } catch {
    return [];
  }
  const directories = [];
  const files = [];
  for (const entry of names) {
    const path = prefix === "" ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) {
      if (SKIPPED_FOLDERS.has(entry.name)) continue;
      directories.push({ name: entry.name, path, type: "directory", children: await listFolder(join(folder, entry.name), path) });
    } else {
      if (SKIPPED_FILES.has(entry.name)) continue;
      files.push({ name: entry.name, path, type: "file", size: (await stat(join(folder, entry.name))).size });
    }
  }
  const byName = (a, b) => (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : a.name.toLowerCase() > b.name.toLowerCase() ? 1 : 0);
  return [...directories.sort(byName), ...files.sort(byName)];
}

/**
 * Makes a fake core over a new temporary folder. `calls` records every
 * command; `hooks[command]` may replace a command (to script a failure).
 */
export async function createFakeCore() {
  const root = await mkdtemp(join(tmpdir(), "corvane-fake-core-"));
  const calls = [];
  const hooks = {};
  const projectDir = (projectId) => join(root, "projects", String(projectId));

  const handlers = {
    http_request: (args) => relay(args),
    async list_project_files({ projectId }) {
      return listFolder(projectDir(projectId), "");
    },
    async read_project_file({ projectId, path }) {
      const file = join(projectDir(projectId), normalise(path));
      try {
        return await readFile(file, "utf8");
      } catch (error) {
        throw coreError("filesystem", `${file} could not be read: ${error.message}`);
      }
    },
    async write_project_files({ projectId, files, deletions }) {
      const summary = { written: [], deleted: [], skipped: [] };
      for (const { path, content } of files) {
        if (isConfigFile(path)) {
          summary.skipped.push(normalise(path));
          continue;
        }
        const normalised = normalise(path);
        const file = join(projectDir(projectId), normalised);
        await mkdir(dirname(file), { recursive: true });
        await writeFile(file, content, "utf8");
        summary.written.push(normalised);
      }
      for (const path of deletions ?? []) {
        let normalised;
        try {
          normalised = normalise(path);
        } catch {
          continue;
        }
        if (isConfigFile(path)) {
          summary.skipped.push(normalised);
          continue;
        }
        try {
          await unlink(join(projectDir(projectId), normalised));
          summary.deleted.push(path);
        } catch {
          // Nothing to delete.
        }
      }
      return summary;
    },
    async write_project_file({ projectId, path, content }) {
      const file = join(projectDir(projectId), normalise(path));
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, content, "utf8");
      return null;
    },
    async delete_project_file({ projectId, path }) {
      await rm(join(projectDir(projectId), normalise(path)), { force: true });
      return null;
    },
  };

  async function invoke(command, args) {
    calls.push({ command, args });
    const handler = hooks[command] ?? handlers[command];
    if (handler === undefined) throw `Unknown command: ${command}`;
    return handler(args ?? {});
  }

  return {
    root,
    calls,
    hooks,
    invoke,
    projectDir,
    /** The text of a project file, or null when it does not exist. */
    async fileText(projectId, path) {
      try {
        return await readFile(join(projectDir(projectId), path), "utf8");
      } catch {
        return null;
      }
    },
    dispose: () => rm(root, { recursive: true, force: true }),
  };
}
