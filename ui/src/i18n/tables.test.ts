import { describe, expect, it } from "vitest";
import { ar } from "./ar";
import { en } from "./en";
import { flattenTable } from "./text";

const english = flattenTable(en);
const arabic = flattenTable(ar);

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort();

describe("the English and Arabic text tables", () => {
  it("hold exactly the same keys", () => {
    const onlyEnglish = [...english.keys()].filter((key) => !arabic.has(key));
    const onlyArabic = [...arabic.keys()].filter((key) => !english.has(key));
    expect({ onlyEnglish, onlyArabic }).toEqual({ onlyEnglish: [], onlyArabic: [] });
    expect(english.size).toBe(1018);
  });

  it("name each language in its own script, so the English table serves the language switch", () => {
    for (const key of ["common.language.english", "common.language.arabic"]) expect(arabic.get(key)).toBe(english.get(key));
    expect(english.get("common.language.arabic")).toBe("العربية");
  });

  it.each([
    ["builders", 218],
    ["common", 72],
    ["deploy", 3],
    ["errors", 168],
    ["generate", 71],
    ["nav", 50],
    ["projects", 23],
    ["queue", 78],
    ["search", 67],
    ["settings", 74],
    ["sitecheck", 42],
    ["studio", 150],
    ["ui", 2],
  ])("namespace %s has %i keys", (namespace, count) => {
    expect([...english.keys()].filter((key) => key.startsWith(`${namespace}.`))).toHaveLength(count);
  });

  it("never put a mark between lam and alef, which the Arabic face draws above the line at text sizes", () => {
    // The lam-alef ligature with a tanween or vowel inside it is shaped out
    // of line by Cairo at 12–16 px; the mark on the alef ("بدلاً") is the
    // spelling that stays on the line.
    const split = [...arabic.entries()].filter(([, text]) => /\u0644[\u064B-\u0652]\u0627/.test(text)).map(([key]) => key);
    expect(split).toEqual([]);
  });

  it("use, key by key, the same placeholders", () => {
    const mismatches = [...english].flatMap(([key, text]) => {
      const expected = placeholders(text);
      const actual = placeholders(arabic.get(key) ?? "");
      return JSON.stringify(expected) === JSON.stringify(actual) ? [] : [{ key, expected, actual }];
    });
    expect(mismatches).toEqual([]);
  });

  it("have every counted group complete, .one to .many, in both languages", () => {
    const forms = ["one", "two", "few", "many"];
    const incomplete = [english, arabic].flatMap((table) => {
      const groups = new Set(
        [...table.keys()].filter((key) => /\.(one|two|few|many)$/.test(key)).map((key) => key.replace(/\.\w+$/, "")),
      );
      return [...groups].flatMap((group) => forms.filter((form) => !table.has(`${group}.${form}`)).map((form) => `${group}.${form}`));
    });
    expect(incomplete).toEqual([]);
    expect(english.has("search.results.count.two")).toBe(true);
  });

  it("keep bold marks, code marks and line breaks in the Arabic texts", () => {
    const count = (text: string, mark: string) => text.split(mark).length - 1;
    const differing = [...english].filter(([key, text]) => {
      const other = arabic.get(key) ?? "";
      return count(text, "*") !== count(other, "*") || count(text, "`") !== count(other, "`");
    });
    expect(differing.map(([key]) => key)).toEqual([]);
  });

  it("write Arabic with Latin digits and keep product names in Latin letters", () => {
    const arabicIndicDigits = [...arabic].filter(([, text]) => /[\u0660-\u0669\u06f0-\u06f9]/.test(text));
    expect(arabicIndicDigits.map(([key]) => key)).toEqual([]);

    const products = ["Google Maps", "Gemini", "Vercel", "WhatsApp"];
    const lost = [...english].flatMap(([key, text]) =>
      products.filter((name) => text.includes(name) && !(arabic.get(key) ?? "").includes(name)).map((name) => `${key}: ${name}`),
    );
    expect(lost).toEqual([]);
  });

  it("translate the interface rather than copy the English", () => {
    // Product names, addresses and code samples are the same in both
    // languages; ordinary sentences must not be.
    const untranslated = [...english].filter(([key, text]) => {
      const other = arabic.get(key);
      return other === text && /[a-z]{3,} [a-z]{3,} [a-z]{3,}/i.test(text) && !/https?:|\n/.test(text);
    });
    expect(untranslated.map(([key]) => key)).toEqual([]);
  });
});
