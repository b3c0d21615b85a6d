// The project memory: PROJECT.md at the project's top level, sent at the
// head of every edit and repair request so that a change touching many files
// is made against the project as it is, even when its source does not fit in
// the prompt. It holds a fixed preamble, an architecture note written by the
// AI, a file tree drawn from the disk on every rendering, and a change log
// written from what was actually written.

import type { AnyBusinessRecord } from "./records";
import { toAppError } from "../../../core/errors";
import { askAi as defaultAskAi, type AskAi } from "./aiClient";
import { headingText, type SourceFiles } from "./editRequest";
import type { PlanFile } from "./filePlan";

export const MEMORY_FILE = "PROJECT.md";
export const MAX_ARCHITECTURE_CHARS = 4_000;
export const MAX_LOG_ENTRIES = 20;
export const MAX_MEMORY_CHARS = 8_000;
export const MIN_ARCHITECTURE_CHARS = 80;
const MAX_TREE_DEPTH = 6;

export interface MemoryRecord {
  preamble: string;
  architecture: string;
  /** Entry lines, newest first. */
  log: string[];
}

export const DEFAULT_PREAMBLE = [
  "This is your memory of the project you are working on.",
  "",
  "Read it before every request. It tells you how the project is put together and what",
  "you have already changed, so a request that touches many files is made against the",
  "project as it actually is now rather than against the files that happen to be in the",
  "prompt.",
  "",
  "Three sections:",
  "",
  "- `## Architecture` is yours. Keep it current: after any change that adds a file,",
  "  removes a section, renames something, or moves the design, return this file with that",
  "  section rewritten to match what you just did.",
  "- `## Files` is drawn from the filesystem by the app on every request. It is exact.",
  "  Do not write it and do not return it — but read it, because a file that is not in it",
  "  does not exist.",
  "- `## Change log` is written by the app from what it actually wrote to disk. You do",
  "  not need to add entries.",
].join("\n");

export function defaultMemoryRecord(): MemoryRecord {
  return { preamble: DEFAULT_PREAMBLE, architecture: "", log: [] };
}

// ---------------------------------------------------------------------------
// The file tree

const TREE_SKIPPED_SEGMENTS = new Set(["node_modules", "dist", "build", ".git", "public"]);

function inTree(path: string): boolean {
  if (path === MEMORY_FILE || path.endsWith(".lock")) return false;
  const segments = path.split("/");
  if (segments[segments.length - 1] === "package-lock.json") return false;
  return segments.length <= MAX_TREE_DEPTH && !segments.some((segment) => TREE_SKIPPED_SEGMENTS.has(segment));
}

