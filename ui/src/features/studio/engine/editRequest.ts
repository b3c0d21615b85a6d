// Edit requests: asking the AI to change an existing project, for a chat
// instruction or to repair a failed build. The request sends the project's
// source (within fixed limits), a map of every file on disk and the project
// memory, and reads the reply into a file plan. When whole-project replies
// keep failing to arrive intact, it falls back to asking for one file at a
// time, which is the size that arrives whole.

import type { AnyBusinessRecord } from "./records";
import { en } from "../../../i18n/en";
import { messageText, textRef, type Message } from "../../../i18n/text";
import { AppError, toAppError, type AppErrorKind } from "../../../core/errors";
import { askAi as defaultAskAi, type AskAi } from "./aiClient";
import { isFilePlanError, parseFilePlan, salvageFilePlan, type FilePlan, type ParseResult } from "./filePlan";
import { extensionOf } from "./paths";
import type { FileTreeEntry } from "./projectFiles";
import { COMMON_CONTENT_RULES, listedBlock, resolveSiteKind, siteBrief, styleRecord } from "./prompts";

/** Project path to text. */
export type SourceFiles = Readonly<Record<string, string>>;

export const MAX_FILE_CHARS = 12_000;
export const MAX_PROMPT_FILE_CHARS = 100_000;
export const MAP_FILE_LIMIT = 60;
export const MAP_HEADING_LIMIT = 3;
export const ONE_FILE_TARGETS = 4;

export const LOCKFILES = new Set(["package-lock.json", "pnpm-lock.yaml", "yarn.lock"]);
const EDITABLE_EXTENSIONS = new Set(["js", "jsx", "mjs", "cjs", "ts", "tsx", "json", "css", "html", "md", "txt", "svg"]);
const TARGETABLE_EXTENSIONS = new Set(["js", "jsx", "mjs", "cjs", "ts", "tsx", "css", "html"]);
const MEMORY_FILE = "PROJECT.md";

export const REPLY_AGAIN_NOTE =
  "Your previous reply was a description of the work instead of the deliverable. Output the JSON object now, starting with { and ending with }. No preamble, no explanation, no code fences, no closing remarks.";

const byPath = (a: string, b: string) => a.localeCompare(b);
const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const isLockfile = (path: string) => LOCKFILES.has(baseName(path));
const isEditable = (path: string) => EDITABLE_EXTENSIONS.has(extensionOf(path)) && !isLockfile(path);

// ---------------------------------------------------------------------------
// Gathering the source

/**
 * The project's source for a prompt: every editable text file of the tree,
 * the editor's unsaved text for files that are dirty, and files that exist
 * only in the editor's cache so far.
 */
export async function collectProjectSources(
  tree: readonly FileTreeEntry[],
  read: (path: string) => Promise<string>,
  cache: Readonly<Record<string, string>> = {},
  dirty: readonly string[] = [],
): Promise<Record<string, string>> {
  const paths: string[] = [];
  const walk = (entries: readonly FileTreeEntry[]) => {
    for (const entry of entries) {
      if (entry.type === "directory") walk(entry.children ?? []);
      else if (isEditable(entry.path)) paths.push(entry.path);
    }
  };
  walk(tree);
  const dirtySet = new Set(dirty);
  const has = (path: string) => Object.prototype.hasOwnProperty.call(cache, path);
  const texts = await Promise.all(
    paths.map(async (path) => {
      if (dirtySet.has(path) && has(path)) return cache[path] as string;
      try {
        return await read(path);
      } catch {
        // A file that cannot be read (a picture named .svg that is not
        // UTF-8, a file removed meanwhile) is simply not sent.
        return null;
      }
    }),
  );
  const sources: Record<string, string> = {};
  paths.forEach((path, index) => {
    const text = texts[index];
    if (typeof text === "string") sources[path] = text;
  });
  for (const [path, text] of Object.entries(cache)) {
    if (isEditable(path) && !Object.prototype.hasOwnProperty.call(sources, path)) sources[path] = text;
  }
  return sources;
}

