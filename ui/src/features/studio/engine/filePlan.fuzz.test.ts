// Property tests: random, mangled and truncated replies never make the
// reader or the plan parser throw anything but their own failures, and no
// path that reaches a plan can leave the project or name a device or a
// protected folder. The generator is seeded, so a failure is reproducible
// from the seed printed in its name.

import { describe, expect, it } from "vitest";
import { jsonReply, markdownReply, relaxedReply } from "../../../../../tests/fakes/ai-service/server.mjs";
import { AppError } from "../../../core/errors";
import { FilePlanError, parseFilePlan, salvageFilePlan, type ParseResult } from "./filePlan";
import { JsonReadError, readTolerantJson } from "./jsonReader";
import { normaliseProjectPath } from "./paths";

/** mulberry32: a small seeded generator of numbers in [0, 1). */
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)] as T;
  return { next, int, pick };
}
type Random = ReturnType<typeof generator>;

const TOKENS = [
  "{", "}", "[", "]", '"', "'", "`", ":", ",", "\\", "\\n", "\\u00", "/", "//", "/*", "*/", " ", "\n", "\t", "\u00a0",
  "files", "path", "content", "code", "name", "true", "None", "NaN", "-", "1", "2.5e3", "x", "```", "```json", "### ",
  "FILE: ", "..", "~", "C:", "con", "node_modules", ".git", "src/", "App.jsx", "<", ">", "|", "?", "*", "\0", "é", "🙂",
];

function randomText(random: Random, maxTokens: number): string {
  let text = "";
  const count = random.int(maxTokens);
  for (let i = 0; i < count; i += 1) text += random.pick(TOKENS);
  return text;
}

const SEGMENTS = [
  "src", "components", "..", ".", "", " ", "~", "/", "\\", "C:", "c:", "con", "NUL", "Com1", "lpt9", "aux.js", "node_modules",
  ".git", ".SSH", "etc", "Home", "program files", "System32", "App.jsx", "Hero.JSX", "index.html", "README.md", "x".repeat(130),
  "a<b.js", "q?.css", "pipe|.ts", "dot.", ".env", "logo.png", "%2e%2e", "\0", "…",
];

function randomPath(random: Random): string {
  const parts = Array.from({ length: 1 + random.int(5) }, () => random.pick(SEGMENTS));
  const separator = random.pick(["/", "\\", "//"]);
  return (random.next() < 0.1 ? random.pick(["/", "\\", "~/", "C:\\", "./", "../"]) : "") + parts.join(separator);
}

const DEVICES = /^(?:con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const PROTECTED =
  /^(?:node_modules|\.git|\.ssh|\.aws|\.cargo|\.gnupg|etc|var|usr|bin|sbin|boot|dev|proc|sys|root|home|windows|program files|system32)$/i;

/** Every path that reached the plan stays inside the project and names nothing it must not. */
function expectSafe(result: ParseResult) {
  for (const path of [...result.plan.files.map((file) => file.path), ...(result.plan.deletions ?? [])]) {
    const normalised = normaliseProjectPath(path);
    expect(normalised.startsWith("/") || /^[A-Za-z]:/.test(normalised) || normalised.startsWith("~")).toBe(false);
    for (const segment of normalised.split("/")) {
      expect(segment === "" || segment === "." || segment === "..").toBe(false);
      expect(DEVICES.test(segment), `device name in ${path}`).toBe(false);
      expect(PROTECTED.test(segment), `protected folder in ${path}`).toBe(false);
      expect(/[<>:"|?*\0]/.test(segment), `illegal character in ${path}`).toBe(false);
    }
  }
  for (const file of result.plan.files) expect(normaliseProjectPath(file.path)).toBe(file.path);
}

/** Runs a reading function, allowing only the failures it is specified to raise. */
function readOrFail<T>(read: () => T, allowed: (error: unknown) => boolean): T | null {
  try {
    return read();
  } catch (error) {
    if (!allowed(error)) throw error;
    return null;
  }
}

const planFailure = (error: unknown) =>
  error instanceof FilePlanError && (error.kind === "parse" || error.code === "TOO_LARGE") && error instanceof AppError;

const SEEDS = [1, 2, 3, 4, 5, 6, 7, 8];

describe.each(SEEDS)("seed %i", (seed) => {
  it("random token soup: the reader fails only with JsonReadError, the parser only with its own failures", () => {
    const random = generator(seed);
    for (let i = 0; i < 400; i += 1) {
      const text = randomText(random, 60);
      readOrFail(() => readTolerantJson(text), (error) => error instanceof JsonReadError);
      const parsed = readOrFail(() => parseFilePlan(text), planFailure);
      if (parsed !== null) expectSafe(parsed);
      expectSafe(salvageFilePlan(text));
    }
  });

  it("replies naming adversarial paths, in every shape and cut at random points, never let an unsafe path through", () => {
    const random = generator(seed * 7919);
    for (let i = 0; i < 60; i += 1) {
      const files: Record<string, string> = {};
      for (let n = 1 + random.int(6); n > 0; n -= 1) files[randomPath(random)] = random.pick(["a {}", "export default 1;\n", "", "x"]);
      const deletions = Array.from({ length: random.int(3) }, () => randomPath(random));
      const replies = [jsonReply(files, { deletions }), relaxedReply(files), markdownReply(files)];
      for (const reply of replies) {
        for (const text of [reply, reply.slice(0, random.int(reply.length + 1)), reply.slice(random.int(reply.length))]) {
          const parsed = readOrFail(() => parseFilePlan(text), planFailure);
          if (parsed !== null) expectSafe(parsed);
          expectSafe(salvageFilePlan(text));
        }
      }
    }
  });
});

describe("truncation", () => {
  it("every prefix of a well-formed reply reads or fails as specified, and salvage keeps only whole files", () => {
    const files = {
      "index.html": "<!doctype html>\n<div id=\"root\"></div>",
      "src/App.jsx": 'export default function App() {\n  return <p className="a">It\'s "ok"</p>;\n}\n',
      "src/index.css": "@tailwind base;\n:root { --a: 1; }\n",
    };
    const reply = jsonReply(files);
    for (let end = 0; end <= reply.length; end += 1) {
      const text = reply.slice(0, end);
      const parsed = readOrFail(() => parseFilePlan(text), planFailure);
      if (parsed !== null) expectSafe(parsed);
      const salvaged = salvageFilePlan(text);
      for (const file of salvaged.plan.files) {
        // A salvaged file is one of the originals, whole: never a cut-off half.
        expect(files[file.path as keyof typeof files]).toBe(file.content);
      }
    }
  });
});
