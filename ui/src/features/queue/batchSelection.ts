// The businesses picked from the search results for one batch, and which of
// them already have a project (the same listing id in a stored record). A
// business with a project stays out of the batch unless the user includes
// it again. Plain store, no React.

import { createStore } from "zustand/vanilla";
import type { BusinessListing } from "../search/listing";

export interface BatchSelection {
  /** Card key to listing, in the order the user picked them. */
  picked: ReadonlyMap<string, BusinessListing>;
  /** Keys of picked businesses that have a project but were included again. */
  included: ReadonlySet<string>;
  /** Listing ids that a stored project was made from. */
  existing: ReadonlySet<string>;
  toggle(key: string, listing: BusinessListing): void;
  includeAgain(key: string, include: boolean): void;
  clear(): void;
  setExisting(ids: Iterable<string>): void;
}

/** True when a stored project was made from this listing. */
export function hasProject(existing: ReadonlySet<string>, listing: BusinessListing): boolean {
  return listing.id !== undefined && listing.id !== "" && existing.has(listing.id);
}

/** The picked businesses as the queue takes them: each with whether it is skipped. */
export function batchEntries(state: Pick<BatchSelection, "picked" | "included" | "existing">): { key: string; listing: BusinessListing; skip: boolean }[] {
  return [...state.picked].map(([key, listing]) => ({ key, listing, skip: hasProject(state.existing, listing) && !state.included.has(key) }));
}

export const batchSelection = createStore<BatchSelection>()((set, get) => ({
  picked: new Map(),
  included: new Set(),
  existing: new Set(),
  toggle(key, listing) {
    const picked = new Map(get().picked);
    const included = new Set(get().included);
    if (picked.has(key)) {
      picked.delete(key);
      included.delete(key);
    } else picked.set(key, listing);
    set({ picked, included });
  },
  includeAgain(key, include) {
    const included = new Set(get().included);
    if (include) included.add(key);
    else included.delete(key);
    set({ included });
  },
  clear() {
    set({ picked: new Map(), included: new Set() });
  },
  setExisting(ids) {
    set({ existing: new Set(ids) });
  },
}));