/** What a file is for, in a few words, or "" when nothing stands out. */
function annotation(content: string): string {
  const section = /<section\b[^>]*?\bid=["']([^"']+)["']/.exec(content);
  if (section !== null) return `section id="${section[1] as string}"`;
  if (/\bcreateRoot\s*\(|\bReactDOM\.render\s*\(/.test(content)) return "entry point";
  if (/@tailwind\b|:root\s*\{|(?:^|[\s;{])--[\w-]+\s*:/.test(content)) return "design tokens";
  for (const line of content.split("\n")) {
    const heading = headingText(line, 2, 60);
    if (heading !== null) return `"${heading}"`;
  }
  return "";
}

interface TreeFolder {
  folders: Map<string, TreeFolder>;
  files: Map<string, string>;
}

/** The project's files as an indented tree with short annotations; empty when there are none. */
export function fileTree(files: SourceFiles): string {
  const root: TreeFolder = { folders: new Map(), files: new Map() };
  const paths = Object.keys(files)
    .filter(inTree)
    .sort((a, b) => a.localeCompare(b));
  for (const path of paths) {
    const segments = path.split("/");
    let folder = root;
    for (const segment of segments.slice(0, -1)) {
      let child = folder.folders.get(segment);
      if (child === undefined) {
        child = { folders: new Map(), files: new Map() };
        folder.folders.set(segment, child);
      }
      folder = child;
    }
    folder.files.set(segments[segments.length - 1] as string, files[path] as string);
  }
  const lines: string[] = [];
  const draw = (folder: TreeFolder, indent: string) => {
    const entries = [
      ...[...folder.folders.keys()].map((name) => ({ name, folder: folder.folders.get(name) })),
      ...[...folder.files.keys()].map((name) => ({ name, folder: undefined })),
    ].sort((a, b) => a.name.localeCompare(b.name));
    entries.forEach((entry, index) => {
      const last = index === entries.length - 1;
      const branch = last ? "└── " : "├── ";
      if (entry.folder !== undefined) {
        lines.push(`${indent}${branch}${entry.name}`);
        draw(entry.folder, indent + (last ? "    " : "│   "));
      } else {
        const note = annotation(folder.files.get(entry.name) as string);
        lines.push(`${indent}${branch}${entry.name}${note === "" ? "" : `  — ${note}`}`);
      }
    });
  };
  draw(root, "");
  return lines.join("\n");
}

// ---------------------------------------------------------------------------
// Reading

const sectionEnd = (lines: readonly string[], from: number) => {
  for (let i = from; i < lines.length; i += 1) if ((lines[i] as string).startsWith("## ")) return i;
  return lines.length;
};

function withoutFences(text: string): string {
  const kept: string[] = [];
  let inFence = false;
  for (const line of text.split("\n")) {
    if (/^\s*(?:```|~~~)/.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (!inFence) kept.push(line);
  }
  return kept.join("\n");
}

/** The memory record in a PROJECT.md text, or null when it holds no valid architecture note. */
export function parseProjectMemory(text: string | null | undefined): MemoryRecord | null {
  if (typeof text !== "string") return null;
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const heading = lines.findIndex((line) => /^## Architecture[ \t]*$/.test(line));
  if (heading === -1) return null;
  const architecture = withoutFences(lines.slice(heading + 1, sectionEnd(lines, heading + 1)).join("\n")).trim();
  if (architecture.length < MIN_ARCHITECTURE_CHARS) return null;

  const log: string[] = [];
  const logHeading = lines.findIndex((line) => line.trim() === "## Change log");
  if (logHeading !== -1) {
    for (const raw of lines.slice(logHeading + 1, sectionEnd(lines, logHeading + 1))) {
      const line = raw.trim();
      if (!line.startsWith("- ") && !line.startsWith("* ")) continue;
      const entry = `- ${line.slice(2).trim()}`;
      if (entry.length > 3) log.push(entry);
    }
  }

  const before = lines.slice(0, heading);
  const title = before.findIndex((line) => line.startsWith("# "));
  if (title !== -1) before.splice(title, 1);
  const preamble = before.join("\n").trim();
  return { preamble: preamble === "" ? DEFAULT_PREAMBLE : preamble, architecture, log };
}

// ---------------------------------------------------------------------------
// Rendering

function renderWith(record: MemoryRecord, tree: string, entries: readonly string[], architecture: string) {
  const note = architecture.trim().slice(0, MAX_ARCHITECTURE_CHARS).trimEnd();
  const architectureText = note === "" ? "_Not written yet._" : note;
  const text = [
    "# Project memory",
    "",
    record.preamble.trim(),
    "",
    "## Architecture",
    "",
    architectureText,
    "",
    "## Files",
    "",
    tree === "" ? "_No source files found._" : ["```", tree, "```"].join("\n"),
    "",
    "## Change log",
    "",
    entries.length === 0 ? "_No changes recorded yet._" : entries.join("\n"),
    "",
  ].join("\n");
  return { text, architectureLength: architectureText.length };
}

/**
 * The PROJECT.md text for a record and the project's current files, within
 * 8,000 characters when it can be: the oldest change-log entries go first,
 * then the architecture note is cut, and in the last resort neither is kept.
 */
export function renderProjectMemory(record: MemoryRecord, files: SourceFiles): string {
  const tree = fileTree(files);
  const entries = record.log.slice(0, MAX_LOG_ENTRIES);
  // Old change-log entries are worth less than the end of the AI's own note
  // (often the part that says what must not break), so entries go first,
  // oldest first; only a note that does not fit beside the file tree even
  // without entries is cut.
  for (let n = entries.length; n >= 0; n -= 1) {
    const attempt = renderWith(record, tree, entries.slice(0, n), record.architecture);
    if (attempt.text.length <= MAX_MEMORY_CHARS) return attempt.text;
    if (n > 0) continue;
    const room = MAX_MEMORY_CHARS - (attempt.text.length - attempt.architectureLength);
    if (room > 200) {
      const cut = renderWith(record, tree, [], record.architecture.trim().slice(0, room));
      if (cut.text.length <= MAX_MEMORY_CHARS) return cut.text;
    }
  }
  return renderWith(record, tree, [], "").text;
}

// ---------------------------------------------------------------------------
// Updating

/** "YYYY-MM-DD" of a moment, in UTC. */
const utcDate = (moment: Date) => moment.toISOString().slice(0, 10);

/** The record with a new change-log entry first and at most 20 entries. */
export function addChangeLogEntry(
  record: MemoryRecord,
  summary: string | null | undefined,
  paths: readonly string[],
  moment: Date = new Date(),
): MemoryRecord {
  const text = (summary ?? "").replace(/\s+/g, " ").trim();
  const written = paths.filter((path) => path !== MEMORY_FILE).map((path) => `\`${path}\``);
  const entry = `- ${utcDate(moment)} — ${text === "" ? "changed the project" : text} — ${
    written.length === 0 ? "no files" : written.join(", ")
  }`;
  return { ...record, log: [entry, ...record.log].slice(0, MAX_LOG_ENTRIES) };
}

/** The record with the architecture of a PROJECT.md that the AI returned, or null when it holds no valid note. */
export function adoptReturnedMemory(record: MemoryRecord, returned: string): MemoryRecord | null {
  const parsed = parseProjectMemory(returned);
  if (parsed === null) return null;
  const unchanged = parsed.architecture.trim() === record.architecture.trim();
  return {
    preamble: unchanged ? record.preamble : parsed.preamble,
    architecture: parsed.architecture,
    log: record.log,
  };
}

// ---------------------------------------------------------------------------
// The architecture request

function businessText(business: AnyBusinessRecord | null | undefined, name: "name" | "category"): string {
  const value = (business as Record<string, unknown> | null | undefined)?.[name];
  return typeof value === "string" ? value.trim() : "";
}

export function buildArchitecturePrompt(
  files: SourceFiles,
  projectMap: string,
  business: AnyBusinessRecord | null | undefined,
): string {
  const category = businessText(business, "category");
  const tree = fileTree(files);
  const lines = [
    `Below is a landing page project for ${businessText(business, "name")}${category === "" ? "" : ` (${category})`}, as it currently exists on disk.`,
    "",
    "Write a short architecture note for it. This note becomes your memory: it will be shown",
    "to you at the start of every future change request, so it has to be enough for you to",
    "know how the project is put together without reading all the source again.",
    "",
    ...(tree === ""
      ? [""]
      : [
          "Here is the project as a file tree. Every path in it exists, and anything not in it does not:",
          "",
          "```",
          tree,
          "```",
          "",
        ]),
    "Cover, in this order:",
    "- What the project is and what page it renders, in two sentences.",
    "- The entry point and the order the page is assembled in.",
    "- Every source file from the tree above, one line each, saying what it is for. Name them",
    "  exactly as they appear in the tree. This is how you will know a file exists on a future",
    "  request, when the source may not fit in the prompt.",
    "- How the design is done: the colours, fonts and spacing actually used, and which file",
    "  defines them.",
    "- Anything a future change must not break: a shared layout, a section id the navigation",
    "  links to, a business fact rendered as text.",
    "",
    "File details as read from disk:",
    projectMap,
    "",
    "Return Markdown only. Start with the line `## Architecture`, then the note.",
    `Keep it under ${Math.floor(MAX_ARCHITECTURE_CHARS / 90)} lines — a short, accurate note beats a long one, and the request that returns it has a hard size limit.`,
    "Do not return JSON, do not fence the whole reply, and do not add commentary.",
    "",
    "SOURCE",
    "---",
  ];
  // The stale memory file is what is being replaced, so it is not shown as source.
  for (const path of Object.keys(files)
    .filter((name) => name !== MEMORY_FILE)
    .sort((a, b) => a.localeCompare(b))) {
    lines.push(`--- FILE: ${path} ---`, files[path] as string, `--- END FILE: ${path} ---`, "");
  }
  return lines.join("\n");
}

/** The architecture note in a reply, or null when it holds none of at least 80 characters. */
export function architectureFromReply(reply: string): string | null {
  let text = reply.trim();
  const fenced = /^```(?:markdown|md)?[ \t]*\n([\s\S]*?)\n?```$/i.exec(text);
  if (fenced !== null && !(fenced[1] as string).includes("```")) text = (fenced[1] as string).trim();
  const heading = /^## Architecture[ \t]*$/m.exec(text);
  const note = (heading === null ? text : text.slice(heading.index + heading[0].length)).trim();
  return note.length >= MIN_ARCHITECTURE_CHARS ? note : null;
}

// ---------------------------------------------------------------------------
// Ensuring and recording

export interface MemoryDeps {
  /** The caller's project-file writer. */
  writeFiles: (projectId: string, files: PlanFile[]) => Promise<unknown>;
  /** Reads a project file from disk. */
  readFile?: (projectId: string, path: string) => Promise<string>;
  /** The caller's log. */
  log: (line: string) => void;
  askAi?: AskAi;
  now?: () => Date;
}

async function writeMemory(projectId: string, text: string, deps: MemoryDeps): Promise<void> {
  try {
    await deps.writeFiles(projectId, [{ path: MEMORY_FILE, content: text }]);
  } catch (failure) {
    deps.log(`PROJECT.md could not be written: ${toAppError(failure).message}`);
  }
}

/**
 * The memory text to send with an edit request, or "" when there is none.
 * Asks the AI for an architecture note, and writes PROJECT.md, when the
 * project has no valid memory yet.
 */
export async function ensureProjectMemory(
  projectId: string,
  files: SourceFiles,
  projectMap: string,
  business: AnyBusinessRecord | null | undefined,
  deps: MemoryDeps,
): Promise<string> {
  let text: string | null = Object.prototype.hasOwnProperty.call(files, MEMORY_FILE) ? (files[MEMORY_FILE] as string) : null;
  if (text === null && deps.readFile !== undefined) {
    try {
      text = await deps.readFile(projectId, MEMORY_FILE);
    } catch {
      // A memory file that cannot be read is a memory that does not exist yet.
      text = null;
    }
  }
  const existing = parseProjectMemory(text);
  if (existing !== null) return renderProjectMemory(existing, files);

  deps.log("Asking the AI to describe the project, so it remembers it next time.");
  const ask = deps.askAi ?? defaultAskAi;
  let note: string | null;
  let reason: string | undefined;
  try {
    const reply = await ask(buildArchitecturePrompt(files, projectMap, business));
    note = architectureFromReply(reply.rawResponse);
    if (note === null) reason = "the AI did not return a usable description of the project";
  } catch (failure) {
    note = null;
    reason = toAppError(failure).message;
  }
  if (note === null) {
    deps.log(
      `The AI could not describe the project${reason === undefined || reason === "" ? "" : ` (${reason})`}. This change goes ahead without it, and it will try again next time.`,
    );
    return "";
  }
  const rendered = renderProjectMemory({ ...defaultMemoryRecord(), architecture: note }, files);
  await writeMemory(projectId, rendered, deps);
  return rendered;
}

export interface MemoryChange {
  summary?: string | null;
  /** The paths that were written. */
  paths: readonly string[];
  /** The PROJECT.md text that the AI returned, if any. */
  returnedMemory?: string | null;
}

/** Adds the change to the memory and writes PROJECT.md when its text changed. */
export async function recordChangeInMemory(
  projectId: string,
  sentMemory: string | null | undefined,
  change: MemoryChange,
  filesAfter: SourceFiles,
  deps: MemoryDeps,
): Promise<void> {
  let record = parseProjectMemory(sentMemory) ?? defaultMemoryRecord();
  if (typeof change.returnedMemory === "string") record = adoptReturnedMemory(record, change.returnedMemory) ?? record;
  record = addChangeLogEntry(record, change.summary, change.paths, (deps.now ?? (() => new Date()))());
  const rendered = renderProjectMemory(record, filesAfter);
  if (rendered !== (sentMemory ?? "")) await writeMemory(projectId, rendered, deps);
}
