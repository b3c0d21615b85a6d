// The rules that turn what the user typed into the builders' forms into the
// values a business record holds. They are plain functions of text so the
// forms, the sidebar summary and the records all agree on what counts as
// given: a value that cleans to nothing is left out of the record rather
// than stored empty.

/** A trimmed value, or undefined when nothing is left. */
export function cleanText(value: string | null | undefined): string | undefined {
  const trimmed = (value ?? "").trim();
  return trimmed === "" ? undefined : trimmed;
}

/** True when the value has something other than white space. */
export function isFilled(value: string | null | undefined): boolean {
  return cleanText(value) !== undefined;
}

const LEADING_MARK = /^[-•*]\s*/u;

function cleanEntries(pieces: readonly string[]): string[] {
  const seen = new Set<string>();
  const entries: string[] = [];
  for (const piece of pieces) {
    // JavaScript's \s covers the no-break space, so a line pasted from a
    // word processor collapses like one typed by hand.
    const entry = piece.replace(/\s+/gu, " ").trim().replace(LEADING_MARK, "");
    if (entry === "") continue;
    const folded = entry.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    entries.push(entry);
  }
  return entries;
}

/**
 * One entry per line (skills, services, clients): blanks collapsed, a leading
 * bullet, hyphen or asterisk removed, empty lines and repeats dropped (a
 * repeat differs from an earlier entry at most in letter case).
 */
export function cleanLines(text: string | null | undefined): string[] {
  return cleanEntries((text ?? "").split(/\r\n|\r|\n/));
}

/** Tags: like lines, but commas separate entries as well. */
export function cleanTags(text: string | null | undefined): string[] {
  return cleanEntries((text ?? "").split(/\r\n|\r|\n|,/));
}

// A host name with at least one dot and a final label of two or more
// characters, followed by a path, a query, a fragment or nothing. A port is
// not accepted: an address that needs one is pasted with its scheme.
const BARE_HOST = /^(?:[\p{L}\p{N}_-]+\.)+[\p{L}\p{N}-]{2,}(?=[/?#]|$)/u;

/**
 * A web address as the record stores it, or undefined when the text is not
 * one. Addresses with a scheme are kept as typed; a bare host name gets
 * https:// in front. A percent sign followed by white space is the mark of
 * text that was never an address (such as "50% off"), so it is dropped.
 */
export function webAddress(value: string | null | undefined): string | undefined {
  const text = cleanText(value);
  if (text === undefined) return undefined;
  if (/^https?:\/\//i.test(text)) return text;
  if (/%\s/u.test(text)) return undefined;
  const rest = text.startsWith("//") ? text.slice(2) : text;
  return BARE_HOST.test(rest) ? `https://${rest}` : undefined;
}

/** The profile address prefixes for the networks where a handle is enough. */
export const HANDLE_HOSTS = {
  instagram: "https://www.instagram.com/",
  facebook: "https://www.facebook.com/",
} as const;

/**
 * A profile link: a web address when the text is one; otherwise, for a
 * network with a handle host, the handle appended to that host (leading @
 * signs, any query or fragment and trailing slashes removed); otherwise
 * nothing, because a bare name on a network that needs a full address cannot
 * be turned into one reliably.
 */
export function profileLink(value: string | null | undefined, handleHost?: string): string | undefined {
  const address = webAddress(value);
  if (address !== undefined) return address;
  if (handleHost === undefined) return undefined;
  const handle = (cleanText(value) ?? "")
    .replace(/^@+/u, "")
    .replace(/[?#].*$/su, "")
    .replace(/\/+$/u, "")
    .trim();
  // A handle is one word: text with blanks in it is a name or a sentence,
  // and appending it to the host would make an address that leads nowhere.
  if (handle === "" || /\s/u.test(handle)) return undefined;
  return `${handleHost}${handle}`;
}

/** The shop's WhatsApp number as digits only, or undefined with fewer than 8 digits. */
export function whatsappDigits(value: string | null | undefined): string | undefined {
  const digits = (value ?? "").replace(/\D+/gu, "");
  return digits.length >= 8 ? digits : undefined;
}

/** True when the text contains at least one digit (the summary shows such a number as typed). */
export function hasDigit(value: string | null | undefined): boolean {
  return /\d/u.test(value ?? "");
}

/**
 * A product's price as a number, or undefined. Prices are typed the way
 * people write them, so a currency sign is ignored, "1,200" and "1.200" are
 * thousands, "12,5" is a decimal, and "1.234,56" reads as 1234.56. A minus
 * sign anywhere means it is not a price.
 */
export function parsePrice(value: string | number | null | undefined): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) && value >= 0 ? value : undefined;
  const text = value ?? "";
  if (text.includes("-")) return undefined;
  let kept = text.replace(/[^\d.,]+/gu, "");
  if (/^\d+[.,]\d{3}$/u.test(kept)) {
    kept = kept.replace(/[.,]/u, "");
  } else {
    const last = Math.max(kept.lastIndexOf("."), kept.lastIndexOf(","));
    const decimals = last > 0 ? kept.slice(last + 1) : "";
    if (last > 0 && /^\d{1,2}$/u.test(decimals)) {
      kept = `${kept.slice(0, last).replace(/[.,]/gu, "")}.${decimals}`;
    } else {
      kept = kept.replace(/[.,]/gu, "");
    }
  }
  if (!/^\d+(\.\d+)?$/u.test(kept)) return undefined;
  const number = Number(kept);
  return Number.isFinite(number) ? number : undefined;
}