// ---------------------------------------------------------------------------
// The file section

/** The text cut to at most `limit` characters, with the marker saying so. */
export function cutFileText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return `${text.slice(0, limit)}\n/* ... [TRUNCATED after ${limit} characters — the rest of this file was not sent] ... */`;
}

function fileSection(files: SourceFiles, focusPaths: readonly string[]): string {
  const paths = Object.keys(files)
    .filter((path) => path !== MEMORY_FILE)
    .sort(byPath);
  if (paths.length === 0) return "(no files)";
  const focus = new Set(focusPaths);
  const ordered = [...paths.filter((path) => focus.has(path)), ...paths.filter((path) => !focus.has(path))];
  let budget = MAX_PROMPT_FILE_CHARS;
  const entries: string[] = [];
  const notSent: string[] = [];
  for (const path of ordered) {
    if (budget <= 0) {
      notSent.push(path);
      continue;
    }
    const sent = cutFileText(files[path] as string, Math.min(MAX_FILE_CHARS, budget));
    budget -= sent.length;
    const notes = [...(focus.has(path) ? ["currently open"] : []), ...(sent.includes("[TRUNCATED") ? ["truncated"] : [])];
    const marker = notes.length > 0 ? `--- FILE: ${path}  (${notes.join(", ")}) ---` : `--- FILE: ${path} ---`;
    entries.push([marker, sent, `--- END FILE: ${path} ---`].join("\n"));
  }
  if (notSent.length > 0) {
    entries.push(
      [
        "--- EXISTING BUT NOT SENT IN FULL (described in the project map above; their contents were too large to include) ---",
        ...notSent.map((path) => `- ${path}`),
        "Do not rewrite these unless the request cannot be met without them. If you must change one, change the smallest part of it and return the whole file.",
      ].join("\n"),
    );
  }
  return entries.join("\n\n");
}

// ---------------------------------------------------------------------------
// The project map

const encoder = new TextEncoder();
const byteSize = (text: string) => encoder.encode(text).length;

