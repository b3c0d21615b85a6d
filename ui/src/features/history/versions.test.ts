import { describe, expect, it } from "vitest";
import type { VersionSummary } from "../../core/types";
import { REBUILD_LABEL, generationMessage, relativeTime, undoLevels } from "./versions";

// A history written oldest first, as the changes happened; ids are the
// names, each version's parent the one before it.
function history(...steps: Array<[id: string, kind: string, undoes?: string]>): VersionSummary[] {
  const versions = steps.map(([id, kind, undoes], i) => ({
    id,
    ...(i === 0 ? {} : { parent: steps[i - 1]![0] }),
    message: `message of ${id}`,
    kind,
    ...(undoes === undefined ? {} : { undoes }),
    time: "2026-12-14T10:42:00+00:00",
    author: "Corvane",
    files: [],
    added: 0,
    removed: 0,
  }));
  return versions.reverse();
}

const ids = (levels: ReturnType<typeof undoLevels>) => levels.map((level) => level.versionId);

describe("the undo levels read from the history", () => {
  it.each([
    { name: "nothing after the generation", steps: [["g", "generation"]], levels: [] },
    { name: "one chat change", steps: [["g", "generation"], ["c1", "chat"]], levels: ["c1"] },
    {
      name: "saves and repairs are passed over",
      steps: [["g", "generation"], ["c1", "chat"], ["r1", "repair"], ["s1", "save"], ["c2", "chat"], ["s2", "save"]],
      levels: ["c2", "c1"],
    },
    { name: "an undo takes its change off", steps: [["g", "generation"], ["c1", "chat"], ["c2", "chat"], ["u2", "undo", "c2"]], levels: ["c1"] },
    {
      name: "two undos take two changes off",
      steps: [["g", "generation"], ["c1", "chat"], ["c2", "chat"], ["u2", "undo", "c2"], ["u1", "undo", "c1"]],
      levels: [],
    },
    {
      name: "a change after an undo is the next level",
      steps: [["g", "generation"], ["c1", "chat"], ["c2", "chat"], ["u2", "undo", "c2"], ["c3", "chat"]],
      levels: ["c3", "c1"],
    },
    { name: "rebuilds and restores are levels", steps: [["g", "generation"], ["b", "rebuild"], ["r", "restore"]], levels: ["r", "b"] },
    {
      name: "undo does not reach before the generation",
      steps: [["f", "first"], ["c0", "chat"], ["g", "generation"], ["c1", "chat"]],
      levels: ["c1"],
    },
    { name: "versions made with git by hand are passed over", steps: [["f", "first"], ["h", "other"], ["c1", "chat"]], levels: ["c1"] },
  ] as Array<{ name: string; steps: Array<[string, string, string?]>; levels: string[] }>)("$name", ({ steps, levels }) => {
    expect(ids(undoLevels(history(...steps)))).toEqual(levels);
  });

  it("keeps ten levels after eleven changes, and none once the ten are undone", () => {
    const steps: Array<[string, string, string?]> = [["g", "generation"]];
    for (let i = 1; i <= 11; i += 1) steps.push([`c${i}`, "chat"]);
    const levels = undoLevels(history(...steps));
    expect(levels).toHaveLength(10);
    expect(levels[0]).toEqual({ versionId: "c11", beforeId: "c10", label: "message of c11" });
    expect(levels.at(-1)?.versionId).toBe("c2");
    for (let i = 11; i >= 2; i -= 1) steps.push([`u${i}`, "undo", `c${i}`]);
    expect(undoLevels(history(...steps))).toEqual([]);
  });

  it("names a rebuild by the rebuild's label", () => {
    expect(undoLevels(history(["g", "generation"], ["b", "rebuild"]))[0]?.label).toBe(REBUILD_LABEL);
  });
});

describe("the words of a version", () => {
  it.each([
    ["Boulangerie Zitouna", "modern", "Generated for Boulangerie Zitouna — Modern"],
    ["  Café  ", null, "Generated for Café"],
    ["", "rustic", "Generated for this project — Rustic"],
  ])("generation of %j in %j", (name, style, message) => {
    expect(generationMessage(name, style)).toBe(message);
  });

  const now = Date.parse("2026-12-14T12:00:00Z");
  it.each([
    ["2026-12-14T11:59:30Z", { key: "justNow" }],
    ["2026-12-14T11:58:00Z", { key: "minutes", count: 2 }],
    ["2026-12-14T09:00:00Z", { key: "hours", count: 3 }],
    ["2026-12-11T12:00:00Z", { key: "days", count: 3 }],
    ["2026-12-15T12:00:00Z", { key: "justNow" }],
    ["not a time", { key: "justNow" }],
  ])("%s is %j before noon", (iso, expected) => {
    expect(relativeTime(iso, now)).toEqual(expected);
  });

  it("shows the date from a week back", () => {
    expect(relativeTime("2026-12-01T08:00:00Z", now)).toEqual({ key: "date", date: new Date("2026-12-01T08:00:00Z") });
  });
});
