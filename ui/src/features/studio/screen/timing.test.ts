import { describe, expect, it } from "vitest";
import { formatReplyTime, formatRunningTime, replySecondsPrecise } from "./timing";

// Intl writes narrow units with various spaces; the tests compare the digits and letters.
const squash = (text: string | null) => (text === null ? null : text.replace(/\s+/gu, " ").replace(/\u00a0|\u202f/g, " "));

describe("reply times", () => {
  it.each([
    { name: "no time recorded", ms: undefined, en: null },
    { name: "400 ms shows nothing", ms: 400, en: null },
    { name: "999 ms shows nothing", ms: 999, en: null },
    { name: "one second", ms: 1000, en: "1s" },
    { name: "12.3 s shows 12", ms: 12_300, en: "12s" },
    { name: "rounds to whole seconds", ms: 4_600, en: "5s" },
    { name: "a minute and a half", ms: 90_000, en: "1m 30s" },
    { name: "exact minutes", ms: 120_000, en: "2m" },
  ])("$name", ({ ms, en }) => {
    expect(squash(formatReplyTime("en", ms))?.replace(/ /g, "") ?? null).toBe(en?.replace(/ /g, "") ?? null);
  });

  it("gives the tooltip seconds with one decimal", () => {
    expect(replySecondsPrecise("en", 12_340)).toBe("12.3");
    expect(replySecondsPrecise("en", 1_000)).toBe("1.0");
  });

  it.each([
    { ms: 0, en: "0.0s" },
    { ms: 3_456, en: "3.4s" },
    { ms: 42_900, en: "42s" },
    { ms: 61_000, en: "1m 1s" },
  ])("running timer at $ms ms reads $en", ({ ms, en }) => {
    expect(squash(formatRunningTime("en", ms))?.replace(/ /g, "")).toBe(en.replace(/ /g, ""));
  });

  it("writes Arabic units with Latin digits", () => {
    const text = formatReplyTime("ar", 12_300) ?? "";
    expect(text).toMatch(/12/);
    expect(text).not.toMatch(/[٠-٩]/);
  });
});
