// Turns whatever JSON the business-search service answered with into uniform
// listings. The service is not trusted to follow one schema: every field has
// a list of names it may arrive under (camelCase, snake_case, the names of
// several listing providers), and the first one present wins. These alias
// lists are the wire format; change them only together with the service.

import { networkOf } from "./links";

export type Json = unknown;
type JsonObject = Record<string, Json>;

/** The social networks a listing may carry a link for, in the order they are read. */
export const LISTING_NETWORKS = ["instagram", "facebook", "twitter", "linkedin", "youtube", "yelp"] as const;
export type ListingNetwork = (typeof LISTING_NETWORKS)[number];

/**
 * One normalised result. Every field but `name` may be absent; absent means
 * that the service did not say, never an empty string.
 */
export type BusinessListing = {
  name: string;
  id?: string;
  placeId?: string;
  category?: string;
  categories?: string[];
  /** Stars on a 0 to 5 scale, one decimal. */
  rating?: number;
  reviewCount?: number;
  address?: string;
  phone?: string;
  /** As the service wrote it; it may lack a scheme or be a social page. */
  website?: string;
  email?: string;
  latitude?: number;
  longitude?: number;
  instagram?: string;
  facebook?: string;
  twitter?: string;
  linkedin?: string;
  youtube?: string;
  yelp?: string;
  image?: string;
  images?: string[];
  openingHours?: Record<string, string>;
  /** The service's own object for this listing, minus its bulky lists. */
  raw: JsonObject;
};

// ---------------------------------------------------------------------------
// Alias lists

export const ALIASES = {
  name: ["name", "title", "businessName", "business_name", "displayName", "display_name", "company", "companyName", "company_name", "storeName", "store_name", "placeName", "place_name", "label"],
  id: ["id", "placeId", "place_id", "placeID", "cid", "dataId", "data_id", "businessId", "business_id", "fid", "googleMapsUrl"],
  placeId: ["placeId", "place_id", "placeID", "cid"],
  category: ["category", "categories", "categoryName", "category_name", "type", "businessType", "business_type", "primaryType", "primary_type", "classification", "kind", "industry"],
  rating: ["rating", "stars", "starRating", "star_rating", "averageRating", "score", "reviewRating"],
  reviewCount: ["reviewCount", "review_count", "reviewsCount", "reviews_count", "numberOfReviews", "number_of_reviews", "userRatingCount", "userRatingsTotal", "user_ratings_total", "totalReviews", "total_reviews", "reviewsCountText", "reviews"],
  address: ["address", "formattedAddress", "formatted_address", "fullAddress", "full_address", "streetAddress", "street_address", "location", "addressLine", "vicinity"],
  city: ["city", "locality", "town", "addressLocality", "municipality", "region"],
  phone: ["phone", "phoneNumber", "phone_number", "internationalPhoneNumber", "nationalPhoneNumber", "telephone", "tel", "telephoneNumber", "formattedPhoneNumber", "formatted_phone_number", "contactInfo", "phoneUnformatted"],
  website: ["website", "websiteUri", "website_uri", "url", "site", "webSite", "link", "homepage", "domain", "websiteUrl"],
  email: ["email", "emailAddress", "email_address", "emails", "mail", "contactEmail"],
  latitude: ["latitude", "lat", "Latitude", "y"],
  longitude: ["longitude", "lng", "lon", "long", "Longitude", "x"],
  picture: ["image", "imageUrl", "image_url", "photo", "photoUrl", "photo_url", "thumbnail", "thumbnailUrl", "thumbnail_url", "cover", "coverImage", "cover_image", "mainImage", "main_image", "logo", "icon", "iconUrl", "placePhoto"],
  pictureLists: ["images", "photos", "gallery", "imageUrls", "image_urls", "photoUrls", "photo_urls"],
  instagram: ["instagram", "instagramUrl", "instagram_url", "instagramLink"],
  facebook: ["facebook", "facebookUrl", "facebook_url", "fb", "fbUrl"],
  twitter: ["twitter", "twitterUrl", "twitter_url", "x", "xUrl"],
  linkedin: ["linkedin", "linkedinUrl", "linkedin_url"],
  youtube: ["youtube", "youtubeUrl", "youtube_url"],
  yelp: ["yelp", "yelpUrl", "yelp_url"],
  openingHours: ["regularOpeningHours", "currentOpeningHours", "openingHours", "opening_hours", "openingHoursText", "opening_hours_text", "hours", "businessHours", "business_hours", "schedule", "workHours", "work_hours"],
} as const satisfies Record<string, readonly string[]>;

