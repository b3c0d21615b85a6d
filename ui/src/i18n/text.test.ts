import { describe, expect, it } from "vitest";
import {
  countForm,
  countedTextFor,
  createTextLookup,
  fillPlaceholders,
  formatDate,
  formatNumber,
  splitRichText,
  textFor,
} from "./text";

describe("text lookup", () => {
  // A small pair of tables with the holes that the real ones may not have.
  const lookup = createTextLookup({
    en: { greeting: { hello: "Hello, {name}!" }, onlyEnglish: "Only in English" },
    ar: { greeting: { hello: "مرحبًا يا {name}!" } },
  });

  it.each([
    { name: "the current language's text", locale: "ar", key: "greeting.hello", text: "مرحبًا يا Sam!" },
    { name: "English when Arabic has no text", locale: "ar", key: "onlyEnglish", text: "Only in English" },
    { name: "the key itself when neither has one", locale: "ar", key: "nowhere.at.all", text: "nowhere.at.all" },
    { name: "a key that names a group, not a text", locale: "en", key: "greeting", text: "greeting" },
  ] as const)("gives $name", ({ locale, key, text }) => {
    expect(lookup(locale, key, { name: "Sam" })).toBe(text);
  });

  it("reads the real tables in both languages", () => {
    expect(textFor("en", "nav.header.search.title")).toBe("Search");
    expect(textFor("ar", "nav.header.search.title")).toBe("البحث");
  });
});

describe("placeholders", () => {
  it.each([
    { name: "a count of 0 is written, not dropped", text: "{count} results", params: { count: 0 }, out: "0 results" },
    { name: "a missing parameter stays visible", text: "Hello {name}", params: { other: "x" }, out: "Hello {name}" },
    { name: "no parameters at all", text: "Hello {name}", params: undefined, out: "Hello {name}" },
    { name: "the same placeholder twice", text: "{a} and {a}", params: { a: "x" }, out: "x and x" },
    { name: "an empty text parameter", text: "[{a}]", params: { a: "" }, out: "[]" },
    { name: "a value that looks like a placeholder is not expanded", text: "{a} {b}", params: { a: "{b}", b: "B" }, out: "{b} B" },
    { name: "braces around other characters are left alone", text: "{dev command} {a-b}", params: { a: "x" }, out: "{dev command} {a-b}" },
    { name: "digits and underscores in names", text: "{n_1}", params: { n_1: 7 }, out: "7" },
    { name: "inherited object members are not parameters", text: "{toString}", params: {}, out: "{toString}" },
  ])("$name", ({ text, params, out }) => {
    expect(fillPlaceholders(text, params)).toBe(out);
  });
});

describe("rich text", () => {
  it.each([
    { text: "plain", parts: [{ text: "plain", bold: false }] },
    {
      text: "*Save first.* Then go on.",
      parts: [
        { text: "Save first.", bold: true },
        { text: " Then go on.", bold: false },
      ],
    },
    {
      text: "a *b* c *d*",
      parts: [
        { text: "a ", bold: false },
        { text: "b", bold: true },
        { text: " c ", bold: false },
        { text: "d", bold: true },
      ],
    },
    { text: "2 * 3 = 6", parts: [{ text: "2 * 3 = 6", bold: false }] },
    { text: "", parts: [] },
  ])("splits $text", ({ text, parts }) => {
    expect(splitRichText(text)).toEqual(parts);
  });
});

describe("plural forms", () => {
  it.each([
    ["en", 1, "one"],
    ["en", 2, "many"],
    ["en", 0, "many"],
    ["en", 5, "many"],
    ["ar", 0, "many"],
    ["ar", 1, "one"],
    ["ar", 2, "two"],
    ["ar", 3, "few"],
    ["ar", 10, "few"],
    ["ar", 11, "many"],
    ["ar", 100, "many"],
    ["ar", 103, "few"],
  ] as const)("%s with %i uses .%s", (locale, count, form) => {
    expect(countForm(locale, count)).toBe(form);
  });

  it("an Arabic count of 2 reads the .two text and an English one the .many text", () => {
    expect(countedTextFor("ar", "search.results.count", 2)).toBe(textFor("ar", "search.results.count.two", { count: 2 }));
    expect(countedTextFor("en", "search.results.count", 2)).toBe("2 results");
    expect(countedTextFor("en", "search.results.count", 1)).toBe("1 result");
  });

  it("fills further parameters alongside the count", () => {
    expect(countedTextFor("en", "search.results.ofTotal", 20, { total: 120 })).toBe("20 of 120 results");
  });
});

describe("number and date formatting", () => {
  const latinOnly = /^[0-9\s.,\u066b\u066c\u00a0\u200e\u200f\u061c%-]+$/;

  it.each([1234567.5, 0, -42, 0.25])("writes %d with Latin digits in Arabic", (value) => {
    const text = formatNumber("ar", value);
    expect(text).toMatch(latinOnly);
    expect(text).not.toMatch(/[\u0660-\u0669]/);
  });

  it("groups thousands in English", () => {
    expect(formatNumber("en", 1234567)).toBe("1,234,567");
  });

  it("writes Arabic dates with Latin digits and Arabic month names", () => {
    const date = new Date(Date.UTC(2026, 2, 14, 12));
    const text = formatDate("ar", date, { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" });
    expect(text).toContain("14");
    expect(text).toContain("2026");
    expect(text).toMatch(/[\u0600-\u06ff]/);
    expect(text).not.toMatch(/[\u0660-\u0669]/);
    expect(formatDate("en", date, { day: "numeric", month: "short", year: "numeric", timeZone: "UTC" })).toBe("Mar 14, 2026");
  });
});
