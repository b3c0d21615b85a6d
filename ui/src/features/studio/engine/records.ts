// The business records a site is generated from. They are stored as the
// project's `business` member, so later edits, rebuilds and repairs see the
// same facts. A member is present only when it has a value: a business
// without a phone number has no `phone` member rather than an empty one.

/** A local business picked from the business-search results. It carries no `kind`. */
export interface BusinessRecord {
  name: string;
  /** The listing as the business-search service returned it. */
  raw?: Record<string, unknown>;
  id?: string;
  category?: string;
  rating?: number;
  reviewCount?: number;
  address?: string;
  phone?: string;
  /** The business's own website, never a page on a social network. */
  website?: string;
  email?: string;
  latitude?: number;
  longitude?: number;
  images?: string[];
  /** Network name (instagram, facebook, twitter, linkedin, youtube, yelp) to address. */
  socialLinks?: Record<string, string>;
  /** Day to opening hours. */
  openingHours?: Record<string, string>;
  /** Local businesses have none; the member exists here only so the union can be narrowed. */
  kind?: undefined;
  /**
   * Not filled from a listing today, but the prompts read it for every kind
   * of record, so a record that carries one gets its WhatsApp line.
   */
  whatsapp?: string;
  logo?: string;
}

export interface ShopProduct {
  name: string;
  price?: number;
  currency?: string;
  description?: string;
  /** Site URL of the product's picture, such as "/uploads/product-1.jpg". */
  image?: string;
}

/** A shop whose details the user typed in. */
export interface ShopRecord {
  kind: "ecommerce";
  name: string;
  category?: string;
  tagline?: string;
  about?: string;
  highlights?: string;
  currency?: string;
  shippingNote?: string;
  /** Digits only, with the country code. */
  whatsapp?: string;
  phone?: string;
  email?: string;
  address?: string;
  website?: string;
  socialLinks?: Record<string, string>;
  products?: ShopProduct[];
  logo?: string;
  /** Site URLs of the gallery pictures; the first is the banner. */
  images?: string[];
}

export const PORTFOLIO_KINDS = ["portfolio", "video-editor", "graphic-designer", "web-developer"] as const;
export type PortfolioKind = (typeof PORTFOLIO_KINDS)[number];

export interface PortfolioWork {
  title: string;
  role?: string;
  year?: string;
  description?: string;
  url?: string;
  image?: string;
  tags?: string[];
}

/** A one-person portfolio; `kind` is the craft. */
export interface PortfolioRecord {
  kind: PortfolioKind;
  name: string;
  headline?: string;
  about?: string;
  location?: string;
  availability?: string;
  skills?: string[];
  services?: string[];
  clients?: string[];
  email?: string;
  phone?: string;
  website?: string;
  cvUrl?: string;
  showreel?: string;
  /** Profile-link key to address, in the craft's link order. */
  socialLinks?: Record<string, string>;
  works?: PortfolioWork[];
  logo?: string;
  /** Site URLs of the gallery pictures; the first is the portrait. */
  images?: string[];
}

/** Any of the three records. A record without `kind` is a local business. */
export type AnyBusinessRecord = BusinessRecord | ShopRecord | PortfolioRecord;

export const SITE_KINDS = ["local-business", "ecommerce", ...PORTFOLIO_KINDS] as const;
export type SiteKind = (typeof SITE_KINDS)[number];

export function isSiteKind(value: unknown): value is SiteKind {
  return typeof value === "string" && (SITE_KINDS as readonly string[]).includes(value);
}

export function isPortfolioKind(value: unknown): value is PortfolioKind {
  return typeof value === "string" && (PORTFOLIO_KINDS as readonly string[]).includes(value);
}

/**
 * The kind a site is generated as: the requested kind when it is one of the
 * six, else the record's own kind when it is, else a local business.
 */
export function resolveSiteKind(business: { kind?: unknown } | null | undefined, requested?: unknown): SiteKind {
  if (isSiteKind(requested)) return requested;
  const own = business?.kind;
  if (isSiteKind(own)) return own;
  return "local-business";
}