/** "{n} B" below 1,024, else kilobytes with one decimal. */
export function formatSize(bytes: number): string {
  return bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} kB`;
}

const SECTION_ID = /<section\b[^>]*?\bid=["']([^"']+)["']/;
const HEADING_TEXT = /<h[1-3]\b[^>]*>([^<]*)/;

/** The plain text of the h1–h3 on a line when it is between `min` and `max` characters, else null. */
export function headingText(line: string, min: number, max: number): string | null {
  const match = HEADING_TEXT.exec(line);
  if (match === null) return null;
  const text = (match[1] as string).replace(/\s+/g, " ").trim();
  if (text.length < min || text.length > max || /[{}<>]/.test(text)) return null;
  return text;
}

function skippedFromMap(path: string): boolean {
  if (path === MEMORY_FILE || isLockfile(path)) return true;
  return path.split("/").some((segment) => segment === "node_modules" || segment === "dist" || segment === "build");
}

function recordText(business: AnyBusinessRecord | null | undefined, name: "name" | "category"): string {
  const value = (business as Record<string, unknown> | null | undefined)?.[name];
  return typeof value === "string" ? value.trim() : "";
}

/** The map of every file of the project, for the prompts; empty when there are no files. */
export function buildProjectMap(
  files: SourceFiles,
  business: AnyBusinessRecord | null | undefined,
  focusPaths: readonly string[] = [],
): string {
  const paths = Object.keys(files)
    .filter((path) => !skippedFromMap(path))
    .sort(byPath);
  if (paths.length === 0) return "";
  const text = (path: string) => files[path] as string;
  const sizes = new Map(paths.map((path) => [path, byteSize(text(path))]));
  const lines: string[] = [];

  const name = recordText(business, "name");
  const category = recordText(business, "category");
  lines.push(`- Business: ${name === "" ? "unknown" : name}${category === "" ? "" : ` (${category})`}`);

  const stack: string[] = [];
  if (paths.some((path) => /\bfrom\s*["']react["']/.test(text(path)))) stack.push("React");
  if (paths.some((path) => /@tailwind\s+(?:base|components|utilities)\b/.test(text(path)))) stack.push("Tailwind CSS");
  if (
    paths.some((path) => text(path).includes("@vitejs/plugin-react")) ||
    paths.includes("vite.config.js") ||
    paths.includes("vite.config.ts")
  ) {
    stack.push("Vite");
  }
  stack.push(paths.some((path) => /\.tsx?$/.test(path)) ? "TypeScript" : "JSX (no TypeScript)");
  lines.push(`- Stack: ${stack.join(", ")}`);
  if (paths.includes("package.json")) {
    try {
      const manifest = JSON.parse(text("package.json")) as unknown;
      const dependencies = (manifest as { dependencies?: unknown } | null)?.dependencies;
      if (typeof dependencies === "object" && dependencies !== null && !Array.isArray(dependencies)) {
        lines.push(`- Declared dependencies: ${Object.keys(dependencies).join(", ")}`);
      }
    } catch {
      // A package.json that does not parse declares nothing we can list.
    }
  }

  const total = [...sizes.values()].reduce((sum, size) => sum + size, 0);
  lines.push(`- Files: ${paths.length}, ${formatSize(total)} of source in total`);

  const chain: string[] = [];
  const addToChain = (path: string | undefined) => {
    if (path !== undefined && path !== "" && !chain.includes(path)) chain.push(path);
  };
  if (paths.includes("index.html")) {
    addToChain("index.html");
    addToChain(/<script\b[^>]*?\bsrc=["']([^"']+)["']/i.exec(text("index.html"))?.[1]?.replace(/^\/+/, ""));
  }
  addToChain(paths.find((path) => /src\/main\.(?:js|jsx|ts|tsx)$/.test(path)));
  addToChain(paths.find((path) => /src\/App\.(?:js|jsx|ts|tsx)$/.test(path)));
  lines.push(`- Entry chain: ${chain.join(" → ")}`);

  if (focusPaths.length > 0) {
    const open = focusPaths.filter((path) => Object.prototype.hasOwnProperty.call(files, path));
    lines.push(`- The user currently has open: ${open.length > 0 ? open.join(", ") : "(none of these files)"}`);
  }

  lines.push("", "EVERY FILE IN THE PROJECT");
  for (const path of paths.slice(0, MAP_FILE_LIMIT)) {
    const content = text(path);
    let line = `- \`${path}\` — ${baseName(path)}, ${formatSize(sizes.get(path) ?? 0)}`;
    const section = SECTION_ID.exec(content);
    if (section !== null) line += `, section id="${section[1] as string}"`;
    let headings = 0;
    for (const sourceLine of content.split("\n")) {
      if (headings >= MAP_HEADING_LIMIT) break;
      const heading = headingText(sourceLine, 2, 80);
      if (heading === null) continue;
      line += `, heading "${heading}"`;
      headings += 1;
    }
    lines.push(line);
  }
  if (paths.length > MAP_FILE_LIMIT) lines.push(`- … and ${paths.length - MAP_FILE_LIMIT} further files not listed here`);

  let largest = paths[0] as string;
  for (const path of paths) if ((sizes.get(path) ?? 0) > (sizes.get(largest) ?? 0)) largest = path;
  lines.push(
    "",
    `Largest file: \`${largest}\` at ${formatSize(sizes.get(largest) ?? 0)}. Returning one enormous file is what makes a reply arrive truncated, so split a large change across several files rather than sending one huge one.`,
  );
  return lines.join("\n");
}

// ---------------------------------------------------------------------------
// Prompts

export interface EditRequestInput {
  business: AnyBusinessRecord;
  instruction: string;
  files: SourceFiles;
  focusPaths?: readonly string[];
  style?: string | null;
  buildError?: string | null;
  attempt?: number;
  memory?: string | null;
  inventory?: string | null;
  signal?: AbortSignal;
  /** The AI client; the interface's own by default. */
  askAi?: AskAi;
}

