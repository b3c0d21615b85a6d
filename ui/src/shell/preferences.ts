import { create } from "zustand";
import { isLocale, textDirection, type Locale } from "../i18n/text";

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

/**
 * Language and theme for the whole run. Components subscribe to it, so a
 * change re-renders every screen at once.
 */
export const usePreferences = create<PreferencesState>()((set, get) => ({
  locale: "en",
  theme: "dark",
  setLocale(locale) {
    if (locale === get().locale) return;
    applyLocale(locale);
    set({ locale });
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
 * and stores them. Called once before the first render.
 */
export function startPreferences(): void {
  const locale = detectLocale(readStored(LOCALE_STORAGE_KEY), navigator.languages ?? [navigator.language]);
  const theme = detectTheme(readStored(THEME_STORAGE_KEY), systemPrefersDark());
  applyLocale(locale);
  applyTheme(theme);
  usePreferences.setState({ locale, theme });
}
