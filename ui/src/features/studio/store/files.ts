// Path rules of the studio store: which files a rebuild or an undo must never
// remove, which files the AI may rebuild, and which paths no AI plan may touch.

import { extensionOf, normaliseProjectPath } from "../engine/paths";
import type { FileTreeEntry } from "../engine/projectFiles";

const TOOLCHAIN_FILES = new Set(["package.json", "vite.config.js", "postcss.config.js", "tailwind.config.js"]);
const LOCK_NAMES = new Set(["package-lock.json", "pnpm-lock.yaml", "yarn.lock", "bun.lockb"]);

/** A path with forward slashes and without a leading "./". */
export function plainPath(path: string): string {
  return path.replace(/\\/g, "/").replace(/^(?:\.\/)+/, "");
}

/** Files the build needs, which neither a rebuild nor an undo removes. */
export function isToolchainFile(path: string): boolean {
  const plain = plainPath(path);
  if (TOOLCHAIN_FILES.has(plain)) return true;
  const segments = plain.split("/");
  if (segments.some((segment) => segment === "node_modules" || segment === ".git")) return true;
  const name = segments.at(-1) ?? "";
  return LOCK_NAMES.has(name) || /\.(?:lock|lockb|tgz)$/.test(name);
}

/**
 * The project's metadata file. It is JSON, so it looks like a file the AI
 * could rebuild, but a project folder without it is no project at all: a
 * rebuild and an undo leave it alone.
 */
export function isMetadataFile(path: string): boolean {
  return plainPath(path) === "corvane.json";
}

/** Files that a rebuild keeps and an undo never deletes, though they are text: the metadata and the user's pictures. */
export function isKeptByRebuild(path: string): boolean {
  return isMetadataFile(path) || isUserPicturePath(path) || !isEditableText(path);
}

const EDITABLE_EXTENSIONS = new Set(["js", "jsx", "mjs", "cjs", "ts", "tsx", "json", "css", "html", "md", "txt", "svg"]);

/** A text file the AI writes and the editor opens. */
export function isEditableText(path: string): boolean {
  return EDITABLE_EXTENSIONS.has(extensionOf(plainPath(path)));
}

/**
 * The folder of the user's own pictures. They were imported by the user, so
 * no AI plan may write or delete anything there; a rebuild keeps them too,
 * SVG pictures included, so that "Your pictures were kept" is true.
 */
export const UPLOADS_FOLDER = "public/uploads/";

export function isUserPicturePath(path: string): boolean {
  let normalised: string;
  try {
    // "src/../public/uploads/logo.png" is the same file.
    normalised = normaliseProjectPath(path);
  } catch {
    normalised = plainPath(path);
  }
  return normalised.toLowerCase().startsWith(UPLOADS_FOLDER);
}

/** The files of a plan without those the AI may not touch, and the paths that were dropped. */
export function withoutUserPictures<T extends { path: string }>(
  files: readonly T[],
  deletions: readonly string[] = [],
): { files: T[]; deletions: string[]; blocked: string[] } {
  const blocked = [
    ...files.filter((file) => isUserPicturePath(file.path)).map((file) => file.path),
    ...deletions.filter(isUserPicturePath),
  ];
  return {
    files: files.filter((file) => !isUserPicturePath(file.path)),
    deletions: deletions.filter((path) => !isUserPicturePath(path)),
    blocked,
  };
}

/** Every file path of a tree, depth first. */
export function treeFiles(tree: readonly FileTreeEntry[]): string[] {
  const paths: string[] = [];
  const walk = (entries: readonly FileTreeEntry[]) => {
    for (const entry of entries) {
      if (entry.type === "directory") walk(entry.children ?? []);
      else paths.push(entry.path);
    }
  };
  walk(tree);
  return paths;
}
