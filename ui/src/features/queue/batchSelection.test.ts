import { beforeEach, describe, expect, it } from "vitest";
import type { BusinessListing } from "../search/listing";
import { batchEntries, batchSelection } from "./batchSelection";

const listing = (name: string, id?: string): BusinessListing => ({ name, ...(id === undefined ? {} : { id }) }) as BusinessListing;

describe("the batch selection", () => {
  beforeEach(() => {
    batchSelection.getState().clear();
    batchSelection.getState().setExisting([]);
  });

  it("skips a business that already has a project unless it is included again, in the order picked", () => {
    const s = batchSelection.getState();
    s.setExisting(["made"]);
    s.toggle("k2", listing("Made before", "made"));
    s.toggle("k1", listing("New", "new"));
    s.toggle("k3", listing("No id"));
    expect(batchEntries(batchSelection.getState()).map((entry) => [entry.key, entry.skip])).toEqual([
      ["k2", true],
      ["k1", false],
      ["k3", false],
    ]);
    s.includeAgain("k2", true);
    expect(batchEntries(batchSelection.getState())[0]!.skip).toBe(false);
    // Unpicking forgets the inclusion: picked again, it is skipped again.
    s.toggle("k2", listing("Made before", "made"));
    s.toggle("k2", listing("Made before", "made"));
    expect(batchEntries(batchSelection.getState()).find((entry) => entry.key === "k2")!.skip).toBe(true);
  });
});
