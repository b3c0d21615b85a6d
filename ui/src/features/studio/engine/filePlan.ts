// Reading AI replies into file plans. Replies are meant to be one JSON object
// with a `files` array, but they arrive in code fences, after prose, in
// relaxed JSON, cut off in the middle, or as Markdown with one fenced block
// per file. Every reading path ends in the same accepting rules, so a path
// reaches the plan only after it has passed the project path rules.

import { textRef } from "../../../i18n/text";
import { AppError, type AppErrorInit } from "../../../core/errors";
import { JsonReadError, readTolerantJson } from "./jsonReader";
import { CODE_EXTENSIONS, UnsafePathError, extensionOf, isWritableProjectPath, normaliseProjectPath } from "./paths";

export const MAX_ENTRIES = 200;
export const MAX_TOTAL_CHARS = 3_500_000;

export interface PlanFile {
  path: string;
  content: string;
}

export interface FilePlan {
  files: PlanFile[];
  deletions?: string[];
  summary?: string;
}

export interface ParseResult {
  plan: FilePlan;
  rejectedPaths: string[];
  warnings: string[];
}

/** Which of the reading failures an error is, independent of the interface language. */
export type FilePlanErrorCode =
  | "EMPTY_REPLY"
  | "TRUNCATED"
  | "NOT_JSON"
  | "NO_PROJECT"
  | "NO_FILES_ARRAY"
  | "TOO_MANY_FILES"
  | "NO_USABLE_FILES"
  | "TOO_LARGE";

/** A failure to read a reply into a file plan. */
export class FilePlanError extends AppError {
  override name = "FilePlanError";
  readonly code: FilePlanErrorCode;

  constructor(code: FilePlanErrorCode, init: AppErrorInit) {
    super(init);
    this.code = code;
  }
}

