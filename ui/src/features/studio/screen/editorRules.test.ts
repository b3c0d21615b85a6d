import { describe, expect, it } from "vitest";
import { editorLanguage, isMacKeyboard, isSaveShortcut, isSendShortcut } from "./editorRules";

describe("editor language by extension", () => {
  it.each([
    ["src/main.js", "javascript"],
    ["vite.config.mjs", "javascript"],
    ["postcss.config.cjs", "javascript"],
    ["src/App.jsx", "jsx"],
    ["src/lib/util.ts", "typescript"],
    ["src/App.TSX", "tsx"],
    ["package.json", "json"],
    ["public/site.webmanifest", "json"],
    ["src/index.css", "css"],
    ["index.html", "html"],
    ["PROJECT.md", "markdown"],
    ["public/logo.svg", "xml"],
    ["config.yml", "yaml"],
    ["config.yaml", "yaml"],
    ["notes.txt", "text"],
    ["Dockerfile", "text"],
    [".env", "text"],
  ])("%s → %s", (path, language) => {
    expect(editorLanguage(path)).toBe(language);
  });
});

const key = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("shortcuts", () => {
  it.each([
    { name: "Ctrl+S", event: key("s", { ctrlKey: true }), mac: false, save: true },
    { name: "Ctrl+Shift+S is save-as, not save", event: key("S", { ctrlKey: true, shiftKey: true }), mac: false, save: false },
    { name: "Cmd+S off a Mac", event: key("s", { metaKey: true }), mac: false, save: false },
    { name: "Cmd+S on a Mac", event: key("s", { metaKey: true }), mac: true, save: true },
    { name: "Ctrl+S on a Mac", event: key("s", { ctrlKey: true }), mac: true, save: false },
    { name: "plain s", event: key("s"), mac: false, save: false },
    { name: "Ctrl+S with caps lock", event: key("S", { ctrlKey: true }), mac: false, save: true },
  ])("save: $name", ({ event, mac, save }) => {
    expect(isSaveShortcut(event, mac)).toBe(save);
  });

  it.each([
    { name: "Ctrl+Enter", event: key("Enter", { ctrlKey: true }), mac: false, send: true },
    { name: "Enter alone", event: key("Enter"), mac: false, send: false },
    { name: "Cmd+Enter on a Mac", event: key("Enter", { metaKey: true }), mac: true, send: true },
  ])("send: $name", ({ event, mac, send }) => {
    expect(isSendShortcut(event, mac)).toBe(send);
  });

  it.each([
    ["MacIntel", true],
    ["iPhone", true],
    ["Linux x86_64", false],
    ["Win32", false],
    [undefined, false],
  ])("platform %s is a Mac keyboard: %s", (platform, mac) => {
    expect(isMacKeyboard(platform)).toBe(mac);
  });
});
