// What a result card and the facts card show, worked out without React: the
// link chips with their labels and notes (as text keys with parameters, for
// the components to translate), the count words of the search screen, and
// the examples and country suggestions under the search bar.

import type { TextKey, TextParams } from "../../i18n/text";
import { NETWORK_DISPLAY, networkOf, normaliseWebAddress, type Network } from "./links";
import type { BusinessListing } from "./listing";

export interface TextRef {
  key: TextKey;
  params?: TextParams;
}

/** How a chip is labelled: "Website", "{network} page" (a website that is a network page), or a network's name. */
export type ChipLabel = { kind: "website" } | { kind: "networkPage"; network: Network } | { kind: "network"; network: Network };

export interface LinkChip {
  /** The listing field the address came from. */
  field: ChipField;
  /** The normalised address, as it is opened. */
  address: string;
  /** The network the address is a page on, when it is recognised. */
  network?: Network;
  label: ChipLabel;
}

export const CHIP_FIELDS = ["website", "instagram", "facebook", "linkedin", "youtube", "yelp"] as const;
export type ChipField = (typeof CHIP_FIELDS)[number];

export const networkNameKey = (network: Network): TextKey => `search.networks.names.${network}`;
export const networkNoteKey = (network: Network): TextKey => `search.networks.notes.${network}`;

/**
 * The link chips of a card, in field order, those that do not normalise
 * skipped; a network page that an earlier chip already shows is left out.
 * Twitter is not shown on cards.
 */
export function linkChips(listing: BusinessListing): LinkChip[] {
  const chips: LinkChip[] = [];
  for (const field of CHIP_FIELDS) {
    const address = normaliseWebAddress(listing[field]);
    if (address === undefined) continue;
    const network = networkOf(address);
    if (network !== undefined) {
      if (chips.some((chip) => chip.address === address)) continue;
      chips.push({ field, address, network, label: field === "website" ? { kind: "networkPage", network } : { kind: "network", network } });
    } else {
      chips.push({ field, address, label: field === "website" ? { kind: "website" } : { kind: "network", network: field } });
    }
  }
  return chips;
}

/** The network the listing's website is a page on, when it is one. */
export function websiteNetwork(listing: BusinessListing): Network | undefined {
  const address = normaliseWebAddress(listing.website);
  return address === undefined ? undefined : networkOf(address);
}

export function networkBadge(network: Network): { glyph: string; colour: string } {
  const { glyph, colour } = NETWORK_DISPLAY[network];
  return { glyph, colour };
}

/**
 * The count word of the search screen, chosen by the count itself rather
 * than by the language's plural rules: 1 one, 2 two, 3 to 10 few, every
 * other count many.
 */
export function searchCountForm(count: number): "one" | "two" | "few" | "many" {
  if (count === 1) return "one";
  if (count === 2) return "two";
  if (count >= 3 && count <= 10) return "few";
  return "many";
}

/** The header line over the results: of-total when the service counted more than it sent. */
export function resultsCountText(count: number, total: number | undefined): TextRef {
  const form = searchCountForm(count);
  if (total !== undefined && total > count) return { key: `search.results.ofTotal.${form}`, params: { count, total } };
  return { key: `search.results.count.${form}`, params: { count } };
}

export const EXAMPLE_SEARCHES: ReadonlyArray<{ type: string; country: string }> = [
  { type: "restaurant", country: "tunisia" },
  { type: "cafe", country: "tunisia" },
  { type: "dentist", country: "tunisia" },
  { type: "hotel", country: "morocco" },
  { type: "gym", country: "france" },
  { type: "car rental", country: "tunisia" },
];

export const COUNTRY_SUGGESTIONS: readonly string[] = [
  "tunisia",
  "algeria",
  "morocco",
  "libya",
  "egypt",
  "france",
  "spain",
  "italy",
  "germany",
  "united kingdom",
  "turkey",
  "saudi arabia",
  "united arab emirates",
  "qatar",
  "united states",
  "canada",
  "brazil",
  "senegal",
  "côte d'ivoire",
  "cameroon",
];

/** The first picture of a listing (or record), if any. */
export function pictureOf(listing: { image?: string; images?: string[] }): string | undefined {
  return listing.image ?? listing.images?.[0];
}