export function isFilePlanError(value: unknown, code?: FilePlanErrorCode): value is FilePlanError {
  return value instanceof FilePlanError && (code === undefined || value.code === code);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// ---------------------------------------------------------------------------
// Candidate texts

const FENCED_BLOCK = /```(?:json5|jsonc|json|javascript|js)?\s*([\s\S]*?)```/gi;

const longestFirst = (texts: string[]) => texts.sort((a, b) => b.length - a.length);

/** The contents of all fenced blocks, trimmed, non-blank, longest first. */
function fencedCandidates(text: string): string[] {
  const found: string[] = [];
  for (const match of text.matchAll(FENCED_BLOCK)) {
    const inside = (match[1] ?? "").trim();
    if (inside !== "") found.push(inside);
  }
  return longestFirst(found);
}

/**
 * The index just after the double-quoted string that opens at `open`
 * (backslash escapes skipped), or -1 when it never closes. Found with
 * indexOf, because most of a reply's characters are file contents inside
 * strings.
 */
function afterString(text: string, open: number): number {
  for (let at = open + 1; ; ) {
    const found = text.indexOf('"', at);
    if (found === -1) return -1;
    let backslashes = 0;
    for (let i = found - 1; i > open && text.charCodeAt(i) === 92; i -= 1) backslashes += 1;
    if (backslashes % 2 === 0) return found + 1;
    at = found + 1;
  }
}

// Quotes and brackets: the characters the structure scans stop at.
const STRUCTURE = /["{}[\]]/g;

/** The end (exclusive) of the balanced object that opens at `open`, or -1 when it never closes. */
function balancedEnd(text: string, open: number): number {
  let depth = 0;
  const scan = new RegExp(STRUCTURE.source, "g");
  scan.lastIndex = open;
  for (let match = scan.exec(text); match !== null; match = scan.exec(text)) {
    const ch = match[0];
    if (ch === '"') {
      const end = afterString(text, match.index);
      if (end === -1) return -1;
      scan.lastIndex = end;
    } else if (ch === "{" || ch === "[") depth += 1;
    else {
      depth -= 1;
      if (depth === 0) return match.index + 1;
    }
  }
  return -1;
}

/** Every top-level balanced object of the text, longest first. */
function balancedCandidates(text: string): string[] {
  const found: string[] = [];
  let from = 0;
  for (;;) {
    const open = text.indexOf("{", from);
    if (open === -1) break;
    const end = balancedEnd(text, open);
    if (end === -1) break;
    found.push(text.slice(open, end));
    from = end;
  }
  return longestFirst(found);
}

function* candidateTexts(trimmed: string): Generator<string> {
  yield* fencedCandidates(trimmed);
  yield trimmed;
  // Computed only when the cheaper candidates failed.
  yield* balancedCandidates(trimmed);
}

const firstNonBlank = (text: string) => /\S/.exec(text)?.[0];

/** True when a candidate that failed to read looks cut off rather than malformed. */
function looksUnfinished(candidate: string): boolean {
  const text = candidate.trimEnd();
  if (text === "" || text.endsWith("}")) return false;
  let opens = 0;
  let closes = 0;
  const scan = new RegExp(STRUCTURE.source, "g");
  for (let match = scan.exec(text); match !== null; match = scan.exec(text)) {
    const ch = match[0];
    if (ch === '"') {
      const end = afterString(text, match.index);
      // The text ends inside a string.
      if (end === -1) return true;
      scan.lastIndex = end;
    } else if (ch === "{" || ch === "[") opens += 1;
    else closes += 1;
  }
  return opens > closes;
}

function readerFailure(error: JsonReadError, candidate: string): FilePlanError {
  if (error.ended && looksUnfinished(candidate)) {
    return new FilePlanError("TRUNCATED", {
      message: textRef("errors.ai.parser.truncated"),
      kind: "parse",
      title: textRef("errors.ai.titles.incompleteResponse"),
      hint: textRef("errors.ai.parser.truncatedHint"),
      details: error.message,
      retryable: false,
      cause: error,
    });
  }
  return new FilePlanError("NOT_JSON", {
    message: textRef("errors.ai.parser.notJson"),
    kind: "parse",
    title: textRef("errors.ai.titles.unreadableResponse"),
    hint: error.reason.startsWith("unexpected value")
      ? textRef("errors.ai.parser.proseHint")
      : textRef("errors.ai.parser.formatHint"),
    details: error.message,
    retryable: false,
    cause: error,
  });
}

/** The JSON value of a reply, read from the best of its candidate texts. */
export function readReplyValue(reply: string): unknown {
  const trimmed = reply.trim();
  if (trimmed === "") {
    throw new FilePlanError("EMPTY_REPLY", { message: textRef("errors.ai.parser.emptyReply"), kind: "parse" });
  }
  let first: string | undefined;
  // The failure of the first candidate, kept so that it is not read twice.
  let firstFailure: JsonReadError | undefined;
  for (const candidate of candidateTexts(trimmed)) {
    const isFirst = first === undefined;
    first ??= candidate;
    const lead = firstNonBlank(candidate);
    if (lead !== "{" && lead !== "[") continue;
    try {
      return readTolerantJson(candidate).value;
    } catch (error) {
      if (!(error instanceof JsonReadError)) throw error;
      if (isFirst) firstFailure = error;
    }
  }
  const fallback = first ?? trimmed;
  if (firstFailure !== undefined) throw readerFailure(firstFailure, fallback);
  try {
    return readTolerantJson(fallback).value;
  } catch (error) {
    if (error instanceof JsonReadError) throw readerFailure(error, fallback);
    throw error;
  }
}

// ---------------------------------------------------------------------------
// File entries

const PATH_MEMBERS = ["path", "file", "filename", "fileName", "name"] as const;
const CONTENT_MEMBERS = ["content", "code", "source", "text", "body"] as const;
const FILES_MEMBERS = ["files", "projectFiles", "changes", "edits", "updatedFiles", "modifiedFiles", "output", "outputs"] as const;

function firstPresent(value: Record<string, unknown>, names: readonly string[]): unknown {
  for (const name of names) {
    if (Object.prototype.hasOwnProperty.call(value, name) && value[name] !== undefined) return value[name];
  }
  return undefined;
}

/** The `{path, content}` of an entry, or null when it is not one. */
function entryOf(value: unknown): PlanFile | null {
  if (!isRecord(value)) return null;
  const path = firstPresent(value, PATH_MEMBERS);
  const content = firstPresent(value, CONTENT_MEMBERS);
  if (typeof path !== "string" || path.trim() === "" || typeof content !== "string") return null;
  return { path: path.trim(), content };
}

/** The raw entries of a reply object, or null when it has none. */
function entriesOf(value: Record<string, unknown>): unknown[] | null {
  for (const name of FILES_MEMBERS) {
    const member = value[name];
    if (Array.isArray(member)) return member;
    if (isRecord(member)) return Object.entries(member).map(([path, content]) => ({ path, content }));
  }
  if (typeof value.path === "string" && typeof value.content === "string") return [value];
  return null;
}

export interface Accumulator {
  files: PlanFile[];
  rejectedPaths: string[];
  warnings: string[];
  totalBytes: number;
  /** Normalised paths already accepted. */
  taken: Set<string>;
}

export function newAccumulator(): Accumulator {
  return { files: [], rejectedPaths: [], warnings: [], totalBytes: 0, taken: new Set() };
}

const MARKDOWN_LINK = /\[([^\]\n]+)\]\(([^)\s]+)\)/g;
const LINK_TARGET = /^(?:https?:\/\/|mailto:|tel:)/;

