import { describe, expect, it } from "vitest";
import { UnsafePathError, isWritableProjectPath, normaliseProjectPath } from "./paths";

describe("normaliseProjectPath", () => {
  it.each([
    ["src/App.jsx", "src/App.jsx"],
    ["  ./src//components/./Hero.jsx  ", "src/components/Hero.jsx"],
    ["src\\components\\Hero.jsx", "src/components/Hero.jsx"],
    ["src/components/../App.jsx", "src/App.jsx"],
    ["src/ components /Hero.jsx", "src/components/Hero.jsx"],
    ["a/b/../../c.css", "c.css"],
    ["src/...hidden.js", "src/...hidden.js"],
    ["src/con.txt", "src/con.txt"],
    ["src/Home.jsx", "src/Home.jsx"],
  ])("%j → %j", (path, normalised) => {
    expect(normaliseProjectPath(path)).toBe(normalised);
  });

  it.each([
    { path: "", reason: "path is empty" },
    { path: "   ", reason: "path is empty" },
    { path: 42, reason: "path is empty" },
    { path: "src/a\0.js", reason: "path contains a null byte" },
    { path: `src/${"a/".repeat(255)}x.js`, reason: "path exceeds 512 characters" },
    { path: "/etc/passwd", reason: "absolute paths are not allowed" },
    { path: "\\server\\share\\x.js", reason: "absolute paths are not allowed" },
    { path: "~/.bashrc", reason: "absolute paths are not allowed" },
    { path: "C:\\Windows\\x.js", reason: "absolute paths are not allowed" },
    { path: "c:/x.js", reason: "absolute paths are not allowed" },
    { path: "./.", reason: "path resolves to an empty location" },
    { path: "src/..", reason: "path resolves to an empty location" },
    { path: "../../etc/passwd", reason: "path escapes the project directory" },
    { path: "src/../../x.js", reason: "path escapes the project directory" },
    { path: "src/NUL", reason: '"NUL" is a reserved device name' },
    { path: "com1/x.js", reason: '"com1" is a reserved device name' },
    { path: "lpt9", reason: '"lpt9" is a reserved device name' },
    { path: "src/home/Hero.jsx", reason: '"home" is a protected system directory' },
    { path: "node_modules/react/index.js", reason: '"node_modules" is a protected system directory' },
    { path: "a/.GIT/config", reason: '".GIT" is a protected system directory' },
    { path: "Program Files/x.txt", reason: '"Program Files" is a protected system directory' },
    { path: `src/${"x".repeat(129)}.js`, reason: `segment "${"x".repeat(16)}…" exceeds 128 characters` },
    { path: "C:x.js", reason: 'segment "C:x.js" contains illegal characters' },
    { path: "src/a?.js", reason: 'segment "a?.js" contains illegal characters' },
    { path: 'src/"q".js', reason: 'segment ""q".js" contains illegal characters' },
  ])("refuses $path: $reason", ({ path, reason }) => {
    let failure: unknown;
    try {
      normaliseProjectPath(path);
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(UnsafePathError);
    expect(failure).toMatchObject({ code: "UNSAFE_PATH", path, reason, message: `Refusing to use path "${String(path)}": ${reason}` });
  });
});

describe("isWritableProjectPath", () => {
  it.each([
    ["src/components/Hero.JSX", true],
    ["README.md", true],
    ["readme.md", true],
    ["PROJECT.md", true],
    ["package.json", true],
    ["vite.config.ts", true],
    ["public/favicon.ico", true],
    ["src/fonts/a.woff2", true],
    ["App.jsx", false],
    ["src/.env", false],
    [".env", false],
    ["src/Makefile", false],
    ["src/run.sh", false],
    ["src/x.exe", false],
    ["../index.html", false],
    ["src/home/x.js", false],
  ])("%s → %s", (path, writable) => {
    expect(isWritableProjectPath(path)).toBe(writable);
  });
});
