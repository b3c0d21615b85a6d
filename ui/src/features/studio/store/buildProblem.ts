// Reading a failed build's output into one problem the user can understand
// and the AI can act on: which file, which line, what went wrong, and a plain
// sentence for people who do not read compiler output. The sentences are
// fixed English, like the rest of the pipeline's log.

/** The summary of a failed build. */
export interface BuildProblem {
  /** The project path of the file at fault, when the output names one. */
  file?: string;
  line?: number;
  /** The first meaningful error line of the output, cleaned. */
  message: string;
  /** A sentence for the user. */
  plain: string;
}

/** The part of a `build_project` result that the summary reads. */
export interface BuildOutput {
  stdout?: string;
  stderr?: string;
  errorSummary?: string;
}

/** The build output sent to the AI is at most this many of its last characters. */
export const AI_OUTPUT_LIMIT = 4_000;

// Lines that say nothing about the problem: the package manager's and
// vite's progress chatter, and warnings.
const NOISE = /^(?:npm |npx |>|vite v|building for production|transforming|rendering chunks|computing gzip|error during build|warning|✘ build failed|✘$)/i;

const isNoise = (line: string) => NOISE.test(line);

const EXT = "(?:jsx|js|tsx|ts|mjs|cjs|css|html|json)";
// A source reference: word characters, dots, slashes (either way round, so
// that a Windows path is found whole) and hyphens, ending in a source
// extension. A drive letter's colon is allowed at the very start only.
const SOURCE = `(?:[A-Za-z]:)?[\\w./\\\\-]*\\.${EXT}\\b`;
const WITH_LINE = new RegExp(`(${SOURCE}):(\\d+)(?::(\\d+))?:?`);
const WITH_PARENS = new RegExp(`(${SOURCE})\\((\\d+),(\\d+)\\):`);
const LINE_REMARK = /\(Line:\s*(\d+),\s*Column:\s*(\d+)\)/i;
const BARE_SOURCE = new RegExp(SOURCE);

const ROOT_FILES = new Set([
  "index.html",
  "package.json",
  "vite.config.js",
  "vite.config.ts",
  "tailwind.config.js",
  "postcss.config.js",
  "eslint.config.js",
  "README.md",
]);

const isAbsolute = (name: string) => name.startsWith("/") || name.startsWith("\\") || /^[A-Za-z]:/.test(name);

/**
 * The project path for a file name found in build output. A relative name
 * stays; an absolute one is cut at its last `/src/` or `/public/` folder,
 * else to a known root file, else to its last two segments. A name written
 * with backslashes has no forward-slash folders to cut at, so only its last
 * segment is kept.
 */
export function projectFileName(name: string): string {
  if (!isAbsolute(name)) return name;
  if (name.includes("\\") && !name.includes("/")) return name.slice(name.lastIndexOf("\\") + 1);
  const path = name.replace(/\\/g, "/");
  const cut = Math.max(path.lastIndexOf("/src/"), path.lastIndexOf("/public/"));
  if (cut !== -1) return path.slice(cut + 1);
  const segments = path.split("/").filter((segment) => segment !== "");
  const last = segments.at(-1) ?? path;
  if (ROOT_FILES.has(last)) return last;
  return segments.slice(-2).join("/");
}

// An absolute folder in front of a source file name: "/home/u/site/" in
// "/home/u/site/src/App.jsx", or "C:\\site\\" on Windows.
const ABSOLUTE_PREFIX = new RegExp(`(?:[A-Za-z]:)?(?:[/\\\\][\\w.-]+)+[/\\\\](?=[\\w.-]+\\.${EXT}\\b)`, "g");

/** A build output line without paths, plugin tags, position remarks and stray punctuation. */
export function cleanLine(line: string): string {
  return line
    .replace(ABSOLUTE_PREFIX, (prefix) => {
      // Keep the project part of the path: cut at the last src/ or public/.
      const slashed = prefix.replace(/\\/g, "/");
      const cut = Math.max(slashed.lastIndexOf("/src/"), slashed.lastIndexOf("/public/"));
      return cut === -1 ? "" : slashed.slice(cut + 1);
    })
    .replace(/\[[^\]\n]*\]\s*/g, "")
    .replace(new RegExp(LINE_REMARK.source, "gi"), "")
    .replace(/\s+/g, " ")
    .replace(/^[\s:-]+/, "")
    .trim();
}

interface Plain {
  test: (message: string) => boolean;
  sentence: string;
}

const has = (...parts: string[]) => (message: string) => parts.some((part) => message.includes(part));
const MISSING_FILE = has("failed to resolve import", "could not resolve", "module not found", "cannot find module");