export interface EditRequestResult extends ParseResult {
  /** The reply text that gave the plan. */
  rawResponse: string;
  /** The first edit prompt. */
  prompt: string;
}

const present = (text: string | null | undefined): text is string => typeof text === "string" && text.trim() !== "";

function requestBlock(instruction: string): string[] {
  return ["USER REQUEST", '"""', instruction.trim(), '"""', ""];
}

export function buildEditPrompt(input: EditRequestInput): string {
  const kind = resolveSiteKind(input.business);
  const style = styleRecord(input.style);
  const brief = siteBrief(kind, input.business);
  const hasMemory = present(input.memory);
  const hasMap = present(input.inventory);
  const lines: string[] = [
    "You are maintaining an existing landing page for a real local business. The project is already on disk and already builds.",
    "",
  ];
  if (hasMemory) {
    lines.push("YOUR MEMORY OF THIS PROJECT (PROJECT.md — you wrote it; read it before deciding anything)", input.memory as string, "");
  }
  if (hasMap) {
    lines.push("WHAT IS ON DISK RIGHT NOW (every file, read from the filesystem — this is exact)", input.inventory as string, "");
  }
  lines.push(
    "CURRENT PROJECT FILES (the actual source, as far as it fits below)",
    fileSection(input.files, input.focusPaths ?? []),
    "",
    ...requestBlock(input.instruction),
  );
  if (present(input.buildError)) {
    lines.push(
      ...listedBlock("BUILD ERROR TO FIX", [
        "The project was written to disk and the build failed. Fix the error below.",
        "Do not rewrite files that are not involved in the error.",
        input.buildError,
      ]),
      "",
    );
  }
  lines.push(
    "CHANGE DISCIPLINE",
    `- Modify only what the request needs. Preserve the existing design language: ${style.label} — ${style.direction}`,
    "- Always return the FULL content of every file you change, not a diff",
    "- Do not include files that did not change",
    "- Keep every package dependency already present; never introduce a new dependency",
    '- Keep the npm scripts exactly: "dev", "build", "preview"',
    "- Never introduce content that contradicts the business data below",
    "",
    "INFORMATION (facts that must remain accurate)",
    brief.dataBlock,
    "",
    "CONTENT RULES",
    ...[...COMMON_CONTENT_RULES, ...brief.rules].map((rule) => `- ${rule}`),
    "",
    "OUTPUT FORMAT — ABSOLUTELY CRITICAL",
    'Return a single JSON object with a "files" array. Every element must have exactly two keys: "path" and "content".',
    "",
    "{",
    '  "summary": "one sentence describing what you changed",',
    '  "files": [',
    '    { "path": "src/components/Hero.jsx", "content": "the full new content of that file" }',
    "  ],",
    '  "deletions": []',
    "}",
    "",
    '- "deletions" is optional: a list of relative paths to remove. Omit it if nothing is removed.',
    '- "content" must be the ENTIRE new file, from its first character to its last. Not a diff, not a fragment, not an ellipsis.',
    '- "path" must be a relative path from the project root using forward slashes, matching an existing file exactly when you are editing one.',
    hasMemory || hasMap
      ? '- If your change adds a file, removes a section, renames something, or moves the design somewhere else, return PROJECT.md in the same reply with its "## Architecture" section rewritten to match what you just did. Keep the rest of that file exactly as it is.'
      : "",
    "",
    "HARD REQUIREMENTS FOR YOUR OUTPUT",
    "- The first characters of your reply must be { and the last must be }.",
    "- Output raw JSON only. Do not wrap it in Markdown code fences.",
    "- Do not describe, plan, explain or announce the work. The JSON *is* the deliverable — a reply that reads like a summary of the change, with no JSON in it, is a failed reply.",
    "- Escape every newline inside file contents as \\n so the JSON stays valid.",
    "- If the request touches colours, theme, typography or spacing, change the CSS and the markup that reference it, so the result actually looks different.",
    `- This is attempt ${input.attempt ?? 1}; make the change decisively so the project builds cleanly.`,
  );
  return lines.join("\n");
}

