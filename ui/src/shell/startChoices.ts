import type { Locale } from "../i18n/text";

// The language and theme a start begins with, read from the same stored
// choices by two scripts: the tiny classic script in the head of index.html
// (src/boot.ts), which sets the document before its first paint, and the
// preferences store of the interface. This module imports nothing at run
// time, so that the head script stays a few hundred bytes.

export type Theme = "dark" | "light";

export const LOCALE_STORAGE_KEY = "corvane:locale";
export const THEME_STORAGE_KEY = "corvane:theme";

/** The start route; `/` and unknown builder kinds lead here. */
export const START_PATH = "/maps";

/** Below this width the navigation folds to a rail of icons. */
export const NAV_RAIL_QUERY = "(max-width: 1099px)";

const isLocale = (value: unknown): value is Locale => value === "en" || value === "ar";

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
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

/** The language and theme this start begins with, from the stored choices or the system's. */
export function startingChoices(): { locale: Locale; theme: Theme } {
  return {
    locale: detectLocale(readStored(LOCALE_STORAGE_KEY), navigator.languages ?? [navigator.language]),
    theme: detectTheme(readStored(THEME_STORAGE_KEY), systemPrefersDark()),
  };
}

/** Sets the document's language, direction and the class that mirrors the layout. */
export function setDocumentLocale(locale: Locale): void {
  const root = document.documentElement;
  root.lang = locale;
  root.dir = locale === "ar" ? "rtl" : "ltr";
  root.classList.toggle("rtl", locale === "ar");
}

/** Sets the theme class and the colour scheme of the document's own controls. */
export function setDocumentTheme(theme: Theme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", theme === "dark");
  root.style.colorScheme = theme;
}

/**
 * The attribute of the document's root element that names which static copy
 * of the first screen index.html shows (for example "ar-dark"); absent, it
 * shows none. The head script sets it and React's first commit removes it
 * with the copy.
 */
export const FIRST_SCREEN_ATTRIBUTE = "data-first-screen";

/**
 * Set beside it once the copy's faces are in, which is when the copy shows
 * (see boot.ts), and "shown" once the frame that paints it has gone by.
 */
export const FIRST_SCREEN_STATE_ATTRIBUTE = "data-first-screen-state";

/** Sent on the window when the copy's first frame has been painted. */
export const FIRST_SCREEN_SHOWN_EVENT = "corvane:first-screen-shown";

/**
 * Which static copy of the first screen matches what the interface will
 * render first, or null when none does: only the app's own window has the
 * desktop layout (a plain browser shows a notice the copy lacks), only the
 * start route opens on the start screen, and the copies have the wide
 * navigation, not the rail of a narrow window.
 */
export function firstScreenVariant(pathname: string, desktop: boolean, narrow: boolean, locale: Locale, theme: Theme): string | null {
  if (!desktop || narrow || (pathname !== "/" && pathname !== START_PATH)) return null;
  return `${locale}-${theme}`;
}
