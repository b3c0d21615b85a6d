import { describe, expect, it } from "vitest";
import { JsonReadError, readTolerantJson } from "./jsonReader";

const read = (text: string) => readTolerantJson(text).value;

describe("readTolerantJson accepts relaxed JSON", () => {
  it.each([
    { name: "strict JSON", text: '{"a": [1, 2.5, -3e2, true, false, null], "b": "x"}', value: { a: [1, 2.5, -300, true, false, null], b: "x" } },
    { name: "single-quoted and bare keys", text: "{'a': 1, b_$2: 2, $c: 3}", value: { a: 1, b_$2: 2, $c: 3 } },
    { name: "trailing, doubled and missing commas", text: '{,"a": [1,,2,] "b": 3,,}', value: { a: [1, 2], b: 3 } },
    { name: "comments wherever whitespace may stand", text: '/* lead */ {"a" /* k */ : // line\n 1}', value: { a: 1 } },
    { name: "odd whitespace", text: '\ufeff\u00a0{\v"a":\f1}', value: { a: 1 } },
    { name: "backtick strings with raw line breaks", text: "{\"c\": `line1\nline2`}", value: { c: "line1\nline2" } },
    { name: "words in any case", text: "[True, FALSE, None, undefined, NaN, Infinity, NULL]", value: [true, false, null, null, null, null, null] },
    { name: "whatever follows the value is ignored", text: '{"a": 1} and then some prose', value: { a: 1 } },
    { name: "a scalar", text: '  "just text" trailing', value: "just text" },
  ])("$name", ({ text, value }) => {
    expect(read(text)).toEqual(value);
  });

  it.each([
    ["\\n\\t\\r\\b\\f", "\n\t\r\b\f"],
    ["\\u00e9\\u0041", "éA"],
    ["\\u00zz", "u00zz"],
    ["\\u12", "u12"],
    ['\\"\\\'\\`\\\\\\/', "\"'`\\/"],
    ["\\x41\\$", "\\x41\\$"],
  ])("escape %s reads as %j", (escaped, value) => {
    expect(read(`"${escaped}"`)).toBe(value);
  });

  it("reports the position after the value", () => {
    expect(readTolerantJson('  {"a":1} tail').end).toBe(9);
  });

  it("keeps a __proto__ key as a plain member", () => {
    const value = read('{"__proto__": {"polluted": true}, "files": []}') as Record<string, unknown>;
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(value)).toEqual(["__proto__", "files"]);
  });

  it("reads a deeply nested value without running out of stack", () => {
    const depth = 200_000;
    const value = read(`${"[".repeat(depth)}${"]".repeat(depth)}`);
    expect(Array.isArray(value)).toBe(true);
  });
});

describe("readTolerantJson failures", () => {
  it.each([
    { text: "", reason: "the reply ended where a value was expected", ended: true },
    { text: '{"a":', reason: "the reply ended where a value was expected", ended: true },
    { text: '{"a": 1', reason: "an object was never closed", ended: true },
    { text: '{"a"', reason: "an object was never closed", ended: true },
    { text: "[1, 2", reason: "an array was never closed", ended: true },
    { text: '"abc\\', reason: "an escape sequence was cut off", ended: true },
    { text: '{"a": "abc', reason: "a string was never closed", ended: true },
    { text: "[".repeat(50_000), reason: "an array was never closed", ended: true },
    { text: '{"a" 1}', reason: 'expected ":" after the key "a"', ended: false },
    { text: "{1: 2}", reason: "expected an object key", ended: false },
    { text: "Here is your site", reason: 'unexpected value "Here"', ended: false },
    { text: "[1, yes]", reason: 'unexpected value "yes"', ended: false },
    { text: "{\"a\": #}", reason: 'unexpected character "#"', ended: false },
    { text: "-", reason: 'unexpected character "-"', ended: false },
    { text: "[.5]", reason: 'unexpected character "."', ended: false },
  ])("$text → $reason", ({ text, reason, ended }) => {
    let failure: unknown;
    try {
      readTolerantJson(text);
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(JsonReadError);
    const error = failure as JsonReadError;
    expect(error).toMatchObject({ reason, ended });
    expect(error.message).toBe(`${reason} (at character ${error.position})`);
  });
});
