import { en, type TextKey, type TextTable } from "./en";

export type { TextKey, TextTable } from "./en";

/** The two interface languages. */
export type Locale = "en" | "ar";
export const LOCALES: readonly Locale[] = ["en", "ar"];

export function isLocale(value: unknown): value is Locale {
  return value === "en" || value === "ar";
}

/** Values that fill `{name}` placeholders; numbers are written as plain text. */
export type TextParams = Readonly<Record<string, string | number>>;

/** The members of a counted text group, as chosen by the plural rules. */
export type CountForm = "one" | "two" | "few" | "many";

type CountedBase<K> = K extends `${infer Base}.many` ? Base : never;
/** The key of a counted text group without its `.one`…`.many` ending. */
export type CountedKey = CountedBase<TextKey>;

/** Walks a nested table into a map from dotted key to text. */
export function flattenTable(table: object, prefix = "", into = new Map<string, string>()) {
  for (const [name, value] of Object.entries(table)) {
    const key = prefix === "" ? name : `${prefix}.${name}`;
    if (typeof value === "string") into.set(key, value);
    else if (typeof value === "object" && value !== null) flattenTable(value, key, into);
  }
  return into;
}

const PLACEHOLDER = /\{(\w+)\}/g;

/**
 * Replaces every `{name}` whose parameter is given by that parameter written
 * as text; placeholders without a parameter stay visible as written, so a
 * forgotten parameter shows up on screen instead of silently vanishing.
 */
export function fillPlaceholders(text: string, params?: TextParams): string {
  if (params === undefined) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export type TextLookup = (locale: Locale, key: string, params?: TextParams) => string;

/**
 * Makes the lookup over nested tables: the text of `key` in `locale`, else
 * the English text, else the key itself, with its placeholders filled. Keys
 * are typed at the call sites; the lookup takes any text so that keys built
 * at run time fall back instead of failing. A language whose table is not
 * (yet) in `tables` falls back to English as a whole.
 */
export function createTextLookup(tables: Readonly<Partial<Record<Locale, object>>>): TextLookup {
  // The flat maps are built on first use, once per language; a table, once
  // present, is a constant of the bundle and never changes.
  const flat = new Map<Locale, Map<string, string>>();
  const flatTable = (locale: Locale) => {
    let map = flat.get(locale);
    if (map === undefined) {
      const table = tables[locale];
      if (table === undefined) return undefined;
      map = flattenTable(table);
      flat.set(locale, map);
    }
    return map;
  };
  return (locale, key, params) =>
    fillPlaceholders(flatTable(locale)?.get(key) ?? flatTable("en")?.get(key) ?? key, params);
}

// English is part of the start-up script: it is the default language and
// every lookup's fallback. The Arabic table is a chunk of its own, loaded
// before the first render when Arabic is the starting language and soon
// after start otherwise (see loadTable), so that switching never waits.
const tables: Partial<Record<Locale, TextTable>> = { en };
const loading = new Map<Locale, Promise<void>>();

/** True when the table of `locale` is loaded, so that texts in it show at once. */
export function hasTable(locale: Locale): boolean {
  return tables[locale] !== undefined;
}

/**
 * Loads the table of `locale` once; later calls share the first load. A load
 * that failed is tried afresh by the next call.
 */
export function loadTable(locale: Locale): Promise<void> {
  if (hasTable(locale)) return Promise.resolve();
  let pending = loading.get(locale);
  if (pending === undefined) {
    // English is always there, so the one table that loads is Arabic.
    pending = import("./ar").then(
      (module) => {
        tables.ar = module.ar satisfies TextTable;
      },
      (failure: unknown) => {
        loading.delete(locale);
        throw failure;
      },
    );
    loading.set(locale, pending);
  }
  return pending;
}

/** The lookup over the interface's own tables, as far as they are loaded. */
export const textFor: TextLookup = createTextLookup(tables);

/** A text of the table to show later: its key and the values of its placeholders. */
export interface TextRef {
  key: TextKey;
  params?: TextParams;
}

/**
 * What logic modules hand to the screens: a text reference, which the screen
 * translates into the language current when it renders, or a literal text
 * shown as written (the core's messages, and the texts that are English in
 * both languages).
 */
export type Message = TextRef | string;

export function textRef(key: TextKey, params?: TextParams): TextRef {
  return params === undefined ? { key } : { key, params };
}

/** The text of a message in `locale`: a literal as written, a reference looked up. */
export function messageText(locale: Locale, message: Message): string {
  return typeof message === "string" ? message : textFor(locale, message.key, message.params);
}

/** One piece of a rich text: plain, or bold when it was marked with asterisks. */
export interface RichPart {
  text: string;
  bold: boolean;
}

const BOLD_SEGMENT = /\*([^*]+)\*/g;

/**
 * Cuts a text at the segments enclosed in single asterisks. The marked
 * segments come out bold and without their asterisks; an asterisk that has
 * no partner stays as a literal character.
 */
export function splitRichText(text: string): RichPart[] {
  const parts: RichPart[] = [];
  let last = 0;
  for (const match of text.matchAll(BOLD_SEGMENT)) {
    const start = match.index ?? 0;
    if (start > last) parts.push({ text: text.slice(last, start), bold: false });
    parts.push({ text: match[1] ?? "", bold: true });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), bold: false });
  return parts;
}

