import { describe, expect, it } from "vitest";
import { checkKeyShape, normaliseKey } from "./keyShape";

const NOW = Date.UTC(2026, 0, 1);
const b64url = (value: unknown) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(typeof value === "string" ? value : JSON.stringify(value))))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
const HEADER = b64url({ alg: "HS256", typ: "JWT" });
const key = (payload: unknown, header = HEADER) => `${header}.${b64url(payload)}.c2lnbmF0dXJl`;

describe("normalising a pasted key", () => {
  it.each([
    ["a.b.c", "a.b.c"],
    [' "a.b.c"\n', "a.b.c"],
    ["'`\"a.b\n.c\"`'", "a.b.c"],
    ["a .b\t.c\u00a0", "a.b.c"],
    ['a."b".c', 'a."b".c'],
  ])("%j → %j", (typed, normalised) => {
    expect(normaliseKey(typed)).toBe(normalised);
  });
});

describe("the key shape check", () => {
  it.each([
    { name: "nothing", typed: "  ", segmentCount: 0, problem: "Paste your subscription key." },
    { name: "two parts", typed: "abc.def", segmentCount: 2, problem: "A key has three parts separated by dots. This has 2." },
    { name: "four parts", typed: "a.b.c.d", segmentCount: 4, problem: "A key has three parts separated by dots. This has 4." },
    {
      name: "an empty middle part",
      typed: `${HEADER}..sig`,
      segmentCount: 3,
      problem: "One of the parts is empty, so the key was probably cut off when it was copied.",
    },
    { name: "a header that is not JSON", typed: `${b64url("hello")}.e30.sig`, segmentCount: 3, problem: "The first part is not a JSON header, so this is not a JWT." },
    { name: "a header without alg", typed: key({}, b64url({ typ: "JWT" })), segmentCount: 3, problem: "The first part is not a JSON header, so this is not a JWT." },
    { name: "standard base64 characters", typed: `${HEADER}+/.e30.sig`, segmentCount: 3, problem: "The first part is not a JSON header, so this is not a JWT." },
  ])("refuses $name", ({ typed, segmentCount, problem }) => {
    expect(checkKeyShape(typed, NOW)).toMatchObject({ wellFormed: false, segmentCount, problem });
  });

  it("accepts a quoted key broken over two lines and reads its claims", () => {
    const typed = key({ exp: NOW / 1000 + 3600, sub: "u-1", name: " Amal ", phone: "+216 20 123 456", label: "Studio", role: "  " });
    const broken = `"${typed.slice(0, 20)}\n${typed.slice(20)}"`;
    expect(checkKeyShape(broken, NOW)).toEqual({
      normalised: typed,
      wellFormed: true,
      segmentCount: 3,
      algorithm: "HS256",
      expiresAt: NOW / 1000 + 3600,
      expired: false,
      account: { uid: "u-1", name: "Amal", phone: "+216 20 123 456", label: "Studio" },
    });
  });

  it.each([
    { name: "an expiry in the past", payload: { exp: NOW / 1000 - 1 }, expired: true },
    { name: "an expiry at this very moment", payload: { exp: NOW / 1000 }, expired: true },
    { name: "an expiry in the future", payload: { exp: NOW / 1000 + 1 }, expired: false },
    { name: "a text expiry, which is not read", payload: { exp: "1700000000" }, expired: undefined },
  ])("reads $name", ({ payload, expired }) => {
    expect(checkKeyShape(key(payload), NOW).expired).toBe(expired);
  });

  it("accepts a payload that is not JSON, without expiry or account", () => {
    const shape = checkKeyShape(`${HEADER}.bm90IGpzb24.sig`, NOW);
    expect(shape).toEqual({ normalised: `${HEADER}.bm90IGpzb24.sig`, wellFormed: true, segmentCount: 3, algorithm: "HS256" });
  });

  it("prefers uid over sub and decodes non-ASCII names", () => {
    expect(checkKeyShape(key({ uid: "u", sub: "s", name: "أمل" }), NOW).account).toEqual({ uid: "u", name: "أمل" });
  });
});
