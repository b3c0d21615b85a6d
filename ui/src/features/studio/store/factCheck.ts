// The fact check: a page must say only what the business record holds. After
// the AI has written or changed a site, its source (index.html and src/**)
// is searched for facts a visitor would act on — phone numbers, e-mail
// addresses, web and social addresses, star ratings, review counts and
// opening hours — and each one that the record does not hold is reported.
//
// Facts are compared in a normalised form, so that the record's own phone
// written with spaces or dashes, or its website with a trailing slash, is not
// reported. Comments are not read: a placeholder in a comment is not shown to
// anybody. Nor is Corvane's own region of index.html: it is written from the
// record (with the live address, which the record does not hold), so a
// warning there would send the AI after something it must not touch.

import { blankSiteFacts } from "../../sitecheck/region";
import type { AnyBusinessRecord } from "../engine/records";

export type FactKind = "phone" | "email" | "address" | "rating" | "reviews" | "hours";

/** One fact found in the source that the record does not hold. */
export interface FactWarning {
  /** Project path. */
  file: string;
  /** 1-based line number. */
  line: number;
  /** The text as written in the file. */
  text: string;
  kind: FactKind;
}

/** What the record allows, in normalised form. */
export interface AllowedFacts {
  phones: string[];
  emails: Set<string>;
  addresses: string[];
  ratings: Set<string>;
  reviewCounts: Set<string>;
  hours: Set<string>;
}

/** True for the files a visitor sees the text of: index.html and everything under src/. */
export function isCheckedFile(path: string): boolean {
  return path === "index.html" || (path.startsWith("src/") && /\.(?:jsx?|tsx?|mjs|cjs|html|json|css|md)$/.test(path));
}

// ---------------------------------------------------------------------------
// Normal forms

export const phoneDigits = (text: string) => text.replace(/\D/g, "");

