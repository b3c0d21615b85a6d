import { describe, expect, it } from "vitest";
import { followsAfterScroll, isErrorLine } from "./output";

describe("output lines", () => {
  it.each([
    { line: "npm ERR! code ELIFECYCLE", error: true },
    { line: "   error during build:", error: true },
    { line: "Error: Cannot find module", error: true },
    { line: "ERR! missing", error: true },
    { line: "failed to load config", error: true },
    { line: "Failed to resolve import", error: true },
    { line: "✓ built in 1.2s", error: false },
    { line: "Build failed with 1 error", error: false },
    { line: "no errors", error: false },
    { line: "", error: false },
  ])("$line → $error", ({ line, error }) => {
    expect(isErrorLine(line)).toBe(error);
  });

  it.each([
    { name: "at the bottom", top: 600, client: 200, height: 800, follows: true },
    { name: "40 px above", top: 560, client: 200, height: 800, follows: true },
    { name: "41 px above", top: 559, client: 200, height: 800, follows: false },
    { name: "at the top of a long log", top: 0, client: 200, height: 5000, follows: false },
    { name: "shorter than the panel", top: 0, client: 200, height: 100, follows: true },
  ])("hand scroll $name", ({ top, client, height, follows }) => {
    expect(followsAfterScroll(top, client, height)).toBe(follows);
  });
});
