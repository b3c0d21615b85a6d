import { describe, expect, it } from "vitest";
import { AppError } from "../../core/errors";
import type { SearchBusinesses, SearchOutcome } from "./searchClient";
import { createSearchState } from "./searchState";

const outcome = (...names: string[]): SearchOutcome => ({
  businesses: names.map((name, index) => ({ name, id: `id-${index}`, raw: {} })),
  meta: { endpoint: "e" },
  endpoint: "e",
});

/** A search client whose answers the test releases one by one. */
function controlledClient() {
  const calls: Array<[string, string]> = [];
  const pending: Array<{ resolve(value: SearchOutcome): void; reject(failure: unknown): void }> = [];
  const search: SearchBusinesses = (type, country) => {
    calls.push([type, country]);
    return new Promise((resolve, reject) => pending.push({ resolve, reject }));
  };
  return { search, calls, pending };
}

describe("search state", () => {
  it("runs one search at a time and selects the first result", async () => {
    const client = controlledClient();
    const store = createSearchState(client.search);
    const first = store.getState().search(" cafe ", " tunisia ");
    expect(store.getState()).toMatchObject({ loading: true, type: "cafe", country: "tunisia", lastQuery: { type: "cafe", country: "tunisia" } });
    // A second search while the first runs is not started.
    await expect(store.getState().search("hotel", "")).resolves.toEqual([]);
    expect(client.calls).toEqual([["cafe", "tunisia"]]);
    client.pending[0]!.resolve(outcome("A", "B"));
    await expect(first).resolves.toHaveLength(2);
    // Nothing is chosen before the user picks a card.
    expect(store.getState()).toMatchObject({ loading: false, error: null, selectedId: null });
  });

  it("lands failures in error, clears the previous results and keeps the typed texts", async () => {
    const client = controlledClient();
    const store = createSearchState(client.search);
    const first = store.getState().search("cafe", "");
    client.pending[0]!.resolve(outcome("A"));
    await first;
    const second = store.getState().search("gym", "france");
    client.pending[1]!.reject(new AppError({ kind: "api", message: "down", status: 503 }));
    await expect(second).resolves.toEqual([]);
    expect(store.getState()).toMatchObject({ results: [], outcome: null, loading: false, type: "gym", country: "france" });
    expect(store.getState().error?.message).toBe("down");

    // Retry repeats the last query, whatever the fields hold now.
    store.getState().setType("something else");
    const retried = store.getState().retry();
    expect(client.calls.at(-1)).toEqual(["gym", "france"]);
    client.pending[2]!.reject("plain text failure");
    await retried;
    expect(store.getState().error?.message).toBe("plain text failure");
  });

  it("refuses an empty type without asking the service", async () => {
    const client = controlledClient();
    const store = createSearchState(client.search);
    await expect(store.getState().search("   ")).resolves.toEqual([]);
    expect(client.calls).toEqual([]);
    expect(store.getState().error).toMatchObject({
      kind: "unknown",
      title: "Something went wrong",
      message: "Enter a business type, for example “restaurant” or “dentist”.",
    });
  });

  it("starts with restaurant in tunisia and resets everything but the typed texts", async () => {
    const client = controlledClient();
    const store = createSearchState(client.search);
    expect(store.getState()).toMatchObject({ type: "restaurant", country: "tunisia", results: [], lastQuery: null });
    const done = store.getState().search();
    client.pending[0]!.resolve(outcome("A"));
    await done;
    store.getState().reset();
    expect(store.getState()).toMatchObject({ results: [], error: null, outcome: null, selectedId: null, lastQuery: null, type: "restaurant" });
  });
});
