import { ar } from "../i18n/ar";
import type { TextTable } from "../i18n/en";
import type { Locale } from "../i18n/text";

/** Every table, for the tests: see src/i18n/preloadedTables.ts. */
export const preloadedTables: Partial<Record<Locale, TextTable>> = { ar };