/** The formatting locale: Arabic keeps Latin digits everywhere in the interface. */
export function formatLocale(locale: Locale): string {
  return locale === "ar" ? "ar-u-nu-latn" : "en";
}

export function textDirection(locale: Locale): "rtl" | "ltr" {
  return locale === "ar" ? "rtl" : "ltr";
}

// Intl objects are costly to create and the set of option combinations in
// the interface is small, so each combination is made once.
const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const pluralRules = new Map<Locale, Intl.PluralRules>();

export function formatNumber(locale: Locale, value: number, options?: Intl.NumberFormatOptions): string {
  const id = `${locale}|${JSON.stringify(options ?? {})}`;
  let format = numberFormats.get(id);
  if (format === undefined) {
    format = new Intl.NumberFormat(formatLocale(locale), options);
    numberFormats.set(id, format);
  }
  return format.format(value);
}

export function formatDate(
  locale: Locale,
  value: Date | number,
  options: Intl.DateTimeFormatOptions = { day: "numeric", month: "short", year: "numeric" },
): string {
  const id = `${locale}|${JSON.stringify(options)}`;
  let format = dateFormats.get(id);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(formatLocale(locale), options);
    dateFormats.set(id, format);
  }
  return format.format(value);
}

/**
 * The member of a counted group for `count` under the language's plural
 * rules. "one", "two" and "few" keep their own member; every other category
 * ("zero", "many", "other") is served by `.many`, which is how English gets
 * "many" for 2 while Arabic gets "two".
 */
export function countForm(locale: Locale, count: number): CountForm {
  let rules = pluralRules.get(locale);
  if (rules === undefined) {
    rules = new Intl.PluralRules(formatLocale(locale));
    pluralRules.set(locale, rules);
  }
  const category = rules.select(count);
  return category === "one" || category === "two" || category === "few" ? category : "many";
}

/** The counted text of a group, with `{count}` filled with the number formatted for the language. */
export function countedTextFor(locale: Locale, base: CountedKey, count: number, params?: TextParams): string {
  return textFor(locale, `${base}.${countForm(locale, count)}`, { count: formatNumber(locale, count), ...params });
}

/**
 * A value kept left to right inside a sentence of either direction (a path,
 * a phone number, an address), with Unicode's isolates around it, so that
 * an Arabic sentence does not reorder its slashes and signs.
 */
export function ltrValue(value: string): string {
  return `\u2066${value}\u2069`;
}