/** Replaces Markdown links whose text is their own target by the bare target. */
function unwrapSelfLinks(content: string): string {
  if (!content.includes("](")) return content;
  return content.replace(MARKDOWN_LINK, (whole, label: string, target: string) =>
    label === target && LINK_TARGET.test(target) ? target : whole,
  );
}

function tooLargeError(): FilePlanError {
  return new FilePlanError("TOO_LARGE", {
    message: textRef("errors.project.tooLarge.message"),
    kind: "validation",
    title: textRef("errors.project.titles.projectTooLarge"),
    hint: textRef("errors.project.tooLarge.hint"),
  });
}

/** Runs the accepting rules over raw entries, adding what passes to the accumulator. */
export function acceptEntries(entries: readonly unknown[], acc: Accumulator): void {
  for (const raw of entries) {
    const entry = entryOf(raw);
    if (entry === null) {
      acc.warnings.push("Skipped an entry that was not a { path, content } pair.");
      continue;
    }
    let path: string;
    try {
      path = normaliseProjectPath(entry.path);
    } catch (error) {
      if (error instanceof UnsafePathError) {
        acc.rejectedPaths.push(entry.path);
        continue;
      }
      throw error;
    }
    if (!isWritableProjectPath(path)) {
      acc.rejectedPaths.push(path);
      continue;
    }
    if (acc.taken.has(path)) {
      acc.warnings.push(`Duplicate entry for ${path}; kept the first one.`);
      continue;
    }
    if (CODE_EXTENSIONS.has(extensionOf(path)) && !codeBalances(entry.content)) {
      acc.warnings.push(`${path} arrived cut off and was requested again.`);
      continue;
    }
    acc.totalBytes += entry.content.length;
    if (acc.totalBytes > MAX_TOTAL_CHARS) throw tooLargeError();
    acc.taken.add(path);
    acc.files.push({ path, content: unwrapSelfLinks(entry.content) });
  }
}

// ---------------------------------------------------------------------------
// Balance check of code

