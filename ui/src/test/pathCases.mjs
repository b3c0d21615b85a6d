// The core's project path rules as one table of `write_project_files` calls
// and their outcomes. The fake core's test runs it against both the fake and
// the real core (headless), so the fake cannot keep rules of its own.

const outside = "A file path may not step outside the project folder.";
const relative = "A file path must be relative to the project folder.";
const required = "A file path is required.";

export const PATH_CASES = [
  { name: "a plain path", files: ["src/App.jsx"], result: { written: ["src/App.jsx"], deleted: [], skipped: [] } },
  {
    name: "backslashes, dot components and doubled slashes",
    files: ["src\\components\\.\\Hero.jsx", "src//styles///a.css"],
    result: { written: ["src/components/Hero.jsx", "src/styles/a.css"], deleted: [], skipped: [] },
  },
  { name: "blanks around the path", files: ["  src/b.js\t"], result: { written: ["src/b.js"], deleted: [], skipped: [] } },
  { name: "a parent step inside the path", files: ["src/../x.js"], error: { kind: "validation", message: outside } },
  { name: "a leading parent step", files: ["../../etc/passwd"], error: { kind: "validation", message: outside } },
  { name: "an absolute path", files: ["/etc/passwd"], error: { kind: "validation", message: relative } },
  { name: "a backslash root", files: ["\\x.js"], error: { kind: "validation", message: relative } },
  { name: "a drive letter", files: ["C:x.js"], error: { kind: "validation", message: relative } },
  { name: "a blank path", files: ["   "], error: { kind: "validation", message: required } },
  { name: "only dot components", files: ["./."], error: { kind: "validation", message: required } },
  { name: "a NUL character", files: ["src/a\u0000b.js"], error: { kind: "validation", message: "A file path contains an illegal character." } },
  {
    name: "configuration files, also behind repeated ./ and backslashes",
    files: ["package.json", "././tailwind.config.js", ".\\postcss.config.js"],
    result: { written: [], deleted: [], skipped: ["package.json", "tailwind.config.js", "postcss.config.js"] },
  },
  {
    // The test runs on the normalised path, so no other spelling of a
    // protected file (a leading blank, a doubled slash) reaches it.
    name: "other spellings of a configuration file, while case and folder still count",
    files: ["Package.json", ".//vite.config.js", "src/package.json", " vite.config.js"],
    result: { written: ["Package.json", "src/package.json"], deleted: [], skipped: ["vite.config.js", "vite.config.js"] },
  },
  {
    name: "a configuration file with an invalid path fails the command",
    files: ["src/ok.js", "../package.json"],
    error: { kind: "validation", message: outside },
  },
  {
    name: "deletions: invalid ones ignored, configuration skipped, missing ones silent, paths reported as given",
    files: ["src/gone.js"],
    deletions: ["../x", "vite.config.js", "src/missing.js", "./src//gone.js"],
    result: { written: ["src/gone.js"], deleted: ["./src//gone.js"], skipped: ["vite.config.js"] },
  },
];
