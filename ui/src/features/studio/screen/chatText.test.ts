import { describe, expect, it } from "vitest";
import { shownContent } from "./chatText";

describe("a chat answer's shown text", () => {
  it.each([
    { name: "the listed files go, with the blank line before them", content: "Gave the hero a new headline.\n\n• src/Hero.jsx\n• src/App.jsx", files: ["src/Hero.jsx", "src/App.jsx"], shown: "Gave the hero a new headline." },
    { name: "a bullet that is not a chip stays", content: "Done.\n\n• src/Hero.jsx\n• keep this", files: ["src/Hero.jsx"], shown: "Done.\n\n• keep this" },
    { name: "without files the text is as stored", content: "Done.\n\n• src/Hero.jsx", files: undefined, shown: "Done.\n\n• src/Hero.jsx" },
    { name: "a failed change keeps its warning lines", content: "New hero.\n\n⚠ The site does not build yet.\nsrc/Hero.jsx (line 1): a bracket is missing.", files: ["src/Hero.jsx"], shown: "New hero.\n\n⚠ The site does not build yet.\nsrc/Hero.jsx (line 1): a bracket is missing." },
  ])("$name", ({ content, files, shown }) => {
    expect(shownContent(content, files)).toBe(shown);
  });
});
