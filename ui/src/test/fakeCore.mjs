// A stand-in for the core's command table, for tests of the generation
// engine: `http_request` performs the request with Node's HTTP client (as the
// core's relay does, minus the service key), and the project-file commands
// work on a temporary folder with the core's path rules. Failures are thrown
// as the core's error objects, `{kind, message}`, as the bridge delivers them.
//
// It also keeps projects (a `corvane.json` per project folder, the starter's
// toolchain files), conversations (in memory), and answers installs, builds
// and preview servers without running anything: the build "compiles" by
// failing on a file that holds the marker `@@broken@@` or imports a
// relative file that does not exist, so the repair loop meets real-looking
// build output. Tests replace any command through `hooks`.
//
// The history is kept in memory as whole snapshots of each project's files
// (the core keeps it in git; the tests of the core check that side): a
// version is recorded only when the files changed, a restore writes the
// snapshot back and always records, and each version lists its files and
// counted lines as the core's do.
//
// Test code only. The path rules are checked against the real core by
// fakeCore.test.ts, which runs one table of cases (pathCases.mjs) on both;
// engine tests that need more of the core use the headless core.

import { mkdir, mkdtemp, readFile, readdir, rm, stat, unlink, writeFile } from "node:fs/promises";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { randomBytes } from "node:crypto";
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

const STARTER_FILES = {
  "package.json": JSON.stringify({ name: "site", private: true, type: "module", scripts: { dev: "vite", build: "vite build", preview: "vite preview" } }, null, 2),
  "vite.config.js": 'import { defineConfig } from "vite";\nexport default defineConfig({});\n',
  "postcss.config.js": "export default { plugins: {} };\n",
  "tailwind.config.js": "export default { content: [] };\n",
};

const BROKEN_MARKER = "@@broken@@";
const SCRIPT_EXTENSIONS = ["", ".jsx", ".js", ".tsx", ".ts", "/index.jsx", "/index.js"];

async function allFiles(folder, prefix = "") {
  const out = [];
  for (const entry of await readdir(folder, { withFileTypes: true }).catch(() => [])) {
    const path = prefix === "" ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) {
      if (!SKIPPED_FOLDERS.has(entry.name)) out.push(...(await allFiles(join(folder, entry.name), path)));
    } else out.push(path);
  }
  return out;
}