export function buildSingleFilePrompt(input: EditRequestInput, targetPath: string): string {
  const style = styleRecord(input.style);
  const known = Object.prototype.hasOwnProperty.call(input.files, targetPath);
  const others = Object.keys(input.files)
    .filter((path) => path !== targetPath)
    .sort(byPath);
  const lines: string[] = [
    "You are maintaining an existing landing page for a real local business. Change ONE file and return it whole.",
    "",
  ];
  if (present(input.memory)) lines.push("YOUR MEMORY OF THIS PROJECT (PROJECT.md)", input.memory, "");
  if (present(input.inventory)) lines.push("WHAT IS ON DISK RIGHT NOW", input.inventory, "");
  lines.push(
    "THE FILE TO CHANGE",
    targetPath,
    "",
    `--- FILE: ${targetPath} ---`,
    known ? cutFileText(input.files[targetPath] as string, MAX_FILE_CHARS) : "",
    `--- END FILE: ${targetPath} ---`,
    "",
    "OTHER FILES IN THIS PROJECT (names only — do not return them, but keep every import from them valid)",
    others.length > 0 ? others.join(", ") : "(none)",
    "",
    ...requestBlock(input.instruction),
  );
  if (present(input.buildError)) {
    lines.push(
      ...listedBlock("BUILD ERROR TO FIX", ["Fix the error below with the smallest possible change.", input.buildError]),
      "",
    );
  }
  lines.push(
    "CHANGE DISCIPLINE",
    `- Make the change in ${targetPath} only. Do not rewrite, create or return any other file.`,
    `- Preserve the existing design language: ${style.label} — ${style.direction}`,
    "- Keep every import this file already makes, and do not add a dependency",
    '- Keep the npm scripts exactly: "dev", "build", "preview"',
    "- Never contradict the business facts already in the file",
    "",
    "OUTPUT FORMAT — ABSOLUTELY CRITICAL",
    'Return a single JSON object whose "files" array holds exactly one entry:',
    "",
    "{",
    '  "summary": "one sentence describing what you changed",',
    '  "files": [',
    `    { "path": "${targetPath}", "content": "the entire new content of that file" }`,
    "  ]",
    "}",
    "",
    '- "content" must be the ENTIRE file, from its first character to its last. Not a diff, not a fragment.',
    "- The first characters of your reply must be { and the last must be }.",
    "- Output raw JSON only. Do not wrap it in Markdown code fences.",
    "- Do not describe, plan, explain or announce the work. The JSON *is* the deliverable.",
    "- Escape every newline inside the file contents as \\n so the JSON stays valid.",
    "- If the request cannot be done in this one file, still return this file with the closest valid change.",
    "",
    `Now output the JSON object for ${targetPath}.`,
  );
  return lines.join("\n");
}

// ---------------------------------------------------------------------------
// requestEdit

interface RememberedFailure {
  message: Message;
  kind: AppErrorKind;
  title: string;
  hint: string;
  details: string | undefined;
  noUsableFiles: boolean;
}

interface TryResult {
  result: ParseResult;
  rawResponse: string;
}

const REPHRASE = "Ask again, or rephrase the request so the model returns a file plan.";

function remember(error: AppError): RememberedFailure {
  return {
    message: error.text.message,
    kind: error.kind,
    title: error.title,
    hint: error.hint === undefined ? REPHRASE : `${error.hint} ${REPHRASE}`,
    details: error.details,
    noUsableFiles: isFilePlanError(error, "NO_USABLE_FILES"),
  };
}

