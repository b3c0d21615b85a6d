import type { Locale } from "./text";
import type { TextTable } from "./en";

/**
 * Tables compiled into the main bundle besides English: none in the app,
 * where the Arabic table is fetched when Arabic is chosen. The tests replace
 * this module (vite.config.ts) with one that holds every table, so that a
 * language switch in a test shows its texts at once.
 */
export const preloadedTables: Partial<Record<Locale, TextTable>> = {};
