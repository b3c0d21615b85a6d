// The business record made from a picked listing. What the record holds is
// what the generated page may say: only what the search returned, with links
// normalised, and nothing else. A member is present only when it has a value.

import type { BusinessRecord } from "../studio/engine/records";
import { networkOf, normaliseWebAddress } from "./links";
import { LISTING_NETWORKS, type BusinessListing } from "./listing";

const nonEmpty = (text: string | undefined): text is string => text !== undefined && text.trim() !== "";
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function businessRecordOf(listing: BusinessListing): BusinessRecord {
  const record: BusinessRecord = { name: listing.name.trim(), raw: listing.raw };
  if (nonEmpty(listing.id)) record.id = listing.id;
  if (nonEmpty(listing.category)) record.category = listing.category;
  if (isNumber(listing.rating)) record.rating = listing.rating;
  if (isNumber(listing.reviewCount)) record.reviewCount = listing.reviewCount;
  if (nonEmpty(listing.address)) record.address = listing.address;
  if (nonEmpty(listing.phone)) record.phone = listing.phone;

  // The website is normalised once; a page on a social network is not a site
  // of the business's own, so it goes to the social links instead.
  const website = normaliseWebAddress(listing.website);
  const websiteNetwork = website === undefined ? undefined : networkOf(website);
  if (website !== undefined && websiteNetwork === undefined) record.website = website;

  if (nonEmpty(listing.email)) record.email = listing.email;
  if (isNumber(listing.latitude)) record.latitude = listing.latitude;
  if (isNumber(listing.longitude)) record.longitude = listing.longitude;
  if (listing.images !== undefined && listing.images.length > 0) record.images = [...listing.images];

  const socialLinks: Record<string, string> = {};
  for (const network of LISTING_NETWORKS) {
    const address = normaliseWebAddress(listing[network]);
    if (address !== undefined) socialLinks[network] = address;
  }
  if (website !== undefined && websiteNetwork !== undefined) socialLinks[websiteNetwork] = website;
  if (Object.keys(socialLinks).length > 0) record.socialLinks = socialLinks;

  if (listing.openingHours !== undefined && Object.keys(listing.openingHours).length > 0) {
    record.openingHours = { ...listing.openingHours };
  }
  return record;
}

/** How many of address, phone, website, rating and pictures the record holds (0 to 5). */
export function verifiedDetailCount(record: BusinessRecord): number {
  return [
    record.address !== undefined,
    record.phone !== undefined,
    record.website !== undefined,
    record.rating !== undefined,
    record.images !== undefined && record.images.length > 0,
  ].filter(Boolean).length;
}