// Character classes for the balance check, by character code: the
// characters after which a quote opens a string, and the ones that matter to
// the scan. A table lookup per character keeps a 3.5 MB reply fast.
const OPENS_STRING_AFTER = new Uint8Array(128);
for (const ch of "=([{,:;>|&!?+-*%^~\n\r\"'`") OPENS_STRING_AFTER[ch.charCodeAt(0)] = 1;
const SLASH = 1;
const QUOTE = 2;
const OPENER = 3;
const CLOSER = 4;
const CLASS = new Uint8Array(128);
CLASS[47] = SLASH;
for (const ch of "\"'`") CLASS[ch.charCodeAt(0)] = QUOTE;
for (const ch of "([{") CLASS[ch.charCodeAt(0)] = OPENER;
for (const ch of ")]}") CLASS[ch.charCodeAt(0)] = CLOSER;
const CLOSER_OF: Readonly<Record<number, number>> = { 40: 41, 91: 93, 123: 125 };

/** True when the quote at `index` opens a string: the nearest earlier character that is not a blank or tab allows one. */
function opensString(content: string, index: number): boolean {
  let i = index - 1;
  while (i >= 0 && (content.charCodeAt(i) === 32 || content.charCodeAt(i) === 9)) i -= 1;
  if (i < 0) return true;
  const code = content.charCodeAt(i);
  return code < 128 && OPENS_STRING_AFTER[code] === 1;
}

/** The index of the unescaped quote (by code) that closes a string starting at `from`, or -1. */
function closingQuote(content: string, from: number, quote: number): number {
  for (let i = from; i < content.length; i += 1) {
    const code = content.charCodeAt(i);
    if (code === 92) i += 1;
    else if (code === quote) return i;
  }
  return -1;
}

/**
 * True when a code file's brackets, strings and block comments all close. A
 * file that was cut off mid-way fails this; an apostrophe in page text does
 * not, because a quote opens a string only where an expression could start.
 */
export function codeBalances(content: string): boolean {
  if (content === "") return false;
  const stack: number[] = [];
  const length = content.length;
  for (let i = 0; i < length; i += 1) {
    const code = content.charCodeAt(i);
    const kind = code < 128 ? CLASS[code] : 0;
    if (kind === 0) continue;
    if (kind === SLASH) {
      const next = content.charCodeAt(i + 1);
      if (next === 47) {
        const newline = content.indexOf("\n", i + 2);
        if (newline === -1) break;
        i = newline - 1;
      } else if (next === 42) {
        const close = content.indexOf("*/", i + 2);
        if (close === -1) return false;
        i = close + 1;
      }
    } else if (kind === QUOTE) {
      if (!opensString(content, i)) continue;
      const close = closingQuote(content, i + 1, code);
      if (close === -1) return false;
      i = close;
    } else if (kind === OPENER) {
      stack.push(CLOSER_OF[code] as number);
    } else if (stack[stack.length - 1] === code) {
      stack.pop();
    }
  }
  return stack.length === 0;
}

// ---------------------------------------------------------------------------
// Fenced fallback