/** Where the list of listings may sit in an object body, tried in this order. */
export const CONTAINER_KEYS = ["businesses", "results", "data", "items", "places", "list", "leads", "records", "maps", "organic"] as const;
/** Where the service's count of all matches may sit. */
export const TOTAL_KEYS = ["totalReturned", "total", "totalResults", "total_results", "count", "totalCount"] as const;
/** Members an item without a name of its own may hold its listing in. */
export const NESTED_KEYS = ["business", "place", "result", "item", "data", "details", "info"] as const;
export const SOCIAL_CONTAINERS = ["socialLinks", "socials", "social", "profiles"] as const;
/** Lists left out of `raw`, because they are bulky and the record needs none of them. */
const BULKY_LISTS = ["photos", "reviews", "reviewSnippets", "featuredImages", "openingHours"] as const;

const ADDRESS_PARTS = {
  line: ["formattedAddress", "formatted_address", "addressLine1", "address_line_1", "street", "streetAddress", "address1", "line1", "address"],
  city: ["city", "locality", "town", "addressLocality", "village"],
  region: ["state", "region", "province", "addressRegion"],
  postal: ["postalCode", "postcode", "zip", "zipCode", "postal_code"],
  country: ["country", "countryCode", "addressCountry"],
} as const;
const FALLBACK_REGION = ["state", "region", "province", "addressRegion", "addressState"] as const;
const FALLBACK_COUNTRY = ["country", "countryName", "addressCountry"] as const;
const GEOMETRY_LAT = ["lat", "latitude", "Latitude", "y"] as const;
const GEOMETRY_LNG = ["lng", "lon", "longitude", "Longitude", "x"] as const;

// The alias lists read from every item. Instead of probing each item for
// every alias (hundreds of missing-member lookups on objects of many
// shapes), each item's own members are walked once and matched against this
// index; the alias with the lowest rank among those present wins, which is
// exactly "the first alias, in list order, that is present".
const ITEM_FIELDS = {
  name: ALIASES.name,
  id: ALIASES.id,
  placeId: ALIASES.placeId,
  category: ALIASES.category,
  rating: ALIASES.rating,
  reviewCount: ALIASES.reviewCount,
  address: ALIASES.address,
  city: ALIASES.city,
  region: FALLBACK_REGION,
  postal: ADDRESS_PARTS.postal,
  country: FALLBACK_COUNTRY,
  phone: ALIASES.phone,
  website: ALIASES.website,
  email: ALIASES.email,
  latitude: ALIASES.latitude,
  longitude: ALIASES.longitude,
  picture: ALIASES.picture,
  instagram: ALIASES.instagram,
  facebook: ALIASES.facebook,
  twitter: ALIASES.twitter,
  linkedin: ALIASES.linkedin,
  youtube: ALIASES.youtube,
  yelp: ALIASES.yelp,
  socials: SOCIAL_CONTAINERS,
  openingHours: ALIASES.openingHours,
} as const satisfies Record<string, readonly string[]>;
type ItemField = keyof typeof ITEM_FIELDS;

const FIELD_NAMES = Object.keys(ITEM_FIELDS) as ItemField[];
const FIELD_SLOT = Object.fromEntries(FIELD_NAMES.map((field, slot) => [field, slot])) as Record<ItemField, number>;
/** Member name → pairs of (field slot, rank of the name in that field's list). */
const MEMBER_INDEX = new Map<string, number[]>();
FIELD_NAMES.forEach((field, slot) => {
  ITEM_FIELDS[field].forEach((alias: string, rank: number) => {
    const hits = MEMBER_INDEX.get(alias) ?? [];
    hits.push(slot, rank);
    MEMBER_INDEX.set(alias, hits);
  });
});
const NAME_ALIASES: ReadonlySet<string> = new Set(ALIASES.name);

/** The first present value of every item field, read in one walk over the item's members. */
class Present {
  private readonly values: Json[] = new Array<Json>(FIELD_NAMES.length);
  private readonly ranks: number[] = new Array<number>(FIELD_NAMES.length).fill(Number.MAX_SAFE_INTEGER);