// The failures of an edit request are references into the text table, so
// they show in the interface's language.
function notAppliedError(failure: RememberedFailure | null): AppError {
  const title = textRef("errors.ai.titles.changeNotApplied");
  if (failure === null) {
    return new AppError({
      message: textRef("errors.ai.changeNotApplied.described"),
      kind: "parse",
      title,
      hint: textRef("errors.ai.changeNotApplied.describedHint"),
      details: en.errors.ai.cannotApply,
    });
  }
  if (failure.noUsableFiles) {
    return new AppError({
      message: failure.message,
      kind: failure.kind,
      title,
      hint: textRef("errors.ai.changeNotApplied.truncatedHint"),
      details: failure.details ?? failure.hint,
    });
  }
  return new AppError({
    message: textRef("errors.ai.changeNotApplied.described"),
    kind: failure.kind,
    title,
    hint: textRef("errors.ai.changeNotApplied.describedHint"),
    details: failure.details ?? messageText("en", failure.message),
  });
}

const TARGET_RANKS: Array<(path: string, focus: ReadonlySet<string>) => boolean> = [
  (path, focus) => focus.has(path),
  (path) => path === "src/index.css",
  (path) => path === "index.html",
  (path) => path === "src/App.jsx" || path === "src/App.tsx",
  (path) => path === "src/main.jsx" || path === "src/main.tsx",
  (path) => path.startsWith("src/components/"),
];

/** The files tried one at a time, best first. */
export function oneFileTargets(files: SourceFiles, focusPaths: readonly string[] = []): string[] {
  const focus = new Set(focusPaths);
  const rank = (path: string) => {
    const index = TARGET_RANKS.findIndex((test) => test(path, focus));
    return index === -1 ? TARGET_RANKS.length : index;
  };
  return Object.keys(files)
    .filter((path) => TARGETABLE_EXTENSIONS.has(extensionOf(path)))
    .sort((a, b) => rank(a) - rank(b) || byPath(a, b))
    .slice(0, ONE_FILE_TARGETS);
}

const cancelledError = () => new AppError({ message: textRef("errors.http.cancelled"), kind: "cancelled" });

export async function requestEdit(input: EditRequestInput): Promise<EditRequestResult> {
  const ask = input.askAi ?? defaultAskAi;
  const { signal } = input;
  let remembered: RememberedFailure | null = null;

  // Sends the prompts in turn until one reply yields a plan (or, failing
  // that, at least one salvaged file). Failures of the AI service end the
  // whole request: a prompt that could not be sent will not be read better
  // as one file.
  const runTry = async (prompts: readonly string[]): Promise<TryResult | null> => {
    for (const prompt of prompts) {
      if (signal?.aborted) throw cancelledError();
      const reply = await ask(prompt, signal === undefined ? {} : { signal });
      try {
        return { result: parseFilePlan(reply.rawResponse), rawResponse: reply.rawResponse };
      } catch (failure) {
        const error = toAppError(failure);
        if (error.kind !== "parse") throw error;
        remembered = remember(error);
        const salvaged = salvageFilePlan(reply.rawResponse);
        if (salvaged.plan.files.length > 0) return { result: salvaged, rawResponse: reply.rawResponse };
      }
    }
    return null;
  };

  const editPrompt = buildEditPrompt(input);
  let outcome = await runTry([editPrompt, `${editPrompt}\n\n${REPLY_AGAIN_NOTE}`]);
  if (outcome === null) {
    for (const target of oneFileTargets(input.files, input.focusPaths)) {
      if (signal?.aborted) throw cancelledError();
      const prompt = buildSingleFilePrompt(input, target);
      const attempt = await runTry([prompt, `${prompt}\n\n${REPLY_AGAIN_NOTE}`]);
      if (attempt === null) continue;
      outcome = attempt;
      if (attempt.result.plan.files.length > 0) break;
    }
  }
  if (outcome === null) throw notAppliedError(remembered);
  const plan: FilePlan = outcome.result.plan;
  if (plan.files.length === 0 && (plan.deletions ?? []).length === 0) {
    throw new AppError({
      message: textRef("errors.ai.noChanges.message"),
      kind: "validation",
      title: textRef("errors.ai.titles.noChanges"),
      hint: textRef("errors.ai.noChanges.hint"),
    });
  }
  return { ...outcome.result, rawResponse: outcome.rawResponse, prompt: editPrompt };
}
