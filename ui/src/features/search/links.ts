// Web addresses as listings give them: with or without a scheme, sometimes a
// page on a social network rather than a site of the business's own. Every
// link that is shown, opened, prewarmed or put into a business record goes
// through `normaliseWebAddress`, so that what the user clicks is what the AI
// is told.

// A host name: two or more dot-separated labels of letters and digits, each
// possibly holding hyphens inside but not at its ends.
const LABEL = "[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?";
const HOST = `${LABEL}(?:\\.${LABEL})+`;
// A path: a slash, then only RFC 3986's unreserved and sub-delimiter
// characters plus percent, colon, at sign, slash, question mark, number sign
// and square brackets.
const PATH = "/[A-Za-z0-9\\-._~!$&'()*+,;=%:@/?#\\[\\]]*";

const BARE_HOST = new RegExp(`^${HOST}$`);
const HOST_AND_PATH = new RegExp(`^${HOST}${PATH}$`);
const SCHEME_RELATIVE = new RegExp(`^//${HOST}(?:${PATH})?$`);
const WEB_SCHEME = /^https?:\/\//i;
// White space of any kind (including the Unicode spaces) and control characters.
// eslint-disable-next-line no-control-regex
const SPACE_OR_CONTROL = /[\s\u0000-\u001f\u007f-\u009f]/u;

/**
 * The address a link text stands for, or undefined when it is none: an
 * http(s) address unchanged, a scheme-relative one or a host name (with or
 * without a path) with "https:" or "https://" in front.
 */
export function normaliseWebAddress(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim();
  if (text === "" || SPACE_OR_CONTROL.test(text)) return undefined;
  if (WEB_SCHEME.test(text)) return text;
  if (SCHEME_RELATIVE.test(text)) return `https:${text}`;
  if (BARE_HOST.test(text) || HOST_AND_PATH.test(text)) return `https://${text}`;
  return undefined;
}

/** The social networks a link can be recognised as a page on. */
export const NETWORKS = ["facebook", "instagram", "linkedin", "youtube", "yelp", "tiktok"] as const;
export type Network = (typeof NETWORKS)[number];

export interface NetworkDisplay {
  domains: readonly string[];
  glyph: string;
  colour: string;
}

// Tested in this order. A host matches a domain when it equals it or ends
// with a dot and the domain, so "m.facebook.com" and "www.yelp.co.uk" match.
export const NETWORK_DISPLAY: Readonly<Record<Network, NetworkDisplay>> = {
  facebook: { domains: ["facebook.com", "fb.com", "fb.me", "m.facebook.com"], glyph: "f", colour: "#1877f2" },
  instagram: { domains: ["instagram.com"], glyph: "◎", colour: "#e1306c" },
  linkedin: { domains: ["linkedin.com"], glyph: "in", colour: "#0a66c2" },
  youtube: { domains: ["youtube.com", "youtu.be"], glyph: "▶", colour: "#e11d10" },
  yelp: { domains: ["yelp.com", "yelp.co.uk"], glyph: "★", colour: "#c41200" },
  tiktok: { domains: ["tiktok.com"], glyph: "♪", colour: "#161823" },
};

/** The lower-case host name of an address as normalised above, or undefined. */
function hostOf(address: string): string | undefined {
  try {
    return new URL(address).hostname.toLowerCase();
  } catch {
    return undefined;
  }
}

/** The recognised network an address (in any form a listing may write it) is a page on. */
export function networkOf(link: unknown): Network | undefined {
  const address = normaliseWebAddress(link);
  if (address === undefined) return undefined;
  const host = hostOf(address);
  if (host === undefined) return undefined;
  for (const network of NETWORKS) {
    if (NETWORK_DISPLAY[network].domains.some((domain) => host === domain || host.endsWith(`.${domain}`))) return network;
  }
  return undefined;
}