  constructor(item: JsonObject) {
    for (const member of Object.keys(item)) {
      const hits = MEMBER_INDEX.get(member);
      if (hits === undefined) continue;
      const value = item[member];
      if (value === undefined || value === null || value === "") continue;
      for (let i = 0; i < hits.length; i += 2) {
        const slot = hits[i]!;
        const rank = hits[i + 1]!;
        if (rank < this.ranks[slot]!) {
          this.ranks[slot] = rank;
          this.values[slot] = value;
        }
      }
    }
  }

  get(field: ItemField): Json {
    return this.values[FIELD_SLOT[field]];
  }
}

// ---------------------------------------------------------------------------
// Reading values

function isObject(value: Json): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The value of the first alias the object has that is neither null nor an empty string. */
function firstPresent(object: JsonObject, aliases: readonly string[]): Json {
  for (const alias of aliases) {
    const value = object[alias];
    if (value !== undefined && value !== null && value !== "") return value;
  }
  return undefined;
}

/** A trimmed, non-empty string, or a finite number written in decimal. */
export function readText(value: Json): string | undefined {
  if (typeof value === "string") {
    const trimmed = value.trim();
    return trimmed === "" ? undefined : trimmed;
  }
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return undefined;
}

const NUMBER_IN_TEXT = /-?\d+(?:[.,]\d+)?/;
const ALL_SPACE = /\s+/g;

/** A finite number, or the first number written in a text ("4,5 stars" is 4.5). */
export function readNumber(value: Json): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value !== "string") return undefined;
  const match = NUMBER_IN_TEXT.exec(value.replace(ALL_SPACE, ""));
  if (match === null) return undefined;
  const number = Number(match[0].replace(",", "."));
  return Number.isFinite(number) ? number : undefined;
}

function readWhole(value: Json): number | undefined {
  const number = readNumber(value);
  return number === undefined ? undefined : Math.max(0, Math.round(number));
}

/** Texts only, empty and repeated ones dropped, joined with ", "; undefined when none is left. */
function joinParts(parts: readonly (string | undefined)[]): string | undefined {
  const kept: string[] = [];
  for (const part of parts) if (part !== undefined && !kept.includes(part)) kept.push(part);
  return kept.length === 0 ? undefined : kept.join(", ");
}

/** An address written as an object, composed into one line. */
function composeAddress(object: JsonObject): string | undefined {
  const parts: (string | undefined)[] = [readText(firstPresent(object, ADDRESS_PARTS.line))];
  for (const group of [ADDRESS_PARTS.city, ADDRESS_PARTS.region, ADDRESS_PARTS.postal, ADDRESS_PARTS.country]) {
    for (const name of group) parts.push(readText(object[name]));
  }
  return joinParts(parts);
}

/** An object composed as an address, an array's texts joined with ", ", else plain text. */
function readFieldText(value: Json): string | undefined {
  if (isObject(value)) return composeAddress(value);
  if (Array.isArray(value)) {
    const texts: string[] = [];
    for (const item of value) {
      const text = readText(item);
      if (text !== undefined) texts.push(text);
    }
    return texts.length === 0 ? undefined : texts.join(", ");
  }
  return readText(value);
}

const isWebAddress = (text: string | undefined): text is string => text !== undefined && /^https?:\/\//i.test(text);

// ---------------------------------------------------------------------------
// Fields

function cutCategory(text: string): string {
  const trimmed = text.trim();
  const first = trimmed.split(/[,|]/, 1)[0]!.trim();
  return first === "" ? trimmed : first;
}

function readCategory(value: Json): string | undefined {
  let result: string | undefined;
  if (typeof value === "string") result = cutCategory(value);
  else if (Array.isArray(value)) {
    for (const item of value) {
      if (typeof item === "string" && item.trim() !== "") {
        result = cutCategory(item);
        break;
      }
      if (isObject(item)) {
        const named = [item.name, item.title, item.type].find((member) => typeof member === "string" && member.trim() !== "");
        if (typeof named === "string") {
          result = cutCategory(named);
          break;
        }
      }
    }
  } else if (isObject(value)) result = readText(firstPresent(value, ["name", "title", "displayName", "type", "category"]));
  return result === "" ? undefined : result;
}