const PLAIN_SENTENCES: Plain[] = [
  { test: (m) => /unexpected end of\s*(?:file|input|comment|string)/.test(m), sentence: "a bracket, quote or comment is opened but never closed" },
  { test: has("unexpected token"), sentence: "there is a stray character, or a bracket is missing" },
  { test: (m) => /unterminated\s*(?:string|template|comment)/.test(m), sentence: "a quote or comment is never closed" },
  { test: MISSING_FILE, sentence: "it imports a file that is not there" },
  {
    test: has("does not provide an export", "not exported by", "is not exported"),
    sentence: "a component is imported under a name the file does not export",
  },
  {
    test: has("cannot find name", "is not defined", "is undefined", "reference error"),
    sentence: "something is used before it exists — usually a missing import or a typo",
  },
  { test: (m) => /expected ["'`]?\}/.test(m) || /expected .* but found/.test(m), sentence: "a bracket or quote is in the wrong place" },
  { test: has("duplicate identifier", "duplicate declaration", "already declared"), sentence: "the same thing is declared twice" },
  { test: has("cannot assign to", "read only", "is read-only"), sentence: "something tries to change a value that cannot change" },
  { test: (m) => /missing\s*(?:closing\s*)?(?:quote|bracket|paren)/.test(m), sentence: "a bracket or quote is missing" },
  { test: has("too many", "unexpected end"), sentence: "a bracket or quote is missing" },
  { test: has("out of memory", "heap"), sentence: "the site is too large to build" },
];

function plainSentence(message: string, file: string | undefined, line: number | undefined): string {
  const lower = message.toLowerCase();
  const row = PLAIN_SENTENCES.find(({ test }) => test(lower));
  if (row !== undefined) return `${row.sentence}${line === undefined ? "" : `, on line ${line}`}.`;
  if (file !== undefined) return `The build could not finish because of a problem in ${file}${line === undefined ? "" : ` on line ${line}`}.`;
  return "The build could not finish. Ask the AI to fix it and it will try.";
}

/** The text a summary reads: the core's error summary, else both output streams. */
export function buildOutputText(output: BuildOutput): string {
  if (typeof output.errorSummary === "string" && output.errorSummary.trim() !== "") return output.errorSummary.trim();
  return `${output.stdout ?? ""}\n${output.stderr ?? ""}`.trim();
}

const ERROR_WORDS = /error|failed|cannot|unexpected|missing|not found/i;

/** Summarises a failed build's output into one problem. */
export function summarizeBuild(output: BuildOutput): BuildProblem {
  // One pass: trimming also removes the carriage returns of CRLF output.
  const meaningful: string[] = [];
  for (const raw of buildOutputText(output).split("\n")) {
    const line = raw.trim();
    if (line !== "" && !isNoise(line)) meaningful.push(line);
  }

  let file: string | undefined;
  let lineNumber: number | undefined;
  let message: string | undefined;
  for (const text of meaningful) {
    const withLine = WITH_LINE.exec(text);
    const withParens = withLine === null ? WITH_PARENS.exec(text) : null;
    const remark = LINE_REMARK.exec(text);
    const bare = withLine === null && withParens === null ? BARE_SOURCE.exec(text) : null;
    const source = withLine?.[1] ?? withParens?.[1] ?? bare?.[0];
    if (source === undefined && remark === null) continue;
    const foundLine = Number(withLine?.[2] ?? withParens?.[2] ?? remark?.[1] ?? Number.NaN);
    if (file === undefined && source !== undefined) file = projectFileName(source);
    if (lineNumber === undefined && Number.isInteger(foundLine)) lineNumber = foundLine;
    if (message === undefined) {
      const after = withLine === null ? text : text.slice(withLine.index + withLine[0].length);
      const cleaned = cleanLine(after);
      if (cleaned !== "") message = cleaned;
    }
    if (file !== undefined && lineNumber !== undefined && message !== undefined) break;
  }
  if (message === undefined) {
    const fallback = meaningful.find((line) => ERROR_WORDS.test(line)) ?? meaningful[0];
    const cleaned = fallback === undefined ? "" : cleanLine(fallback);
    message = cleaned === "" ? "The build failed without saying why." : cleaned;
  }
  return {
    ...(file === undefined ? {} : { file }),
    ...(lineNumber === undefined ? {} : { line: lineNumber }),
    message,
    plain: plainSentence(message, file, lineNumber),
  };
}

/** The problem written for the user: "{file} (line {line}): {plain}" and its shorter forms. */
export function problemForUser(problem: BuildProblem): string {
  if (problem.file === undefined) return `the project: ${problem.plain}`;
  if (problem.line === undefined) return `${problem.file}: ${problem.plain}`;
  return `${problem.file} (line ${problem.line}): ${problem.plain}`;
}

/** True when the problem is an import of a file that does not exist. */
export function isMissingFileProblem(problem: BuildProblem): boolean {
  return MISSING_FILE(problem.message.toLowerCase());
}

/** The build output for the AI: the trimmed text, or its last 4,000 characters with a note of what was left out. */
export function buildOutputForAi(output: BuildOutput): string {
  const text = buildOutputText(output);
  if (text.length <= AI_OUTPUT_LIMIT) return text;
  return `… (${text.length - AI_OUTPUT_LIMIT} earlier characters omitted)\n${text.slice(-AI_OUTPUT_LIMIT)}`;
}
