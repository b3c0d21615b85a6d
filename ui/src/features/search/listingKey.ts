import type { BusinessListing } from "./listing";

/** The key that identifies a listing's card and the selection. */
export function listingKey(listing: BusinessListing): string {
  return listing.id ?? listing.placeId ?? `${listing.name}|${listing.address ?? ""}|${listing.phone ?? ""}`;
}

/**
 * One key per listing, unique within the list: the listing's own key, and
 * for a second listing with the same key (two branches sharing a listing id,
 * which the de-duplication keeps because their addresses differ) that key
 * with "#2", "#3"… after it. The first of each keeps the plain key, so a
 * selection made by `listingKey` still finds it.
 */
export function listingKeys(listings: readonly BusinessListing[]): string[] {
  const seen = new Map<string, number>();
  return listings.map((listing) => {
    const key = listingKey(listing);
    const count = (seen.get(key) ?? 0) + 1;
    seen.set(key, count);
    return count === 1 ? key : `${key}#${count}`;
  });
}