const roundToTenth = (value: number) => Math.round(value * 10) / 10;

/**
 * Stars on a 0 to 5 scale. Ratings above 10 and up to 100 are percentages;
 * anything else outside 0 to 5 is dropped rather than guessed at.
 */
function readRating(value: Json): number | undefined {
  const number = isObject(value) ? readNumber(firstPresent(value, ["value", "rating", "score", "amount"])) : readNumber(value);
  if (number === undefined || number < 0) return undefined;
  if (number <= 5) return roundToTenth(number);
  if (number > 10 && number <= 100) {
    // value ÷ 100 × 5 to one decimal is the whole number nearest value ÷ 2,
    // divided by ten; written so, 87 gives 4.4 without a binary rounding slip.
    const stars = Math.round(number / 2) / 10;
    return stars === 0 ? undefined : stars;
  }
  return undefined;
}

function readReviewCount(value: Json): number | undefined {
  if (Array.isArray(value)) return value.length;
  if (isObject(value)) return readWhole(firstPresent(value, ["total", "count", "value"]));
  return readWhole(value);
}

function firstTextItem(list: Json[]): string | undefined {
  for (const item of list) {
    const text = readText(item);
    if (text !== undefined) return text;
  }
  return undefined;
}

function readPhone(value: Json): string | undefined {
  if (isObject(value)) {
    return (
      readText(firstPresent(value, ["phone", "number", "phoneNumber", "value", "formatted"])) ??
      readText(firstPresent(value, ["international", "e164", "national"]))
    );
  }
  if (Array.isArray(value)) return firstTextItem(value);
  return readText(value);
}

function readEmail(value: Json): string | undefined {
  if (Array.isArray(value)) return firstTextItem(value);
  if (isObject(value)) return readText(firstPresent(value, ["email", "address", "value"]));
  return readText(value);
}

function readAddress(present: Present): string | undefined {
  const value = present.get("address");
  if (value !== undefined) return readFieldText(value);
  return joinParts([
    readFieldText(present.get("city")),
    readText(present.get("region")),
    readText(present.get("postal")),
    readText(present.get("country")),
  ]);
}

const COORDINATE_PAIR = /(-?\d+(?:\.\d+)?)\s*[,;]\s*(-?\d+(?:\.\d+)?)/;

function readCoordinates(item: JsonObject, present: Present): { latitude?: number; longitude?: number } {
  let latitude = readNumber(present.get("latitude"));
  let longitude = readNumber(present.get("longitude"));
  const geometry = item.geometry;
  if ((latitude === undefined || longitude === undefined) && isObject(geometry)) {
    const place = isObject(geometry.location) ? geometry.location : geometry;
    latitude ??= readNumber(firstPresent(place, GEOMETRY_LAT));
    longitude ??= readNumber(firstPresent(place, GEOMETRY_LNG));
  }
  const location = item.location;
  if ((latitude === undefined || longitude === undefined) && isObject(location)) {
    latitude ??= readNumber(firstPresent(location, ALIASES.latitude));
    longitude ??= readNumber(firstPresent(location, ALIASES.longitude));
  }
  if (latitude === undefined || longitude === undefined) {
    const text = typeof item.coordinates === "string" ? item.coordinates : typeof location === "string" ? location : undefined;
    const match = text === undefined ? null : COORDINATE_PAIR.exec(text);
    if (match !== null) {
      latitude ??= Number(match[1]);
      longitude ??= Number(match[2]);
    }
  }
  const result: { latitude?: number; longitude?: number } = {};
  if (latitude !== undefined && latitude >= -90 && latitude <= 90) result.latitude = latitude;
  if (longitude !== undefined && longitude >= -180 && longitude <= 180) result.longitude = longitude;
  return result;
}

function readSocialLinks(present: Present, website: string | undefined): Partial<Record<ListingNetwork, string>> {
  const links: Partial<Record<ListingNetwork, string>> = {};
  const container = present.get("socials");
  for (const network of LISTING_NETWORKS) {
    const own = readFieldText(present.get(network));
    if (isWebAddress(own)) {
      links[network] = own;
      continue;
    }
    if (isObject(container)) {
      const entry = readText(container[network]);
      if (isWebAddress(entry)) links[network] = entry;
    }
  }
  if (website !== undefined) {
    const network = networkOf(website);
    if (network !== undefined && network !== "tiktok" && links[network] === undefined) links[network] = website;
  }
  return links;
}

