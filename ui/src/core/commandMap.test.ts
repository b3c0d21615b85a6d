import { describe, expect, it } from "vitest";
import { readCoreCommandNames } from "../test/coreCommandNames.mjs";
import { COMMAND_NAMES, OPERATION_LABELS } from "./commandMap";

// Comparing with the names the core's build writes out keeps the interface's
// contract from drifting away from the core's command table.
describe("the command contract", () => {
  it("names exactly the core's commands, in the core's order", () => {
    expect(readCoreCommandNames()).toEqual([...COMMAND_NAMES]);
  });

  it("has an operation label entry for every command and for nothing else", () => {
    expect(Object.keys(OPERATION_LABELS).sort()).toEqual([...COMMAND_NAMES].sort());
  });
});
