// The one search state of the interface. It lives for the whole run, so the
// results survive leaving the search screen and coming back. It holds no
// React: the screen subscribes to it with zustand's hook.

import { createStore, type StoreApi } from "zustand/vanilla";
import { AppError, toAppError } from "../../core/errors";
import type { BusinessListing } from "./listing";
import type { SearchBusinesses, SearchOutcome } from "./searchClient";

export interface SearchQuery {
  type: string;
  country: string;
}

export interface SearchStateValues {
  type: string;
  country: string;
  results: BusinessListing[];
  loading: boolean;
  error: AppError | null;
  outcome: SearchOutcome | null;
  lastQuery: SearchQuery | null;
  selectedId: string | null;
}

export interface SearchStateActions {
  setType(type: string): void;
  setCountry(country: string): void;
  select(key: string | null): void;
  clearError(): void;
  /** Never fails: a failure lands in `error` and the result is an empty list. */
  search(type?: string, country?: string): Promise<BusinessListing[]>;
  retry(): Promise<BusinessListing[]>;
  reset(): void;
}

export type SearchState = SearchStateValues & SearchStateActions;
export type SearchStore = StoreApi<SearchState>;

export const INITIAL_SEARCH: Readonly<Pick<SearchStateValues, "type" | "country">> = { type: "restaurant", country: "tunisia" };

const ENTER_TYPE = "Enter a business type, for example “restaurant” or “dentist”.";
const SEARCH_FAILED = "The search could not be completed.";

export function createSearchState(searchBusinesses: SearchBusinesses): SearchStore {
  return createStore<SearchState>()((set, get) => ({
    ...INITIAL_SEARCH,
    results: [],
    loading: false,
    error: null,
    outcome: null,
    lastQuery: null,
    selectedId: null,

    setType: (type) => set({ type }),
    setCountry: (country) => set({ country }),
    select: (key) => set({ selectedId: key }),
    clearError: () => set({ error: null }),

    async search(typeArg, countryArg) {
      const type = (typeArg ?? get().type).trim();
      const country = (countryArg ?? get().country).trim();
      if (type === "") {
        set({ error: new AppError({ kind: "unknown", message: ENTER_TYPE }), results: [] });
        return [];
      }
      // One search at a time: a second request while one runs changes nothing.
      if (get().loading) return get().results;
      set({ loading: true, error: null, type, country, lastQuery: { type, country } });
      try {
        const outcome = await searchBusinesses(type, country);
        // Nothing is chosen for the user: a card's own button picks its business.
        set({ results: outcome.businesses, outcome, loading: false, error: null, selectedId: null });
        return outcome.businesses;
      } catch (failure) {
        set({ results: [], outcome: null, loading: false, error: toAppError(failure, SEARCH_FAILED) });
        return [];
      }
    },

    retry() {
      const last = get().lastQuery;
      return last === null ? get().search() : get().search(last.type, last.country);
    },

    reset() {
      set({ results: [], error: null, outcome: null, selectedId: null, lastQuery: null, loading: false });
    },
  }));
}
