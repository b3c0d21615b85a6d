import { create } from "zustand";
import { hasTable, loadTable, LOCALES, type Locale } from "../i18n/text";
import { LOCALE_STORAGE_KEY, setDocumentLocale, setDocumentTheme, startingChoices, THEME_STORAGE_KEY, type Theme } from "./startChoices";

export { detectLocale, detectTheme, LOCALE_STORAGE_KEY, THEME_STORAGE_KEY, type Theme } from "./startChoices";

function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // See readStored in startChoices.ts: a preference that cannot be stored is kept in memory.
  }
}

/** Sets the document's language and direction and remembers the choice. */
export function applyLocale(locale: Locale): void {
  setDocumentLocale(locale);
  writeStored(LOCALE_STORAGE_KEY, locale);
}

/**
 * Sets the theme class and colour scheme and remembers the choice. Storing on
 * every application means that from the first start on the stored value, not
 * the system preference, decides.
 */
export function applyTheme(theme: Theme): void {
  setDocumentTheme(theme);
  writeStored(THEME_STORAGE_KEY, theme);
}

interface PreferencesState {
  locale: Locale;
  theme: Theme;
  setLocale(locale: Locale): void;
  toggleTheme(): void;
}

// The language last asked for. A switch to a language whose table is still
// loading happens when it arrives, unless another choice came in between.
let wantedLocale: Locale | null = null;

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
    // The table is normally there long before anyone switches (see
    // preloadTables); the document changes with the texts, never before them.
    if (!hasTable(locale)) {
      loadTable(locale).then(
        () => {
          if (wantedLocale === locale) get().setLocale(locale);
        },
        () => {
          // The interface stays in its current language; a table compiled
          // into the application fails to load only if the bundle is damaged.
        },
      );
      return;
    }
    applyLocale(locale);
    set({ locale });
  },
  toggleTheme() {
    const theme: Theme = get().theme === "dark" ? "light" : "dark";
    applyTheme(theme);
    set({ theme });
  },
}));

/**
 * Reads the stored choices (or detects them), applies both to the document
 * and stores them. Called once before the first render, which waits for the
 * returned promise: it settles when the starting language's texts are
 * loaded (at once for English), and never rejects, since an interface with
 * English texts is better than none.
 */
export function startPreferences(): Promise<void> {
  const { locale, theme } = startingChoices();
  applyLocale(locale);
  applyTheme(theme);
  wantedLocale = locale;
  usePreferences.setState({ locale, theme });
  return loadTable(locale).catch(() => {});
}

/**
 * Loads the tables of the languages the interface is not in, so that a
 * later switch shows the new language as soon as it is chosen. Called once
 * the first screen is up and the core has answered its first calls.
 */
export function preloadTables(): void {
  for (const locale of LOCALES) void loadTable(locale).catch(() => {});
}
