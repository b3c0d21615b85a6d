import { describe, expect, it } from "vitest";
import { clampPanelWidth, draggedPanelWidth, shownPanels, steppedPanelWidth, tabAfterKey } from "./layout";

describe("panel widths", () => {
  it.each([
    { name: "inside the limits", width: 300, expected: 300 },
    { name: "below the minimum", width: 120, expected: 200 },
    { name: "above the maximum", width: 900, expected: 480 },
    { name: "fraction rounded", width: 250.6, expected: 251 },
    { name: "not a number", width: Number.NaN, expected: 200 },
  ])("clamp: $name", ({ width, expected }) => {
    expect(clampPanelWidth(width)).toBe(expected);
  });

  it.each([
    { name: "files widens to the right (ltr)", panel: "files", start: 250, dx: 60, dir: "ltr", expected: 310 },
    { name: "files stops at 480 (ltr)", panel: "files", start: 250, dx: 2000, dir: "ltr", expected: 480 },
    { name: "files stops at 200 (ltr)", panel: "files", start: 250, dx: -2000, dir: "ltr", expected: 200 },
    { name: "chat dragged far left stops at 480", panel: "chat", start: 340, dx: -2000, dir: "ltr", expected: 480 },
    { name: "chat dragged far right stops at 200", panel: "chat", start: 340, dx: 2000, dir: "ltr", expected: 200 },
    { name: "chat narrows to the right (ltr)", panel: "chat", start: 340, dx: 40, dir: "ltr", expected: 300 },
    { name: "files widens to the left (rtl)", panel: "files", start: 250, dx: -60, dir: "rtl", expected: 310 },
    { name: "chat widens to the right (rtl)", panel: "chat", start: 340, dx: 60, dir: "rtl", expected: 400 },
  ] as const)("drag: $name", ({ panel, start, dx, dir, expected }) => {
    expect(draggedPanelWidth(panel, start, dx, dir)).toBe(expected);
  });

  it.each([
    { key: "ArrowRight", panel: "files", dir: "ltr", expected: 266 },
    { key: "ArrowLeft", panel: "chat", dir: "ltr", expected: 356 },
    { key: "ArrowLeft", panel: "files", dir: "rtl", expected: 266 },
    { key: "Home", panel: "chat", dir: "ltr", expected: 200 },
    { key: "End", panel: "files", dir: "ltr", expected: 480 },
    { key: "a", panel: "files", dir: "ltr", expected: null },
  ] as const)("keyboard: $key on $panel ($dir)", ({ key, panel, dir, expected }) => {
    expect(steppedPanelWidth(panel, panel === "files" ? 250 : 340, key, dir)).toBe(expected);
  });
});

describe("side panels on a narrow window", () => {
  it.each([
    { narrow: false, open: null, shown: { files: true, chat: true } },
    { narrow: false, open: "chat", shown: { files: true, chat: true } },
    { narrow: true, open: null, shown: { files: false, chat: false } },
    { narrow: true, open: "files", shown: { files: true, chat: false } },
    { narrow: true, open: "chat", shown: { files: false, chat: true } },
  ] as const)("narrow $narrow with $open open shows $shown", ({ narrow, open, shown }) => {
    expect(shownPanels(narrow, open)).toEqual(shown);
  });
});

describe("the Preview, Code, History and Site check tabs by keyboard", () => {
  it.each([
    { from: "preview", key: "ArrowRight", dir: "ltr", to: "code" },
    { from: "code", key: "ArrowRight", dir: "ltr", to: "history" },
    { from: "history", key: "ArrowRight", dir: "ltr", to: "sitecheck" },
    { from: "sitecheck", key: "ArrowRight", dir: "ltr", to: "preview" },
    { from: "preview", key: "ArrowLeft", dir: "ltr", to: "sitecheck" },
    { from: "preview", key: "ArrowLeft", dir: "rtl", to: "code" },
    { from: "code", key: "ArrowRight", dir: "rtl", to: "preview" },
    { from: "code", key: "Home", dir: "ltr", to: "preview" },
    { from: "preview", key: "End", dir: "rtl", to: "sitecheck" },
    { from: "preview", key: "Enter", dir: "ltr", to: null },
  ] as const)("$key from $from ($dir) leads to $to", ({ from, key, dir, to }) => {
    expect(tabAfterKey(from, key, dir)).toBe(to);
  });
});