/** A picture as a URL: web addresses as they are, site paths and photo resource names on the service. */
export function pictureUrl(text: string, baseUrl: string): string | undefined {
  if (/^https?:\/\//i.test(text)) return text;
  if (text.startsWith("/")) return baseUrl + text;
  if (/^places\//i.test(text) && /.\/photos\/./i.test(text)) return `${baseUrl}/api/photo?name=${encodeURIComponent(text)}`;
  return undefined;
}

const LIST_PICTURE_ALIASES = ["name", ...ALIASES.picture, "url", "src", "link"] as const;

function pictureText(value: Json): string | undefined {
  if (typeof value === "string") return readText(value);
  if (isObject(value)) return readFieldText(firstPresent(value, LIST_PICTURE_ALIASES));
  return undefined;
}

function readPictures(item: JsonObject, present: Present, baseUrl: string): string[] {
  const urls: string[] = [];
  const add = (text: string | undefined) => {
    if (text === undefined) return;
    const url = pictureUrl(text, baseUrl);
    if (url !== undefined && !urls.includes(url)) urls.push(url);
  };
  for (const key of ALIASES.pictureLists) {
    const value = item[key];
    if (typeof value === "string") add(readText(value));
    else if (Array.isArray(value)) for (const entry of value) add(pictureText(entry));
  }
  if (urls.length === 0) add(pictureText(present.get("picture")));
  return urls;
}

function readOpeningHours(value: Json): Record<string, string> | undefined {
  const hours: Record<string, string> = {};
  let found = false;
  const put = (day: string, text: string) => {
    hours[day] = text;
    found = true;
  };
  if (isObject(value)) {
    const descriptions = Array.isArray(value.weekdayDescriptions)
      ? value.weekdayDescriptions
      : Array.isArray(value.weekday_descriptions)
        ? value.weekday_descriptions
        : undefined;
    if (descriptions !== undefined) {
      for (const entry of descriptions) {
        const text = readText(entry);
        if (text === undefined) continue;
        const colon = text.indexOf(":");
        const day = (colon === -1 ? text : text.slice(0, colon)).trim();
        if (day !== "") put(day, colon === -1 ? "" : text.slice(colon + 1).trim());
      }
      if (found) return hours;
    }
    for (const [key, member] of Object.entries(value)) {
      const text = Array.isArray(member)
        ? member
            .map(readText)
            .filter((part): part is string => part !== undefined)
            .join(" / ")
        : readText(member);
      if (text !== undefined && text !== "") put(key, text);
    }
  } else if (Array.isArray(value)) {
    for (const entry of value) {
      if (isObject(entry)) {
        const day = readText(firstPresent(entry, ["day", "date", "name"]));
        const text = readText(firstPresent(entry, ["hours", "time", "text", "open", "description"]));
        if (day !== undefined && text !== undefined) put(day, text);
        continue;
      }
      const text = readText(entry);
      const colon = text === undefined ? -1 : text.indexOf(":");
      if (text === undefined || colon === -1) continue;
      const day = text.slice(0, colon).trim();
      if (day !== "") put(day, text.slice(colon + 1).trim());
    }
  } else if (typeof value === "string" && value.trim() !== "") put("Opening hours", value.trim());
  return found ? hours : undefined;
}

const BULKY: ReadonlySet<string> = new Set(BULKY_LISTS);

function rawCopy(item: JsonObject): JsonObject {
  const raw: JsonObject = {};
  for (const key of Object.keys(item)) {
    const value = item[key];
    if (!(BULKY.has(key) && Array.isArray(value))) raw[key] = value;
  }
  return raw;
}

// ---------------------------------------------------------------------------
// Items

function hasName(value: Json): value is JsonObject {
  if (!isObject(value)) return false;
  for (const key of Object.keys(value)) {
    if (!NAME_ALIASES.has(key)) continue;
    const member = value[key];
    if (typeof member === "string" && member.trim() !== "") return true;
  }
  return false;
}

/** The listing of an item that has a name of its own; undefined when its name reads empty. */
function listingOf(item: JsonObject, baseUrl: string): BusinessListing | undefined {
  const present = new Present(item);
  const name = readFieldText(present.get("name"));
  if (name === undefined) return undefined;
  const listing: BusinessListing = { name, raw: rawCopy(item) };
  const id = readText(present.get("id"));
  if (id !== undefined) listing.id = id;
  const placeId = readText(present.get("placeId"));
  if (placeId !== undefined) listing.placeId = placeId;
  const category = readCategory(present.get("category"));
  if (category !== undefined) {
    listing.category = category;
    listing.categories = [category];
  }
  const rating = readRating(present.get("rating"));
  if (rating !== undefined) listing.rating = rating;
  const reviewCount = readReviewCount(present.get("reviewCount"));
  if (reviewCount !== undefined) listing.reviewCount = reviewCount;
  const address = readAddress(present);
  if (address !== undefined) listing.address = address;
  const phone = readPhone(present.get("phone"));
  if (phone !== undefined) listing.phone = phone;
  const website = readFieldText(present.get("website"));
  if (website !== undefined) listing.website = website;
  const email = readEmail(present.get("email"));
  if (email !== undefined) listing.email = email;
  Object.assign(listing, readCoordinates(item, present), readSocialLinks(present, website));
  const pictures = readPictures(item, present, baseUrl);
  if (pictures.length > 0) {
    listing.image = pictures[0]!;
    listing.images = pictures;
  }
  const openingHours = readOpeningHours(present.get("openingHours"));
  if (openingHours !== undefined) listing.openingHours = openingHours;
  return listing;
}

/**
 * The listing of one item of the list, or undefined when it has none. An
 * item without a name of its own may wrap its listing (a `place` inside a
 * search hit); the wrapper's pictures and id then fill in what the inner
 * listing lacks.
 */
export function normaliseItem(item: Json, baseUrl: string): BusinessListing | undefined {
  if (!isObject(item)) return undefined;
  if (hasName(item)) return listingOf(item, baseUrl);
  for (const key of NESTED_KEYS) {
    const inner = item[key];
    if (!hasName(inner)) continue;
    const listing = listingOf(inner, baseUrl);
    if (listing === undefined) return undefined;
    const outer = new Present(item);
    if (listing.images === undefined) {
      const pictures = readPictures(item, outer, baseUrl);
      if (pictures.length > 0) {
        listing.image = pictures[0]!;
        listing.images = pictures;
      }
    }
    if (listing.id === undefined) {
      const id = readText(outer.get("id"));
      if (id !== undefined) listing.id = id;
    }
    return listing;
  }
  return undefined;
}

// ---------------------------------------------------------------------------
// Bodies

/** The list of items in a body: an array, a list under a container key (one level deep at most), or a named object. */
export function findItems(body: Json): Json[] {
  if (Array.isArray(body)) return body;
  if (!isObject(body)) return [];
  for (const key of CONTAINER_KEYS) {
    const value = body[key];
    if (Array.isArray(value)) return value;
    if (isObject(value)) {
      for (const innerKey of CONTAINER_KEYS) {
        const inner = value[innerKey];
        if (Array.isArray(inner)) return inner;
      }
    }
  }
  return hasName(body) ? [body] : [];
}

/** The service's count of all matches, when an object body sends one. */
export function findTotal(body: Json): number | undefined {
  if (!isObject(body)) return undefined;
  const value = firstPresent(body, TOTAL_KEYS);
  return value === undefined ? undefined : readWhole(value);
}

/** What tells two listings apart: id (or place id), name, address and phone, ignoring letter case. */
function identityOf(listing: BusinessListing): string {
  return [listing.id ?? listing.placeId ?? "", listing.name, listing.address ?? "", listing.phone ?? ""].join("|").toLowerCase();
}

/** Every listing of a body, in the service's order, repeats dropped. */
export function normaliseListings(body: Json, baseUrl: string): BusinessListing[] {
  const listings: BusinessListing[] = [];
  const seen = new Set<string>();
  for (const item of findItems(body)) {
    const listing = normaliseItem(item, baseUrl);
    if (listing === undefined) continue;
    const identity = identityOf(listing);
    if (seen.has(identity)) continue;
    seen.add(identity);
    listings.push(listing);
  }
  return listings;
}

// The search screen needs the key from its first paint, and the
// normalisation above only with the first answer, so the key lives apart.
export { listingKey } from "./listingKey";
