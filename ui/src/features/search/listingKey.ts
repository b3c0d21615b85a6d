import type { BusinessListing } from "./listing";

/** The key that identifies a listing's card and the selection. */
export function listingKey(listing: BusinessListing): string {
  return listing.id ?? listing.placeId ?? `${listing.name}|${listing.address ?? ""}|${listing.phone ?? ""}`;
}