/** A stand-in compiler: the first broken file or missing relative import, as vite would report it. */
async function fakeBuild(dir) {
  const started = Date.now();
  const files = (await allFiles(dir)).filter((path) => path === "index.html" || path.startsWith("src/"));
  const present = new Set(files);
  for (const path of files.sort()) {
    const text = await readFile(join(dir, path), "utf8").catch(() => "");
    const lines = text.split("\n");
    const broken = lines.findIndex((line) => line.includes(BROKEN_MARKER));
    if (broken !== -1) {
      return { success: false, durationMs: Date.now() - started, stdout: "vite v5.4.0 building for production...", stderr: `${dir}/${path}:${broken + 1}:3: ERROR: Unexpected token` };
    }
    for (const match of text.matchAll(/from\s+["'](\.{1,2}\/[^"']+)["']/g)) {
      const target = join(dirname(path), match[1]).replace(/\\/g, "/");
      if (!SCRIPT_EXTENSIONS.some((ext) => present.has(target + ext))) {
        return {
          success: false,
          durationMs: Date.now() - started,
          stdout: "vite v5.4.0 building for production...",
          stderr: `[vite]: Rollup failed to resolve import "${match[1]}" from "${dir}/${path}".`,
        };
      }
    }
  }
  return { success: true, durationMs: Date.now() - started, stdout: "vite v5.4.0 building for production...\n✓ built in 10ms", stderr: "" };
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

  const conversations = new Map();
  let generationQueue = null;
  let settings = {};
  const servers = new Map();
  let nextProject = 1;
  const now = () => new Date().toISOString().replace("Z", "+00:00");
  const metadataFile = (projectId) => join(projectDir(projectId), "corvane.json");
  async function readProject(projectId) {
    try {
      return JSON.parse(await readFile(metadataFile(projectId), "utf8"));
    } catch {
      throw coreError("not-found", `The project “${projectId}” does not exist.`);
    }
  }
  const saveProject = (project) => writeFile(metadataFile(project.id), JSON.stringify(project, null, 2));

  // -- the history -------------------------------------------------------------
  const histories = new Map();
  const historyOf = (projectId) => {
    if (!histories.has(projectId)) histories.set(projectId, []);
    return histories.get(projectId);
  };
  async function snapshot(projectId) {
    const files = {};
    for (const path of (await allFiles(projectDir(projectId))).sort()) {
      if (path === "corvane.json" || path === ".vercelignore") continue;
      files[path] = (await readFile(join(projectDir(projectId), path))).toString("latin1");
    }
    return files;
  }
  const lineCount = (text) => (text === undefined || text === "" ? 0 : text.replace(/\n$/, "").split("\n").length);
  function changesBetween(before, after) {
    const paths = [...new Set([...Object.keys(before), ...Object.keys(after)])].sort();
    const files = [];
    for (const path of paths) {
      if (before[path] === after[path]) continue;
      const status = before[path] === undefined ? "added" : after[path] === undefined ? "deleted" : "modified";
      // A stand-in line count: every line of each side (the core counts the diff's lines).
      const old = new Set((before[path] ?? "").split("\n"));
      const now = new Set((after[path] ?? "").split("\n"));
      const added = status === "deleted" ? 0 : [...now].filter((line) => !old.has(line) && line !== "").length || (status === "added" ? lineCount(after[path]) : 0);
      const removed = status === "added" ? 0 : [...old].filter((line) => !now.has(line) && line !== "").length;
      files.push({ path, status, added, removed, before: before[path] ?? null, after: after[path] ?? null });
    }
    return files;
  }
  function summary(version) {
    const { snapshot: _snapshot, changes, ...rest } = version;
    return {
      ...rest,
      files: changes.map(({ path, status, added, removed }) => ({ path, status, added, removed })),
      added: changes.reduce((sum, change) => sum + change.added, 0),
      removed: changes.reduce((sum, change) => sum + change.removed, 0),
    };
  }
  async function recordIn(projectId, { message, kind, undoes }, always = false) {
    await readProject(projectId);
    if (String(message ?? "").trim() === "") throw coreError("validation", "A version needs a message.");
    const history = historyOf(projectId);
    const last = history[history.length - 1];
    const files = await snapshot(projectId);
    const changes = changesBetween(last?.snapshot ?? {}, files);
    if (!always && changes.length === 0) return { version: last === undefined ? null : summary(last), recorded: false };
    const version = {
      id: randomBytes(20).toString("hex"),
      ...(last === undefined ? {} : { parent: last.id }),
      message: String(message).trimEnd(),
      kind: kind ?? "other",
      ...(undoes ? { undoes } : {}),
      time: now(),
      author: "Corvane",
      snapshot: files,
      changes,
    };
    history.push(version);
    return { version: summary(version), recorded: true };
  }
  const unknownVersion = () => coreError("not-found", "That version is not in this project's history.");

  const handlers = {
    http_request: (args) => relay(args),
    async create_project({ businessName, projectName, style, business }) {
      const name = String(businessName ?? "").trim();
      if (name === "") throw coreError("validation", "A business name is required.");
      const id = `${name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "site"}-${nextProject++}`;
      await mkdir(projectDir(id), { recursive: true });
      for (const [path, content] of Object.entries(STARTER_FILES)) await writeFile(join(projectDir(id), path), content);
      const project = {
        id,
        name: projectName ?? name,
        businessName: name,
        createdAt: now(),
        updatedAt: now(),
        status: "generating",
        ...(style ? { style } : {}),
        deployment: { status: "not-deployed" },
        ...(business ? { business } : {}),
      };
      await saveProject(project);
      return project;
    },
    get_project: ({ projectId }) => readProject(projectId),
    record_version: (args) => recordIn(args.projectId, args),
    async list_versions({ projectId, limit, after }) {
      await readProject(projectId);
      const newest = [...historyOf(projectId)].reverse();
      const start = after ? newest.findIndex((version) => version.id === after) + 1 : 0;
      if (after && start === 0) throw unknownVersion();
      return newest.slice(start, start + (limit ?? 50)).map(summary);
    },
    async get_version_diff({ projectId, versionId }) {
      const version = historyOf(projectId).find((item) => item.id === versionId);
      if (version === undefined) throw unknownVersion();
      return version.changes.map(({ path, status, added, removed, before, after }) => ({ path, status, before, after, added, removed }));
    },
    async restore_version({ projectId, versionId, message, undoes }) {
      const history = historyOf(projectId);
      const target = history.find((item) => item.id === versionId);
      if (target === undefined) throw unknownVersion();
      await recordIn(projectId, { message: "Kept the changes made before a restore", kind: "other" });
      const current = history[history.length - 1].snapshot;
      for (const path of Object.keys(current)) if (!(path in target.snapshot)) await rm(join(projectDir(projectId), path), { force: true });
      for (const [path, content] of Object.entries(target.snapshot)) {
        if (current[path] === content) continue;
        await mkdir(dirname(join(projectDir(projectId), path)), { recursive: true });
        await writeFile(join(projectDir(projectId), path), Buffer.from(content, "latin1"));
      }
      const made = await recordIn(projectId, { message: message ?? `Restored the version of ${target.time}`, kind: undoes ? "undo" : "restore", undoes }, true);
      return made.version;
    },
    async update_project({ projectId, patch }) {
      const project = await readProject(projectId);
      for (const [name, value] of Object.entries(patch ?? {})) {
        if (value === null) delete project[name];
        else project[name] = value;
      }
      project.updatedAt = now();
      await saveProject(project);
      return project;
    },
    async install_dependencies({ projectId }) {
      await readProject(projectId);
      return { packageManager: "pnpm", durationMs: 1200, log: "Packages: +120\nDone in 1.2s" };
    },
    async build_project({ projectId }) {
      await readProject(projectId);
      return fakeBuild(projectDir(projectId));
    },
    cancel_project_process: async () => false,
    async start_dev_server({ projectId }) {
      await readProject(projectId);
      const state = { running: true, port: 5173, url: "http://localhost:5173/", pid: 4242, packageManager: "pnpm", logs: [] };
      servers.set(projectId, state);
      return { port: state.port, url: state.url, pid: state.pid, packageManager: state.packageManager };
    },
    async stop_dev_server({ projectId }) {
      servers.delete(projectId);
      return null;
    },
    get_dev_server_state: async ({ projectId }) => servers.get(projectId) ?? null,
    get_conversation: async ({ projectId }) => [...(conversations.get(projectId) ?? [])],
    async append_conversation_messages({ projectId, messages }) {
      const list = conversations.get(projectId) ?? [];
      for (const message of messages) {
        const stored = { id: message.id, role: message.role, content: message.content, createdAt: message.createdAt, ...(message.files ? { files: message.files } : {}) };
        const at = list.findIndex((item) => item.id === message.id);
        if (at === -1) list.push(stored);
        else list[at] = stored;
      }
      conversations.set(projectId, list);
      return null;
    },
    async clear_conversation({ projectId }) {
      conversations.delete(projectId);
      return null;
    },
    async import_project_asset({ projectId, path, dataBase64 }) {
      const normalised = normalise(path);
      const file = join(projectDir(projectId), normalised);
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, Buffer.from(dataBase64, "base64"));
      return { path: normalised, url: `/${normalised.replace(/^public\//, "")}` };
    },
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
    async list_projects() {
      const ids = await readdir(join(root, "projects")).catch(() => []);
      const projects = [];
      for (const id of ids) projects.push(await readProject(id).catch(() => null));
      return projects.filter((project) => project !== null);
    },
    async delete_project({ projectId }) {
      await readProject(projectId);
      await rm(projectDir(projectId), { recursive: true, force: true });
      return null;
    },
    // The generation queue, kept as the core keeps it: the whole value, replaced whole.
    get_generation_queue: () => (generationQueue === null ? null : structuredClone(generationQueue)),
    replace_generation_queue({ queue }) {
      generationQueue = queue === null ? null : structuredClone(queue);
      return queue;
    },
    update_generation_queue_item({ itemId, changes }) {
      const item = generationQueue?.items.find((entry) => entry.id === itemId);
      if (item === undefined) throw coreError("not-found", `The generation queue has no item “${itemId}”.`);
      Object.assign(item, changes);
      return structuredClone(generationQueue);
    },
    // The settings, changed as the core changes them: one level of a merge patch, null removing.
    get_settings: () => structuredClone(settings),
    update_settings({ patch }) {
      for (const [name, value] of Object.entries(patch)) {
        if (value === null) delete settings[name];
        else if (typeof value === "object" && !Array.isArray(value)) {
          const merged = { ...settings[name], ...value };
          for (const [key, member] of Object.entries(value)) if (member === null) delete merged[key];
          settings[name] = merged;
        } else settings[name] = value;
      }
      return structuredClone(settings);
    },
  };

  /**
   * As the core does, a build asked to record the change it builds records
   * it first, whoever answers the build (a test's hook too), and tells a
   * failure to record it in its answer.
   */
  const recordingWith = (handler) => async (args) => {
    let versionError;
    if (args.version) await recordIn(args.projectId, args.version).catch((failure) => (versionError = failure?.message ?? String(failure)));
    const built = await handler(args);
    return versionError === undefined ? built : { ...built, versionError };
  };

  async function invoke(command, args) {
    calls.push({ command, args });
    const given = hooks[command] ?? handlers[command];
    const handler = command === "build_project" && given !== undefined ? recordingWith(given) : given;
    if (handler === undefined) throw `Unknown command: ${command}`;
    // `around`, when set, sees every command and decides when it runs.
    if (core.around) return core.around(command, args ?? {}, () => handler(args ?? {}));
    return handler(args ?? {});
  }

  const core = {
    /** `(command, args, run) => result`: wraps every command, to watch or delay it. */
    around: null,
    root,
    calls,
    conversations,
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
    /** The bytes of a project file, or null when it does not exist. */
    async fileBytes(projectId, path) {
      try {
        return new Uint8Array(await readFile(join(projectDir(projectId), path)));
      } catch {
        return null;
      }
    },
    /** Every file of a project, path to text, without the metadata file. */
    async allTexts(projectId) {
      const out = {};
      for (const path of await allFiles(projectDir(projectId))) {
        if (path !== "corvane.json") out[path] = await readFile(join(projectDir(projectId), path), "utf8");
      }
      return out;
    },
    /** Messages of the versions of a project, oldest first. */
    versionMessages: (projectId) => historyOf(projectId).map((version) => version.message),
    dispose: () => rm(root, { recursive: true, force: true }),
  };
  return core;
}