const FENCE_LINE = /^\s*(`{3,}|~{3,})\s*([\w.+#-]*)\s*$/;
const PATH_PART = "[`*]*([^\\s`*:]+\\.[A-Za-z0-9]+)[`*:]*\\s*";
const HEADING_NAME = new RegExp(`^\\s*#{1,6}\\s+(?:FILE:\\s*)?${PATH_PART}$`);
const FILE_LINE_NAME = new RegExp(`^\\s*(?:FILE|File|file):\\s*${PATH_PART}$`);

/** The `{path, content}` blocks of a Markdown reply with one named fenced block per file. */
export function fencedBlocks(reply: string): PlanFile[] {
  const blocks: PlanFile[] = [];
  let name: string | null = null;
  let open: { fence: string; path: string | null; lines: string[] } | null = null;
  for (const line of reply.split(/\r?\n/)) {
    const fence = FENCE_LINE.exec(line);
    if (open !== null) {
      const closing =
        fence !== null &&
        (fence[2] ?? "") === "" &&
        (fence[1] as string)[0] === open.fence[0] &&
        (fence[1] as string).length >= open.fence.length;
      if (!closing) {
        open.lines.push(line);
        continue;
      }
      const content = open.lines.join("\n").trimEnd();
      if (open.path !== null && content !== "") blocks.push({ path: open.path, content });
      open = null;
      continue;
    }
    if (fence !== null) {
      open = { fence: fence[1] as string, path: name, lines: [] };
      name = null;
      continue;
    }
    const named = HEADING_NAME.exec(line) ?? FILE_LINE_NAME.exec(line);
    name = named === null ? null : (named[1] as string);
  }
  // A block without its closing fence was cut off and is not collected.
  return blocks;
}

// ---------------------------------------------------------------------------
// parseFilePlan

function deletionsOf(value: Record<string, unknown>): string[] {
  const list = [value.deletions, value.delete, value.remove].find(Array.isArray) as unknown[] | undefined;
  if (list === undefined) return [];
  const kept: string[] = [];
  for (const item of list) {
    const path = typeof item === "string" ? item : isRecord(item) && typeof item.path === "string" ? item.path : null;
    if (path !== null && isWritableProjectPath(path)) kept.push(path);
  }
  return kept;
}

function resultOf(acc: Accumulator, extra: Omit<FilePlan, "files"> = {}): ParseResult {
  return {
    plan: { files: acc.files, ...extra },
    rejectedPaths: acc.rejectedPaths,
    warnings: acc.warnings,
  };
}

function noUsableFilesError(acc: Accumulator): FilePlanError {
  const details = [
    ...(acc.rejectedPaths.length > 0 ? [["Rejected:", ...acc.rejectedPaths].join("\n")] : []),
    ...(acc.warnings.length > 0 ? [["Skipped:", ...acc.warnings].join("\n")] : []),
  ].join("\n\n");
  const hint =
    acc.rejectedPaths.length > 0
      ? textRef("errors.ai.parser.noUsableFiles.rejectedPaths", { paths: acc.rejectedPaths.slice(0, 5).join(", ") })
      : acc.warnings[0];
  return new FilePlanError("NO_USABLE_FILES", {
    message:
      acc.rejectedPaths.length > 0
        ? textRef("errors.ai.parser.noUsableFiles.allRejected")
        : textRef("errors.ai.parser.noUsableFiles.noneUsable"),
    kind: "parse",
    title: textRef("errors.ai.titles.noUsableFiles"),
    retryable: true,
    ...(hint === undefined ? {} : { hint }),
    ...(details === "" ? {} : { details }),
  });
}

/** Reads a reply into a file plan; raises an AppError (a FilePlanError) when it holds none. */
export function parseFilePlan(reply: string): ParseResult {
  let value: unknown;
  try {
    value = readReplyValue(reply);
  } catch (error) {
    const acc = newAccumulator();
    acceptEntries(fencedBlocks(reply), acc);
    if (acc.files.length > 0) {
      acc.warnings.push("Read the file list from fenced blocks instead of JSON.");
      return resultOf(acc);
    }
    throw error;
  }
  if (!isRecord(value)) {
    throw new FilePlanError("NO_PROJECT", {
      message: textRef("errors.ai.parser.noProject.message"),
      kind: "parse",
      title: textRef("errors.ai.titles.unexpectedResponse"),
      hint: textRef("errors.ai.parser.noProject.hint"),
    });
  }
  const entries = entriesOf(value);
  if (entries === null) {
    const keys = Object.keys(value);
    throw new FilePlanError("NO_FILES_ARRAY", {
      message: textRef("errors.ai.parser.noFilesArray.message"),
      kind: "parse",
      title: textRef("errors.project.titles.incompleteProject"),
      hint:
        keys.length > 0
          ? textRef("errors.ai.parser.noFilesArray.keysFound", { keys: keys.slice(0, 8).join(", ") })
          : textRef("errors.ai.parser.noFilesArray.formatNotFollowed"),
    });
  }
  if (entries.length > MAX_ENTRIES) {
    throw new FilePlanError("TOO_MANY_FILES", {
      message: textRef("errors.ai.parser.tooManyFiles.message", { count: entries.length, limit: MAX_ENTRIES }),
      kind: "parse",
      title: textRef("errors.ai.titles.responseTooLarge"),
      hint: textRef("errors.ai.parser.tooManyFiles.hint"),
    });
  }
  const acc = newAccumulator();
  acceptEntries(entries, acc);
  const deletions = deletionsOf(value);
  // A reply that only removes files is a complete answer to an edit, so it
  // fails only when it neither writes nor deletes anything.
  if (acc.files.length === 0 && deletions.length === 0) throw noUsableFilesError(acc);
  const summary = typeof value.summary === "string" && value.summary.trim() !== "" ? value.summary : undefined;
  return resultOf(acc, {
    ...(deletions.length > 0 ? { deletions } : {}),
    ...(summary === undefined ? {} : { summary }),
  });
}

// ---------------------------------------------------------------------------
// salvageFilePlan

const PATH_KEY = /(?<![\w$])(["'`]?)path\1\s*:\s*(["'`])/g;
const CONTENT_KEY = /[\s,]*(["'`]?)content\1\s*:\s*(["'`])/y;
const SALVAGE_ESCAPES: Readonly<Record<string, string>> = {
  n: "\n",
  t: "\t",
  r: "\r",
  '"': '"',
  "'": "'",
  "`": "`",
  "\\": "\\",
  "/": "/",
};

/** The string that opens at `open` (a quote) and the position after it, or null when it never closes. */
function readSalvagedString(text: string, open: number): { value: string; end: number } | null {
  const quote = text[open] as string;
  // Pieces are joined once at the end: a string grown piece by piece would
  // be flattened later, at a cost that dominates a multi-megabyte reply.
  const parts: string[] = [];
  let runStart = open + 1;
  let nextQuote = -2;
  let nextEscape = -2;
  for (;;) {
    if (nextQuote !== -1 && nextQuote < runStart) nextQuote = text.indexOf(quote, runStart);
    if (nextEscape !== -1 && nextEscape < runStart) nextEscape = text.indexOf("\\", runStart);
    if (nextEscape !== -1 && (nextQuote === -1 || nextEscape < nextQuote)) {
      const next = text[nextEscape + 1];
      if (next === undefined) return null;
      parts.push(text.slice(runStart, nextEscape), SALVAGE_ESCAPES[next] ?? `\\${next}`);
      runStart = nextEscape + 2;
      continue;
    }
    if (nextQuote === -1) return null;
    parts.push(text.slice(runStart, nextQuote));
    return { value: parts.join(""), end: nextQuote + 1 };
  }
}

/** The complete `path`/`content` pairs that a cut-off reply still holds. */
function salvagedPairs(text: string): PlanFile[] {
  const pairs: PlanFile[] = [];
  PATH_KEY.lastIndex = 0;
  for (;;) {
    const match = PATH_KEY.exec(text);
    if (match === null) break;
    const path = readSalvagedString(text, match.index + match[0].length - 1);
    if (path === null) break;
    CONTENT_KEY.lastIndex = path.end;
    const key = CONTENT_KEY.exec(text);
    if (key === null) {
      PATH_KEY.lastIndex = path.end;
      continue;
    }
    const content = readSalvagedString(text, path.end + key[0].length - 1);
    if (content === null) break;
    pairs.push({ path: path.value, content: content.value });
    PATH_KEY.lastIndex = content.end;
  }
  return pairs;
}

/**
 * Whatever complete files a reply still holds. It never fails for a bad
 * reply (the result may hold no file), only for one that is too large.
 */
export function salvageFilePlan(reply: string): ParseResult {
  try {
    return parseFilePlan(reply);
  } catch (error) {
    if (!(error instanceof AppError) || error.kind !== "parse") throw error;
  }
  const acc = newAccumulator();
  acceptEntries(salvagedPairs(reply), acc);
  if (acc.files.length === 0) acceptEntries(fencedBlocks(reply), acc);
  acc.warnings.push(`Recovered ${acc.files.length} complete file(s) from a response that was cut off.`);
  return resultOf(acc);
}

// ---------------------------------------------------------------------------
// Missing imports and the completeness check

const SCRIPT_FILE = /\.[cm]?[jt]sx?$/i;
const BLOCK_COMMENT = /\/\*[\s\S]*?\*\//g;
const LINE_COMMENT = /(^|[^:])\/\/[^\n]*/g;
const IMPORT_PATTERNS = [
  /\b(?:import|export)\b[^;'"`]*?\bfrom\s*(["'])([^"'\n]+)\1/g,
  /\bimport\s*(["'])([^"'\n]+)\1/g,
  /\bimport\s*\(\s*(["'`])([^"'`\n]+)\1\s*\)/g,
];
const RESOLVE_SUFFIXES = [
  "",
  ".jsx",
  ".tsx",
  ".js",
  ".ts",
  ".mjs",
  ".cjs",
  ".css",
  ".json",
  "/index.jsx",
  "/index.tsx",
  "/index.js",
  "/index.ts",
];

function importSpecifiers(code: string): string[] {
  const stripped = code.replace(BLOCK_COMMENT, "").replace(LINE_COMMENT, "$1");
  const found: string[] = [];
  for (const pattern of IMPORT_PATTERNS) {
    for (const match of stripped.matchAll(pattern)) found.push(match[2] as string);
  }
  return found;
}

function resolveSpecifier(importer: string, specifier: string): string {
  const segments = specifier.startsWith("/") ? [] : importer.split("/").slice(0, -1);
  for (const segment of specifier.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  return segments.join("/");
}

/** The sorted project paths that relative imports point to and that no file provides. */
export function findMissingImports(files: readonly PlanFile[]): string[] {
  const present = new Set(files.map((file) => file.path));
  const missing = new Set<string>();
  for (const file of files) {
    if (!SCRIPT_FILE.test(file.path)) continue;
    for (const specifier of importSpecifiers(file.content)) {
      if (!/^(?:\.\/|\.\.\/|\/)/.test(specifier)) continue;
      const target = resolveSpecifier(file.path, specifier);
      if (target === "" || RESOLVE_SUFFIXES.some((suffix) => present.has(target + suffix))) continue;
      missing.add(target);
    }
  }
  return [...missing].sort();
}

/** "missing a, missing b" */
export function missingList(paths: readonly string[]): string {
  return paths.map((path) => `missing ${path}`).join(", ");
}

/** Raises an AppError when the project lacks its scaffolding or imports a file it does not contain. */
export function checkGeneratedProject(plan: Pick<FilePlan, "files">): void {
  const lower = plan.files.map((file) => file.path.toLowerCase());
  const absent: string[] = [];
  if (!lower.includes("index.html")) absent.push("index.html");
  if (!lower.some((path) => path.startsWith("src/") && (path.endsWith("main.jsx") || path.endsWith("main.tsx")))) {
    absent.push("src/main.jsx");
  }
  if (absent.length > 0) {
    throw new AppError({
      message: textRef("errors.ai.incomplete.missing", { files: absent.join(", ") }),
      kind: "validation",
      title: textRef("errors.ai.titles.incompleteProject"),
      hint: textRef("errors.ai.incomplete.scaffoldingHint"),
      retryable: true,
    });
  }
  const missing = findMissingImports(plan.files).filter((path) => path.startsWith("src/"));
  if (missing.length > 0) {
    throw new AppError({
      message: textRef("errors.ai.incomplete.missing", { files: missing.join(", ") }),
      kind: "validation",
      title: textRef("errors.ai.titles.incompleteProject"),
      hint: textRef("errors.ai.incomplete.importsHint"),
      retryable: true,
    });
  }
}
