import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  detectLocale,
  detectTheme,
  LOCALE_STORAGE_KEY,
  startPreferences,
  THEME_STORAGE_KEY,
  usePreferences,
} from "./preferences";

function preferLanguages(languages: string[]) {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(languages);
}

function preferDark(dark: boolean) {
  window.matchMedia = vi.fn().mockImplementation((query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

beforeEach(() => {
  localStorage.clear();
  const root = document.documentElement;
  root.lang = "en";
  root.removeAttribute("dir");
  root.className = "dark";
  root.style.colorScheme = "";
  preferDark(false);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("detectLocale", () => {
  it.each([
    { name: "a stored English", stored: "en", preferred: ["ar"], locale: "en" },
    { name: "a stored Arabic", stored: "ar", preferred: ["en-US"], locale: "ar" },
    { name: "an invalid stored value and Egyptian Arabic first", stored: "fr", preferred: ["ar-EG", "en"], locale: "ar" },
    { name: "a stored value in the wrong case", stored: "AR", preferred: ["en-GB"], locale: "en" },
    { name: "other languages before English", stored: null, preferred: ["fr-FR", "de", "EN-us", "ar"], locale: "en" },
    { name: "an upper-case primary subtag", stored: null, preferred: ["AR-tn"], locale: "ar" },
    { name: "a subtag that only starts like ours", stored: null, preferred: ["arn", "eng"], locale: "en" },
    { name: "no preference at all", stored: null, preferred: [], locale: "en" },
  ])("picks $locale for $name", ({ stored, preferred, locale }) => {
    expect(detectLocale(stored, preferred)).toBe(locale);
  });
});

describe("detectTheme", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    [null, true, "dark"],
    [null, false, "light"],
    ["sepia", true, "dark"],
    ["", false, "light"],
  ] as const)("stored %j with a dark system %s gives %s", (stored, prefersDark, theme) => {
    expect(detectTheme(stored, prefersDark)).toBe(theme);
  });
});

describe("starting and changing the preferences", () => {
  it("starts in Arabic, right to left, and stores it when the stored language is invalid", () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "fr");
    preferLanguages(["ar-EG", "en-US"]);
    preferDark(false);
    startPreferences();

    const root = document.documentElement;
    expect({ lang: root.lang, dir: root.dir, rtl: root.classList.contains("rtl") }).toEqual({ lang: "ar", dir: "rtl", rtl: true });
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("ar");
    expect(usePreferences.getState().locale).toBe("ar");
  });

  it("replaces the starting dark class with the system's light preference and stores it", () => {
    preferLanguages(["en"]);
    preferDark(false);
    startPreferences();

    const root = document.documentElement;
    expect(root.classList.contains("dark")).toBe(false);
    expect(root.style.colorScheme).toBe("light");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("light");
  });

  it("lets the stored theme win over the system preference", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "dark");
    preferLanguages(["en"]);
    preferDark(false);
    startPreferences();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("switches language and theme, applying and storing each change", () => {
    preferLanguages(["en"]);
    preferDark(true);
    startPreferences();
    const { setLocale, toggleTheme } = usePreferences.getState();

    setLocale("ar");
    expect([document.documentElement.dir, localStorage.getItem(LOCALE_STORAGE_KEY)]).toEqual(["rtl", "ar"]);
    setLocale("en");
    expect([document.documentElement.dir, document.documentElement.classList.contains("rtl")]).toEqual(["ltr", false]);

    toggleTheme();
    expect([usePreferences.getState().theme, localStorage.getItem(THEME_STORAGE_KEY)]).toEqual(["light", "light"]);
    toggleTheme();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("ignores a change to the language already in use", () => {
    preferLanguages(["en"]);
    startPreferences();
    localStorage.removeItem(LOCALE_STORAGE_KEY);
    const listener = vi.fn();
    const unsubscribe = usePreferences.subscribe(listener);
    usePreferences.getState().setLocale("en");
    unsubscribe();
    expect(listener).not.toHaveBeenCalled();
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBeNull();
  });

  it("still starts when local storage refuses access", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    preferLanguages(["ar"]);
    preferDark(true);
    expect(() => startPreferences()).not.toThrow();
    expect(document.documentElement.lang).toBe("ar");
  });
});

describe("the Arabic texts, a chunk of their own", () => {
  // A module registry of its own, in which the Arabic table is not loaded
  // yet (the test set-up loads it for every other test).
  async function freshModules() {
    vi.resetModules();
    const text = await import("../i18n/text");
    const preferences = await import("./preferences");
    expect(text.hasTable("ar")).toBe(false);
    return { ...text, ...preferences };
  }

  const shown = (modules: Awaited<ReturnType<typeof freshModules>>) => ({
    locale: modules.usePreferences.getState().locale,
    dir: document.documentElement.dir,
    title: modules.textFor(modules.usePreferences.getState().locale, "nav.header.search.title"),
  });

  it("starts in a stored Arabic with the promise settling once its texts are there", async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "ar");
    const modules = await freshModules();
    await modules.startPreferences();
    expect(shown(modules)).toEqual({ locale: "ar", dir: "rtl", title: "البحث" });
  });

  it("switches when the table arrives, changing nothing before, and a later choice wins", async () => {
    preferLanguages(["en"]);
    const modules = await freshModules();
    await modules.startPreferences();

    modules.usePreferences.getState().setLocale("ar");
    expect(shown(modules)).toEqual({ locale: "en", dir: "ltr", title: "Search" });
    await modules.loadTable("ar");
    expect(shown(modules)).toEqual({ locale: "ar", dir: "rtl", title: "البحث" });

    const again = await freshModules();
    await again.startPreferences();
    again.usePreferences.getState().setLocale("ar");
    again.usePreferences.getState().setLocale("en");
    await again.loadTable("ar");
    expect(shown(again)).toEqual({ locale: "en", dir: "ltr", title: "Search" });
  });

  it("after the preload, a switch shows Arabic at once", async () => {
    preferLanguages(["en"]);
    const modules = await freshModules();
    await modules.startPreferences();
    modules.preloadTables();
    await modules.loadTable("ar");
    modules.usePreferences.getState().setLocale("ar");
    expect(shown(modules)).toEqual({ locale: "ar", dir: "rtl", title: "البحث" });
  });
});
