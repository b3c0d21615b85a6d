// The file panel's rules: which entries a filter keeps, which folders are
// open, how a size and the file count read. Plain functions over the core's
// `list_project_files` tree, so they are tested without a DOM.

import { countForm, formatNumber, type Locale } from "../../../i18n/text";

/** One node of the project's file tree, as the core lists it. */
export interface TreeEntry {
  name: string;
  path: string;
  type: "file" | "directory";
  children?: TreeEntry[];
  size?: number;
}

/**
 * The entries that contain the filter text (ignoring case) in their path,
 * with the folders that lead to them; folders with no such file are left
 * out. A blank filter keeps the tree as it is.
 */
export function filterTree(entries: readonly TreeEntry[], filter: string): TreeEntry[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return [...entries];
  const keep = (list: readonly TreeEntry[]): TreeEntry[] => {
    const kept: TreeEntry[] = [];
    for (const entry of list) {
      if (entry.type === "directory") {
        const children = keep(entry.children ?? []);
        if (children.length > 0) kept.push({ ...entry, children });
      } else if (entry.path.toLowerCase().includes(needle)) {
        kept.push(entry);
      }
    }
    return kept;
  };
  return keep(entries);
}

/** Every folder path that leads to `path` ("src/a/b.jsx" → "src", "src/a"). */
export function ancestorFolders(path: string): string[] {
  const segments = path.split("/");
  const folders: string[] = [];
  for (let index = 1; index < segments.length; index += 1) folders.push(segments.slice(0, index).join("/"));
  return folders;
}

export interface FolderOpenState {
  /** A filter is active: every shown folder is open. */
  filtering: boolean;
  /** The file open in the editor; the folders leading to it open by themselves. */
  openPath: string | null;
  /** Folders the user opened (true) or closed (false) by hand. */
  toggled: ReadonlyMap<string, boolean>;
}

/**
 * Whether a folder is shown open. With a filter every folder is open;
 * otherwise the user's own choice wins, then a folder that holds the open
 * file, then top-level folders open and deeper ones closed.
 */
export function isFolderOpen(path: string, depth: number, state: FolderOpenState): boolean {
  if (state.filtering) return true;
  const toggled = state.toggled.get(path);
  if (toggled !== undefined) return toggled;
  if (state.openPath !== null && state.openPath.startsWith(`${path}/`)) return true;
  return depth === 0;
}

/** The start indent of a tree row: 8 px plus 12 px per level. */
export function rowIndent(depth: number): number {
  return 8 + 12 * depth;
}

/** The number of files (not folders) in a tree. */
export function countFiles(entries: readonly TreeEntry[]): number {
  let count = 0;
  for (const entry of entries) count += entry.type === "directory" ? countFiles(entry.children ?? []) : 1;
  return count;
}

/** The file count as its text key and parameter: the "one" form by the language's plural rules, else the plain form. */
export function fileCountKey(locale: Locale, count: number): "studio.files.countOne" | "studio.files.count" {
  return countForm(locale, count) === "one" ? "studio.files.countOne" : "studio.files.count";
}

const SIZE_UNITS = ["KB", "MB", "GB"] as const;

/**
 * A file size for the tree: "{n} B" below 1,024 bytes, else KB, MB or GB
 * (powers of 1,024) with one decimal below 10 and none from 10 on.
 */
export function formatFileSize(locale: Locale, bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${formatNumber(locale, Math.round(bytes))} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // Rounding can carry a value to the next band (9.96 KB reads 10.0), so
  // the number of decimals is chosen on the rounded value.
  const oneDecimal = Math.round(value * 10) / 10;
  const digits = oneDecimal < 10 ? 1 : 0;
  const shown = digits === 1 ? oneDecimal : Math.round(value);
  return `${formatNumber(locale, shown, { minimumFractionDigits: digits, maximumFractionDigits: digits })} ${SIZE_UNITS[unit]}`;
}

/** A row of the tree that takes the keyboard focus: a folder, or a file the editor can open. */
export interface FocusRow {
  path: string;
  folder: boolean;
  open: boolean;
  /** The folder row it sits in, or null at the top. */
  parent: string | null;
}

/** The rows shown, top to bottom, that can hold the focus (pictures are shown for reference only). */
export function focusRows(entries: readonly TreeEntry[], state: FolderOpenState, canOpen: (path: string) => boolean): FocusRow[] {
  const rows: FocusRow[] = [];
  const walk = (list: readonly TreeEntry[], depth: number, parent: string | null) => {
    for (const entry of list) {
      if (entry.type === "directory") {
        const open = isFolderOpen(entry.path, depth, state);
        rows.push({ path: entry.path, folder: true, open, parent });
        if (open) walk(entry.children ?? [], depth + 1, entry.path);
      } else if (canOpen(entry.path)) {
        rows.push({ path: entry.path, folder: false, open: false, parent });
      }
    }
  };
  walk(entries, 0, null);
  return rows;
}

/** What a key does in the tree: the row to focus, or a folder to open or close. */
export type TreeKeyAction = { focus: string } | { toggle: string; open: boolean } | null;

/**
 * The tree view's keys, as a file manager's tree has them: up and down move
 * by one shown row, Home and End to the ends, right opens a closed folder or
 * steps into an open one, left closes an open folder or steps out to the
 * folder around the row. The tree reads left to right in both languages.
 */
export function treeKey(rows: readonly FocusRow[], current: string, key: string): TreeKeyAction {
  const index = rows.findIndex((row) => row.path === current);
  if (rows.length === 0) return null;
  if (index === -1) return { focus: rows[0]!.path };
  const row = rows[index]!;
  switch (key) {
    case "ArrowDown":
      return index + 1 < rows.length ? { focus: rows[index + 1]!.path } : null;
    case "ArrowUp":
      return index > 0 ? { focus: rows[index - 1]!.path } : null;
    case "Home":
      return { focus: rows[0]!.path };
    case "End":
      return { focus: rows[rows.length - 1]!.path };
    case "ArrowRight":
      if (!row.folder) return null;
      if (!row.open) return { toggle: row.path, open: true };
      return rows[index + 1]?.parent === row.path ? { focus: rows[index + 1]!.path } : null;
    case "ArrowLeft":
      if (row.folder && row.open) return { toggle: row.path, open: false };
      return row.parent === null ? null : { focus: row.parent };
    default:
      return null;
  }
}