/** A web address lower-cased, without scheme, "www.", query, fragment and trailing slashes. */
export function normaliseAddress(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/^[a-z][a-z0-9+.-]*:\/\//, "")
    .replace(/^\/\//, "")
    .replace(/^www\./, "")
    .replace(/[?#].*$/, "")
    .replace(/\/+$/, "");
}

export const normaliseRating = (value: number | string) => {
  const number = typeof value === "number" ? value : Number(String(value).replace(",", "."));
  return Number.isFinite(number) ? number.toFixed(1) : "";
};

/** A time as minutes after midnight; "6pm" and "18:00" are the same. */
function minutes(hour: string, minute: string | undefined, meridiem: string | undefined): number | null {
  let h = Number(hour);
  const m = minute === undefined ? 0 : Number(minute);
  if (!Number.isInteger(h) || h > 24 || m > 59) return null;
  const half = meridiem?.toLowerCase();
  if (half === "pm" && h < 12) h += 12;
  if (half === "am" && h === 12) h = 0;
  return h * 60 + m;
}

const TIME = "(\\d{1,2})(?:[:.h](\\d{2}))?\\s*(am|pm)?";
const TIME_RANGE = new RegExp(`(?<![\\d:.])${TIME}\\s*(?:[–—-]|to|until)\\s*${TIME}(?![\\d:])`, "gi");

/** The ranges of a text as "start-end" in minutes. */
function timeRanges(text: string, requireColon: boolean): Array<{ key: string; text: string }> {
  const found: Array<{ key: string; text: string }> = [];
  for (const match of text.matchAll(TIME_RANGE)) {
    const [whole, h1, m1, a1, h2, m2, a2] = match;
    const clock = m1 !== undefined || m2 !== undefined || a1 !== undefined || a2 !== undefined;
    if (requireColon && !clock) continue;
    // "9-5pm": the meridiem written once belongs to both ends when it fits.
    const start = minutes(h1 as string, m1, a1 ?? (a2 !== undefined && Number(h1) <= Number(h2) ? a2 : undefined));
    const end = minutes(h2 as string, m2, a2);
    if (start === null || end === null) continue;
    found.push({ key: `${start}-${end}`, text: whole.trim() });
  }
  return found;
}

// ---------------------------------------------------------------------------
// What the record allows

function strings(value: unknown, into: string[] = []): string[] {
  if (typeof value === "string") into.push(value);
  else if (Array.isArray(value)) for (const item of value) strings(item, into);
  else if (typeof value === "object" && value !== null) for (const item of Object.values(value)) strings(item, into);
  return into;
}

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g;
const URL_TEXT = /\b(?:https?:\/\/|www\.)[^\s"'`<>(){}[\]\\,]+/gi;

/**
 * The facts a record allows: every value it holds, read for the same kinds
 * of fact as the page (so a phone inside the address text counts too), plus
 * the links the caller adds (the ones the user typed).
 */
export function allowedFacts(record: AnyBusinessRecord | null | undefined, extraLinks: readonly string[] = []): AllowedFacts {
  const texts = [...strings(record ?? {}), ...extraLinks];
  const allowed: AllowedFacts = {
    phones: [],
    emails: new Set(),
    addresses: [],
    ratings: new Set(),
    reviewCounts: new Set(),
    hours: new Set(),
  };
  const fields = (record ?? {}) as Record<string, unknown>;
  for (const name of ["phone", "whatsapp"]) {
    const digits = typeof fields[name] === "string" ? phoneDigits(fields[name] as string) : "";
    if (digits.length >= 6) allowed.phones.push(digits);
  }
  for (const text of texts) {
    for (const match of text.matchAll(EMAIL)) allowed.emails.add(match[0].toLowerCase());
    for (const match of text.matchAll(URL_TEXT)) allowed.addresses.push(normaliseAddress(match[0]));
    if (/^[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:\/\S*)?$/i.test(text.trim())) allowed.addresses.push(normaliseAddress(text));
    for (const candidate of phoneCandidates(text)) allowed.phones.push(phoneDigits(candidate.text));
  }
  if (typeof fields.rating === "number" && fields.rating > 0) allowed.ratings.add(normaliseRating(fields.rating));
  if (typeof fields.reviewCount === "number") allowed.reviewCounts.add(String(fields.reviewCount));
  const hours = fields.openingHours;
  if (typeof hours === "object" && hours !== null) {
    for (const value of strings(hours)) for (const range of timeRanges(value, false)) allowed.hours.add(range.key);
  }
  return allowed;
}

// ---------------------------------------------------------------------------
// Finding facts in a line

// A phone number: an optional "+", then digit groups separated by single
// blanks, dashes, dots or parentheses.
const PHONE = /(?<![\w.+/-])(?:\+|00)?\(?\d[\d\s().-]{6,}\d(?![\w.-]?\d)/g;

function phoneCandidates(text: string): Array<{ text: string; index: number }> {
  const found: Array<{ text: string; index: number }> = [];
  for (const match of text.matchAll(PHONE)) {
    const candidate = match[0].trim();
    const digits = phoneDigits(candidate);
    if (digits.length < 8 || digits.length > 15) continue;
    const groups = candidate.split(/[\s().-]+/).filter((group) => group !== "" && group !== "+");
    // SVG path data and coordinates come in many short groups; a phone number
    // in any country's notation has at most five, and no group of one digit
    // except a country code in front.
    if (groups.length > 5) continue;
    if (groups.slice(1).some((group) => group.replace(/\D/g, "").length < 2)) continue;
    // Decimal numbers (prices, coordinates) are not phone numbers.
    if (/^\d+\.\d+$/.test(candidate)) continue;
    // Year ranges and dates.
    if (/^(?:19|20)\d\d\s*[–-]\s*(?:19|20)\d\d$/.test(candidate) || /^\d{4}-\d{2}-\d{2}$/.test(candidate)) continue;
    found.push({ text: candidate, index: match.index ?? 0 });
  }
  return found;
}

const RATING_PATTERNS = [
  /(?<![\d.])([0-5](?:[.,]\d)?)\s*(?:★|⭐|\/\s*5\b|out of 5\b|stars?\b)/gi,
  /(?:★|⭐|\brat(?:ed|ing)\b)\s*:?\s*([0-5](?:[.,]\d)?)(?![\d])/gi,
];
const REVIEWS = /(?<![\d.,])(\d{1,3}(?:[.,]\d{3})*|\d+)\s*\+?\s*(?:(?:google|customer|verified|happy|five-star|5-star)\s+)?(?:reviews|ratings)\b/gi;
const DAY_NAME =
  /\b(?:mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun)(?:day)?s?\b|\bweekdays?\b|\bweekends?\b|\bdaily\b|\bevery day\b/i;
// Technical addresses that appear in any site and state nothing about the business.
const TECHNICAL_HOSTS = [
  "w3.org",
  "schema.org",
  "fonts.googleapis.com",
  "fonts.gstatic.com",
  "reactjs.org",
  "react.dev",
  "vitejs.dev",
  "tailwindcss.com",
  "example.com",
  "example.org",
  "example.net",
];
const MAP_ADDRESS = /^(?:google\.[a-z.]+\/maps|maps\.google\.[a-z.]+|maps\.app\.goo\.gl|goo\.gl\/maps|openstreetmap\.org)/;
const PICTURE = /\.(?:png|jpe?g|webp|gif|avif|svg|ico)$/;

function isTechnical(address: string): boolean {
  const host = address.split("/")[0] as string;
  return TECHNICAL_HOSTS.some((known) => host === known || host.endsWith(`.${known}`)) || MAP_ADDRESS.test(address) || PICTURE.test(address);
}

function phoneAllowed(digits: string, allowed: AllowedFacts): boolean {
  return allowed.phones.some((own) => {
    if (own === digits) return true;
    // A national number written with its country code, or the other way round.
    const [long, short] = own.length > digits.length ? [own, digits] : [digits, own];
    return short.length >= 8 && long.endsWith(short);
  });
}

function addressAllowed(address: string, allowed: AllowedFacts): boolean {
  if (isTechnical(address)) return true;
  // WhatsApp chat links carry a phone number.
  const chat = /^(?:wa\.me|api\.whatsapp\.com\/send\?phone=)\/?(\d+)/.exec(address);
  if (chat !== null) return phoneAllowed(chat[1] as string, allowed);
  return allowed.addresses.some((own) => own !== "" && (address === own || address.startsWith(`${own}/`)));
}

// Comments hold notes for developers, not facts for visitors. They are
// blanked out with the line breaks kept, so line numbers stay right. A "//"
// right after a colon is a URL's, not a comment's.
function withoutComments(text: string): string {
  const blank = (match: string) => match.replace(/[^\n]/g, " ");
  // Each kind of comment is looked for only in a text that has its opening,
  // which a plain search finds far faster than the pattern can.
  let out = text;
  if (out.includes("<!--")) out = out.replace(/<!--[\s\S]*?-->/g, blank);
  if (out.includes("/*")) out = out.replace(/\/\*[\s\S]*?\*\//g, blank);
  if (out.includes("//")) out = out.replace(/(^|[^:"'`\\])\/\/[^\n]*/g, (match, before: string) => before + blank(match.slice(before.length)));
  return out;
}

// Attribute values made of numbers that are drawing instructions, not facts.
// A value ends on its own line, as it did when lines were read one by one.
function withoutDrawing(text: string): string {
  return text.replace(/\b(?:d|viewBox|points|transform|cx|cy|r|x|y|width|height|strokeWidth)=(?:"[^"\n]*"|'[^'\n]*'|\{[^}\n]*\})/g, (match) =>
    " ".repeat(match.length),
  );
}

// Anything that could begin a fact of any kind. Most lines of a site hold
// none, and one search through the whole file for this finds the few lines
// worth the patterns below, instead of testing every line with each of them.
const MIGHT_HOLD_FACT =
  /@|https?:|www\.|\d[\d\s().-]{6,}\d|[★⭐]|star|\/\s*5|out of 5|\brat|reviews|ratings|[–—]|\d\s*(?:[ap]m)?\s*-\s*\d|\bto\s+\d|until/gi;

/** The indexes of the lines of `text` that `MIGHT_HOLD_FACT` finds something on. */
function linesWorthReading(text: string, lineStarts: readonly number[]): number[] {
  const found: number[] = [];
  let line = 0;
  MIGHT_HOLD_FACT.lastIndex = 0;
  for (let match = MIGHT_HOLD_FACT.exec(text); match !== null; match = MIGHT_HOLD_FACT.exec(text)) {
    while (line + 1 < lineStarts.length && (lineStarts[line + 1] as number) <= match.index) line += 1;
    // A match can run over a line break (blanks before a dash); every line
    // it touches is read, and the search goes on at the next line, because
    // a line once chosen is read whole anyway.
    const end = match.index + Math.max(match[0].length, 1) - 1;
    if (found[found.length - 1] !== line) found.push(line);
    while (line + 1 < lineStarts.length && (lineStarts[line + 1] as number) <= end) found.push(++line);
    if (line + 1 >= lineStarts.length) break;
    MIGHT_HOLD_FACT.lastIndex = lineStarts[line + 1] as number;
  }
  return found;
}

/** The stray facts of one file. */
export function checkFileFacts(path: string, text: string, allowed: AllowedFacts): FactWarning[] {
  const warnings: FactWarning[] = [];
  // Drawing attributes hold runs of numbers (an SVG path is a long run of
  // digit groups), so they are blanked before anything is searched:
  // otherwise nearly every line of a page with icons would look like it
  // might hold a phone number.
  const source = withoutComments(text);
  const visible = /\d/.test(source) && source.includes("=") ? withoutDrawing(source) : source;
  const lineStarts = [0];
  for (let at = visible.indexOf("\n"); at >= 0; at = visible.indexOf("\n", at + 1)) lineStarts.push(at + 1);
  for (const index of linesWorthReading(visible, lineStarts)) {
    const start = lineStarts[index] as number;
    const next = lineStarts[index + 1];
    const line = visible.slice(start, next === undefined ? visible.length : next - 1);
    const digits = /\d/.test(line);
    const at = line.includes("@");
    const web = /https?:|www\./i.test(line);
    if (!digits && !at && !web) continue;
    const numeric =
      digits && (/\d[\d\s().-]{6,}\d/.test(line) || /[★⭐]|star|\/\s*5|out of 5|\brat|reviews|ratings|[–—]|\d\s*(?:[ap]m)?\s*-\s*\d|\bto\s+\d|until/i.test(line));
    const add = (kind: FactKind, found: string) => warnings.push({ file: path, line: index + 1, text: found, kind });
    const taken: Array<[number, number]> = [];
    const claim = (start: number, length: number) => taken.push([start, start + length]);
    const isTaken = (start: number) => taken.some(([from, to]) => start >= from && start < to);

    if (at) {
      for (const match of line.matchAll(EMAIL)) {
        claim(match.index ?? 0, match[0].length);
        const email = match[0].toLowerCase();
        if (/^[^@]+@(?:[a-z0-9-]+\.)*example\.(?:com|org|net)$/.test(email)) continue;
        if (!allowed.emails.has(email)) add("email", match[0]);
      }
    }
    if (web) {
      for (const match of line.matchAll(URL_TEXT)) {
        claim(match.index ?? 0, match[0].length);
        const address = normaliseAddress(match[0].replace(/[.;:!?]+$/, ""));
        if (!addressAllowed(address, allowed)) add("address", match[0]);
      }
    }
    if (!numeric) continue;
    if (/\d[\d\s().-]{6,}\d/.test(line)) {
      for (const candidate of phoneCandidates(line)) {
        if (isTaken(candidate.index)) continue;
        if (!phoneAllowed(phoneDigits(candidate.text), allowed)) add("phone", candidate.text);
      }
    }
    if (/[★⭐]|star|\/\s*5|out of 5|\brat/i.test(line)) {
      for (const pattern of RATING_PATTERNS) {
        for (const match of line.matchAll(pattern)) {
          if (!allowed.ratings.has(normaliseRating(match[1] as string))) add("rating", match[0].trim());
        }
      }
    }
    if (/reviews|ratings/i.test(line)) {
      for (const match of line.matchAll(REVIEWS)) {
        const count = (match[1] as string).replace(/[.,]/g, "");
        if (!allowed.reviewCounts.has(String(Number(count)))) add("reviews", match[0].trim());
      }
    }
    // A range of bare numbers is hours only on a line that names days; a
    // range written as clock times is hours anywhere.
    if (/[–—]|\d\s*(?:[ap]m)?\s*-\s*\d|\bto\s+\d|until/i.test(line)) {
      for (const range of timeRanges(line, !DAY_NAME.test(line))) if (!allowed.hours.has(range.key)) add("hours", range.text);
    }
  }
  return warnings;
}

/** The stray facts of a site: every checked file, in path order. */
export function checkFacts(
  files: Readonly<Record<string, string>>,
  record: AnyBusinessRecord | null | undefined,
  extraLinks: readonly string[] = [],
): FactWarning[] {
  const allowed = allowedFacts(record, extraLinks);
  return Object.keys(files)
    .filter(isCheckedFile)
    .sort()
    .flatMap((path) => checkFileFacts(path, path === "index.html" ? blankSiteFacts(files[path] as string) : (files[path] as string), allowed));
}

/** A fact warning as a line of the log. */
export function factLogLine(warning: FactWarning): string {
  return `Not in the business details: ${warning.kind} “${warning.text}” in ${warning.file} (line ${warning.line}).`;
}
