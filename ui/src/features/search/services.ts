// The search feature's connections to the core: the relay for searches, the
// site window and prewarming. Screens use these; tests of the plain modules
// inject their own.

import { desktopClient } from "../../core/client";
import { textRef } from "../../i18n/text";
import { AppError } from "../../core/errors";
import { serviceConfig } from "../../core/serviceConfig";
import { normaliseWebAddress } from "./links";
import type { HttpRelay, SearchBusinesses } from "./searchClient";
import { createSearchState } from "./searchState";

const relay: HttpRelay = (request) => desktopClient.call("http_request", request);

// The client and the reading of the service's answers load with the first
// search: the screen shows its form long before anyone sends it, and the
// start-up should not parse them. A failed load is tried again next time.
let client: Promise<SearchBusinesses> | null = null;

export const searchBusinesses: SearchBusinesses = async (type, country, options) => {
  client ??= import("./searchClient").then(
    ({ createSearchClient }) => createSearchClient({ relay, baseUrl: () => serviceConfig().googleMapsScraperUrl }),
    (failure: unknown) => {
      client = null;
      throw failure;
    },
  );
  return (await client)(type, country, options);
};

/** The one search state of the interface. */
export const searchStore = createSearchState(searchBusinesses);

/**
 * Opens a link in the site window. A link that does not normalise fails
 * here, before the core is asked.
 */
export async function openSite(link: string): Promise<void> {
  const address = normaliseWebAddress(link);
  if (address === undefined) {
    throw new AppError({ kind: "validation", message: textRef("errors.site.notOpenable", { url: link }) });
  }
  await desktopClient.call("open_site_window", { url: address });
}

// A card and the results list may both ask for the same address as they
// appear; one request a minute per address is enough to keep it warm.
const PREWARM_INTERVAL_MS = 60_000;
const prewarmedAt = new Map<string, number>();

/** Asks the core to look up an address the user is likely to open; failures do not matter. */
export function prewarmSite(link: string | undefined, now: number = Date.now()): void {
  const address = normaliseWebAddress(link);
  if (address === undefined) return;
  const last = prewarmedAt.get(address);
  if (last !== undefined && now - last < PREWARM_INTERVAL_MS) return;
  prewarmedAt.set(address, now);
  desktopClient.call("prewarm_site", { url: address }).catch(() => {});
}
