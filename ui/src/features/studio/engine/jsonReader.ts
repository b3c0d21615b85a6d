// A tolerant JSON reader for AI replies. Models write relaxed JSON: single
// quotes, bare keys, comments, trailing or missing commas, raw line breaks in
// strings and words such as None or undefined. This reader accepts all of
// that and reads one value from the start of a text, ignoring what follows.
//
// It is iterative rather than recursive, so a reply of a million opening
// brackets fails with a reader error instead of overflowing the call stack.

/** Reasons that mean the text ended before the value did. */
export const ENDED_REASONS = [
  "the reply ended where a value was expected",
  "an object was never closed",
  "an array was never closed",
  "an escape sequence was cut off",
  "a string was never closed",
] as const;

export class JsonReadError extends Error {
  override name = "JsonReadError";
  readonly position: number;
  readonly reason: string;
  /** True when the failure means that the text ended too early. */
  readonly ended: boolean;

  constructor(reason: string, position: number, ended: boolean) {
    super(`${reason} (at character ${position})`);
    this.reason = reason;
    this.position = position;
    this.ended = ended;
  }
}

export interface JsonReadResult {
  value: unknown;
  /** The position just after the value. */
  end: number;
}

const WHITESPACE = new Set([" ", "\t", "\n", "\r", "\f", "\v", "\u00a0", "\ufeff"]);
const WORDS: Readonly<Record<string, boolean | null>> = {
  true: true,
  false: false,
  null: null,
  none: null,
  undefined: null,
  nan: null,
  infinity: null,
};
const IDENTIFIER_START = /[\p{L}_$]/u;
const IDENTIFIER_PART = /[\p{L}\p{N}_$]/u;
const NUMBER = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const HEX4 = /^[0-9a-fA-F]{4}$/;
const SIMPLE_ESCAPES: Readonly<Record<string, string>> = { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f" };

function describeCharacter(text: string, position: number): string {
  return position >= text.length ? "end of reply" : JSON.stringify(text[position]);
}

interface Container {
  kind: "object" | "array";
  value: Record<string, unknown> | unknown[];
  /** The key waiting for its value, in an object. */
  key: string | null;
}

function setMember(target: Record<string, unknown>, key: string, value: unknown): void {
  // A key named __proto__ would otherwise replace the object's prototype.
  if (key === "__proto__") Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

/** Reads one value from `text` at `start`; raises JsonReadError. */
export function readTolerantJson(text: string, start = 0): JsonReadResult {
  let pos = start;
  const length = text.length;
  const fail = (reason: string, at = pos): never => {
    throw new JsonReadError(reason, at, (ENDED_REASONS as readonly string[]).includes(reason));
  };

  const skipBlank = () => {
    for (;;) {
      const ch = text[pos];
      if (ch === undefined) return;
      if (WHITESPACE.has(ch)) pos += 1;
      else if (ch === "/" && text[pos + 1] === "/") {
        const newline = text.indexOf("\n", pos + 2);
        pos = newline === -1 ? length : newline + 1;
      } else if (ch === "/" && text[pos + 1] === "*") {
        const close = text.indexOf("*/", pos + 2);
        pos = close === -1 ? length : close + 2;
      } else return;
    }
  };
  const skipBlankAndCommas = () => {
    for (;;) {
      skipBlank();
      if (text[pos] === ",") pos += 1;
      else return;
    }
  };

  // The end (exclusive) of a double-quoted string that starts at `open`
  // (backslash escapes skipped), or -1 when it never closes.
  const closingDoubleQuote = (open: number): number => {
    for (let at = open + 1; ; ) {
      const found = text.indexOf('"', at);
      if (found === -1) return -1;
      let backslashes = 0;
      for (let i = found - 1; i > open && text.charCodeAt(i) === 92; i -= 1) backslashes += 1;
      if (backslashes % 2 === 0) return found + 1;
      at = found + 1;
    }
  };

  const readString = (): string => {
    const quote = text[pos] as string;
    if (quote === '"') {
      // Fast path: where the engine's JSON reader accepts a string, its
      // escapes mean exactly what ours do, and it builds a flat string at
      // once (pieces joined one by one would be flattened later, at a cost
      // that dominates a multi-megabyte reply).
      const end = closingDoubleQuote(pos);
      if (end !== -1) {
        try {
          const value = JSON.parse(text.slice(pos, end)) as string;
          pos = end;
          return value;
        } catch {
          // Raw line breaks or relaxed escapes: decoded below.
        }
      }
    }
    pos += 1;
    const parts: string[] = [];
    // The next quote and the next backslash at or after pos, found with
    // indexOf and kept until passed, so that a long content full of escapes
    // is scanned once rather than once per escape.
    let nextQuote = -2;
    let nextEscape = -2;
    for (;;) {
      if (nextQuote !== -1 && nextQuote < pos) nextQuote = text.indexOf(quote, pos);
      if (nextEscape !== -1 && nextEscape < pos) nextEscape = text.indexOf("\\", pos);
      if (nextEscape !== -1 && (nextQuote === -1 || nextEscape < nextQuote)) {
        parts.push(text.slice(pos, nextEscape));
        pos = nextEscape;
        const escaped = text[pos + 1];
        if (escaped === undefined) fail("an escape sequence was cut off");
        const e = escaped as string;
        const simple = SIMPLE_ESCAPES[e];
        if (simple !== undefined) {
          parts.push(simple);
          pos += 2;
        } else if (e === "u") {
          const hex = text.slice(pos + 2, pos + 6);
          if (HEX4.test(hex)) {
            parts.push(String.fromCharCode(parseInt(hex, 16)));
            pos += 6;
          } else {
            parts.push("u");
            pos += 2;
          }
        } else if (e === '"' || e === "'" || e === "`" || e === "\\" || e === "/") {
          parts.push(e);
          pos += 2;
        } else {
          parts.push(`\\${e}`);
          pos += 2;
        }
        continue;
      }
      if (nextQuote === -1) {
        pos = length;
        fail("a string was never closed");
      }
      parts.push(text.slice(pos, nextQuote));
      pos = nextQuote + 1;
      return parts.join("");
    }
  };

  const readKey = (): string => {
    const ch = text[pos] as string;
    if (ch === '"' || ch === "'") return readString();
    if (IDENTIFIER_START.test(ch)) {
      const begin = pos;
      pos += 1;
      while (pos < length && IDENTIFIER_PART.test(text[pos] as string)) pos += 1;
      return text.slice(begin, pos);
    }
    return fail("expected an object key");
  };

  // Reads a scalar at pos, or opens a container (returned as such).
  const readValueStart = (): { scalar: unknown } | { container: Container } => {
    skipBlank();
    if (pos >= length) fail("the reply ended where a value was expected");
    const ch = text[pos] as string;
    if (ch === "{") {
      pos += 1;
      return { container: { kind: "object", value: {}, key: null } };
    }
    if (ch === "[") {
      pos += 1;
      return { container: { kind: "array", value: [], key: null } };
    }
    if (ch === '"' || ch === "'" || ch === "`") return { scalar: readString() };
    if (ch === "-" || (ch >= "0" && ch <= "9")) {
      NUMBER.lastIndex = pos;
      const match = NUMBER.exec(text);
      if (match === null) fail(`unexpected character ${describeCharacter(text, pos)}`);
      pos += (match as RegExpExecArray)[0].length;
      return { scalar: Number((match as RegExpExecArray)[0]) };
    }
    if (IDENTIFIER_START.test(ch)) {
      const begin = pos;
      while (pos < length && IDENTIFIER_PART.test(text[pos] as string)) pos += 1;
      const word = text.slice(begin, pos);
      const known = WORDS[word.toLowerCase()];
      if (known === undefined) fail(`unexpected value "${word}"`, begin);
      return { scalar: known };
    }
    return fail(`unexpected character ${describeCharacter(text, pos)}`);
  };

  const stack: Container[] = [];
  let first = readValueStart();
  if ("scalar" in first) return { value: first.scalar, end: pos };
  stack.push(first.container);

  for (;;) {
    const top = stack[stack.length - 1] as Container;
    skipBlankAndCommas();
    let next: { scalar: unknown } | { container: Container } | null = null;
    if (top.kind === "array") {
      if (pos >= length) fail("an array was never closed");
      if (text[pos] === "]") pos += 1;
      else next = readValueStart();
    } else {
      if (pos >= length) fail("an object was never closed");
      if (text[pos] === "}") pos += 1;
      else {
        const key = readKey();
        skipBlank();
        // A reply cut off right after a key is a truncated object, not a malformed one.
        if (pos >= length) fail("an object was never closed");
        if (text[pos] !== ":") fail(`expected ":" after the key ${JSON.stringify(key)}`);
        pos += 1;
        top.key = key;
        next = readValueStart();
      }
    }

    if (next === null) {
      // The top container closed: hand it to its parent, or finish.
      stack.pop();
      const parent = stack[stack.length - 1];
      if (parent === undefined) return { value: top.value, end: pos };
      attach(parent, top.value);
      continue;
    }
    if ("container" in next) {
      stack.push(next.container);
      continue;
    }
    attach(top, next.scalar);
  }

  function attach(container: Container, value: unknown) {
    if (container.kind === "array") (container.value as unknown[]).push(value);
    else {
      setMember(container.value as Record<string, unknown>, container.key as string, value);
      container.key = null;
    }
  }
}
