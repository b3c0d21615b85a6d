import { create } from "zustand";
import { isLocale, isLocaleLoaded, loadLocaleTable, textDirection, type Locale } from "../i18n/text";

export type Theme = "dark" | "light";

export const LOCALE_STORAGE_KEY = "corvane:locale";
export const THEME_STORAGE_KEY = "corvane:theme";

/**
 * The stored language when it is one of ours; else the first preferred
 * browser language whose primary subtag is "en" or "ar" (so "ar-EG" counts
 * as Arabic); else English.
 */
export function detectLocale(stored: string | null, preferred: readonly string[]): Locale {
  if (isLocale(stored)) return stored;
  for (const tag of preferred) {
    const primary = tag.split("-")[0]?.toLowerCase();
    if (isLocale(primary)) return primary;
  }
  return "en";
}

/** The stored theme when valid; else the system's colour-scheme preference. */
export function detectTheme(stored: string | null, prefersDark: boolean): Theme {
  if (stored === "dark" || stored === "light") return stored;
  return prefersDark ? "dark" : "light";
}

// Local storage can be missing or refuse access (a locked-down web view, a
// full quota). The preferences then last for the run only, which is better
// than an interface that does not start.
function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // See readStored: a preference that cannot be stored is kept in memory.
  }
}

/** Sets the document's language and direction and remembers the choice. */
export function applyLocale(locale: Locale): void {
  const root = document.documentElement;
  root.lang = locale;
  root.dir = textDirection(locale);
  root.classList.toggle("rtl", locale === "ar");
  writeStored(LOCALE_STORAGE_KEY, locale);
}

/**
 * Sets the theme class and colour scheme and remembers the choice. Storing on
 * every application means that from the first start on the stored value, not
 * the system preference, decides.
 */
export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", theme === "dark");
  root.style.colorScheme = theme;
  writeStored(THEME_STORAGE_KEY, theme);
}

interface PreferencesState {
  locale: Locale;
  theme: Theme;
  setLocale(locale: Locale): void;
  toggleTheme(): void;
}

let wantedLocale: Locale | undefined;

/**
 * Language and theme for the whole run. Components subscribe to it, so a
 * change re-renders every screen at once.
 */
export const usePreferences = create<PreferencesState>()((set, get) => ({
  locale: "en",
  theme: "dark",
  setLocale(locale) {
    wantedLocale = locale;
    if (locale === get().locale) return;
    const apply = () => {
      // Only the last choice counts when an earlier one is still loading.
      if (wantedLocale !== locale || get().locale === locale) return;
      applyLocale(locale);
      set({ locale });
    };
    // The language changes once its table is there, so no screen shows a
    // mix of two languages; while it loads the current one stays.
    if (isLocaleLoaded(locale)) apply();
    else loadLocaleTable(locale).then(apply, () => undefined);
  },
  toggleTheme() {
    const theme: Theme = get().theme === "dark" ? "light" : "dark";
    applyTheme(theme);
    set({ theme });
  },
}));

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

/**
 * Reads the stored choices (or detects them), applies both to the document
 * and stores them. Called once before the first render, which waits for the
 * returned promise: it settles once the chosen language's texts are loaded
 * (at once for English). A table that cannot be loaded leaves the English
 * fallback in place.
 */
export function startPreferences(): Promise<void> {
  const locale = detectLocale(readStored(LOCALE_STORAGE_KEY), navigator.languages ?? [navigator.language]);
  const theme = detectTheme(readStored(THEME_STORAGE_KEY), systemPrefersDark());
  applyLocale(locale);
  applyTheme(theme);
  usePreferences.setState({ locale, theme });
  wantedLocale = locale;
  return loadLocaleTable(locale).catch(() => undefined);
}
