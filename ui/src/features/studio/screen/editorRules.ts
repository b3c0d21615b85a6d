// The code editor's rules that need no editor: the language of a file, the
// save shortcut and the stage texts of the top bar.

import { extensionOf } from "../engine/paths";

export type EditorLanguage = "javascript" | "jsx" | "typescript" | "tsx" | "json" | "css" | "html" | "markdown" | "xml" | "yaml" | "text";

const LANGUAGE_BY_EXTENSION: Readonly<Record<string, EditorLanguage>> = {
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  jsx: "jsx",
  ts: "typescript",
  tsx: "tsx",
  json: "json",
  webmanifest: "json",
  css: "css",
  html: "html",
  md: "markdown",
  svg: "xml",
  yml: "yaml",
  yaml: "yaml",
};

/** The highlighting language of a file, by its extension; plain text for anything else. */
export function editorLanguage(path: string): EditorLanguage {
  return LANGUAGE_BY_EXTENSION[extensionOf(path)] ?? "text";
}

/** The name under which the editor's save action is registered. */
export const SAVE_COMMAND = "corvane.save";

/** True on an Apple keyboard, where the command key takes the place of Ctrl. */
export function isMacKeyboard(platform: string | undefined = globalThis.navigator?.platform): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform ?? "");
}

interface ShortcutEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

function primaryModifier(event: ShortcutEvent, mac: boolean): boolean {
  return mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
}

/** Ctrl+S, or Cmd+S on a Mac keyboard. */
export function isSaveShortcut(event: ShortcutEvent, mac: boolean): boolean {
  return primaryModifier(event, mac) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "s";
}

/** Ctrl+Enter, or Cmd+Enter on a Mac keyboard. */
export function isSendShortcut(event: ShortcutEvent, mac: boolean): boolean {
  return primaryModifier(event, mac) && !event.altKey && event.key === "Enter";
}

/** How long the editor may take to load before the stalled notice joins the loading text. */
export const EDITOR_STALLED_AFTER_MS = 10_000;
