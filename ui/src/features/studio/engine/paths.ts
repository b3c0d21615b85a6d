// The project path rules that every path named by an AI reply must pass
// before anything is written. They are stricter than the core's own rules
// (Part of the project-file commands): the core keeps writes inside the
// project folder, and these rules also keep the AI away from system-looking
// folders, device names and files that a site has no business writing.

export const MAX_PATH_CHARS = 512;
export const MAX_SEGMENT_CHARS = 128;

const RESERVED_DEVICE_NAMES = new Set([
  "con",
  "prn",
  "aux",
  "nul",
  ...Array.from({ length: 9 }, (_, i) => `com${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `lpt${i + 1}`),
]);

const PROTECTED_DIRECTORIES = new Set([
  "node_modules",
  ".git",
  ".ssh",
  ".aws",
  ".cargo",
  ".gnupg",
  "etc",
  "var",
  "usr",
  "bin",
  "sbin",
  "boot",
  "dev",
  "proc",
  "sys",
  "root",
  "home",
  "windows",
  "program files",
  "system32",
]);

const TOP_LEVEL_FILES = new Set(
  [
    "package.json",
    "index.html",
    "vite.config.js",
    "vite.config.ts",
    "postcss.config.js",
    "tailwind.config.js",
    ".gitignore",
    ".env.example",
    "README.md",
    "PROJECT.md",
    "jsconfig.json",
    "tsconfig.json",
  ].map((name) => name.toLowerCase()),
);

const ALLOWED_EXTENSIONS = new Set([
  "js",
  "jsx",
  "mjs",
  "cjs",
  "ts",
  "tsx",
  "json",
  "css",
  "html",
  "svg",
  "png",
  "jpg",
  "jpeg",
  "webp",
  "avif",
  "gif",
  "ico",
  "txt",
  "md",
  "webmanifest",
  "woff",
  "woff2",
  "map",
]);

/** Extensions of files that are checked for having been cut off. */
export const CODE_EXTENSIONS = new Set(["js", "jsx", "ts", "tsx", "mjs", "cjs"]);

/** A path that the path rules refuse. */
export class UnsafePathError extends Error {
  override name = "UnsafePathError";
  readonly code = "UNSAFE_PATH";
  /** The path as it was given. */
  readonly path: unknown;
  readonly reason: string;

  constructor(path: unknown, reason: string) {
    super(`Refusing to use path "${String(path)}": ${reason}`);
    this.path = path;
    this.reason = reason;
  }
}

const ILLEGAL_CHARACTERS = /[<>:"|?*]/;

/** The normalised relative form of a project path; raises UnsafePathError when the path is refused. */
export function normaliseProjectPath(path: unknown): string {
  if (typeof path !== "string" || path.trim() === "") throw new UnsafePathError(path, "path is empty");
  const trimmed = path.trim();
  if (trimmed.includes("\0")) throw new UnsafePathError(path, "path contains a null byte");
  if (trimmed.length > MAX_PATH_CHARS) throw new UnsafePathError(path, `path exceeds ${MAX_PATH_CHARS} characters`);
  if (/^[/\\~]/.test(trimmed) || /^[A-Za-z]:[/\\]/.test(trimmed)) {
    throw new UnsafePathError(path, "absolute paths are not allowed");
  }
  const segments = trimmed
    .replace(/\\/g, "/")
    .split("/")
    .map((segment) => segment.trim())
    .filter((segment) => segment !== "" && segment !== ".");
  if (segments.length === 0) throw new UnsafePathError(path, "path resolves to an empty location");
  const kept: string[] = [];
  for (const segment of segments) {
    if (segment === "..") {
      if (kept.length === 0) throw new UnsafePathError(path, "path escapes the project directory");
      kept.pop();
      continue;
    }
    const lower = segment.toLowerCase();
    if (RESERVED_DEVICE_NAMES.has(lower)) throw new UnsafePathError(path, `"${segment}" is a reserved device name`);
    if (PROTECTED_DIRECTORIES.has(lower)) throw new UnsafePathError(path, `"${segment}" is a protected system directory`);
    if (segment.length > MAX_SEGMENT_CHARS) {
      throw new UnsafePathError(path, `segment "${segment.slice(0, 16)}…" exceeds ${MAX_SEGMENT_CHARS} characters`);
    }
    if (ILLEGAL_CHARACTERS.test(segment)) throw new UnsafePathError(path, `segment "${segment}" contains illegal characters`);
    kept.push(segment);
  }
  if (kept.length === 0) throw new UnsafePathError(path, "path resolves to an empty location");
  return kept.join("/");
}

/** The lower-case extension of the last segment (after a dot that is not its first character), or "". */
export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

/** True when the path normalises and names a file that a site may hold. */
export function isWritableProjectPath(path: unknown): boolean {
  let normalised: string;
  try {
    normalised = normaliseProjectPath(path);
  } catch {
    return false;
  }
  if (!normalised.includes("/")) return TOP_LEVEL_FILES.has(normalised.toLowerCase());
  return ALLOWED_EXTENSIONS.has(extensionOf(normalised));
}
