import { describe, expect, it } from "vitest";
import {
  ancestorFolders,
  countFiles,
  fileCountKey,
  filterTree,
  focusRows,
  formatFileSize,
  isFolderOpen,
  rowIndent,
  treeKey,
  type TreeEntry,
} from "./fileTree";

const file = (path: string, size = 10): TreeEntry => ({ name: path.slice(path.lastIndexOf("/") + 1), path, type: "file", size });
const dir = (path: string, children: TreeEntry[]): TreeEntry => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  type: "directory",
  children,
});

const TREE: TreeEntry[] = [
  dir("public", [dir("public/uploads", [file("public/uploads/logo.png")])]),
  dir("src", [
    dir("src/components", [dir("src/components/sections", [file("src/components/sections/HeroBanner.jsx")]), file("src/components/Nav.jsx")]),
    file("src/App.jsx"),
    file("src/index.css"),
  ]),
  file("index.html"),
  file("package.json"),
];

/** The paths a tree shows, depth first, folders included. */
function paths(entries: readonly TreeEntry[]): string[] {
  return entries.flatMap((entry) => [entry.path, ...paths(entry.children ?? [])]);
}

describe("filtering the tree", () => {
  it.each([
    { name: "blank keeps everything", filter: "   ", expected: paths(TREE) },
    {
      name: "deep match keeps its folder chain",
      filter: "herob",
      expected: ["src", "src/components", "src/components/sections", "src/components/sections/HeroBanner.jsx"],
    },
    { name: "ignores case", filter: "APP.JSX", expected: ["src", "src/App.jsx"] },
    { name: "matches folder part of the path", filter: "uploads/", expected: ["public", "public/uploads", "public/uploads/logo.png"] },
    { name: "a folder name alone keeps its files", filter: "sections", expected: ["src", "src/components", "src/components/sections", "src/components/sections/HeroBanner.jsx"] },
    { name: "no match leaves nothing", filter: "zzz", expected: [] },
    { name: "top-level file", filter: "package", expected: ["package.json"] },
  ])("$name", ({ filter, expected }) => {
    expect(paths(filterTree(TREE, filter))).toEqual(expected);
  });

  it("does not change the tree it filters", () => {
    const before = JSON.stringify(TREE);
    filterTree(TREE, "nav");
    expect(JSON.stringify(TREE)).toBe(before);
  });
});

describe("open folders", () => {
  const none = new Map<string, boolean>();
  it.each([
    { name: "top level opens by itself", path: "src", depth: 0, filtering: false, openPath: null, toggled: none, open: true },
    { name: "deeper starts closed", path: "src/components", depth: 1, filtering: false, openPath: null, toggled: none, open: false },
    { name: "any folder opens while filtering", path: "src/components/sections", depth: 2, filtering: true, openPath: null, toggled: new Map([["src/components/sections", false]]), open: true },
    { name: "holding the open file opens it", path: "src/components", depth: 1, filtering: false, openPath: "src/components/Nav.jsx", toggled: none, open: true },
    { name: "a sibling prefix is not a parent", path: "src/comp", depth: 1, filtering: false, openPath: "src/components/Nav.jsx", toggled: none, open: false },
    { name: "closed by hand stays closed", path: "src", depth: 0, filtering: false, openPath: "src/App.jsx", toggled: new Map([["src", false]]), open: false },
    { name: "opened by hand stays open", path: "src/components", depth: 1, filtering: false, openPath: null, toggled: new Map([["src/components", true]]), open: true },
  ])("$name", ({ path, depth, filtering, openPath, toggled, open }) => {
    expect(isFolderOpen(path, depth, { filtering, openPath, toggled })).toBe(open);
  });

  it("lists the folders leading to a path", () => {
    expect(ancestorFolders("src/components/sections/Hero.jsx")).toEqual(["src", "src/components", "src/components/sections"]);
    expect(ancestorFolders("index.html")).toEqual([]);
  });

  it("indents 8 px plus 12 px a level", () => {
    expect([0, 1, 3].map(rowIndent)).toEqual([8, 20, 44]);
  });
});

describe("counting and sizes", () => {
  it("counts files and not folders", () => {
    expect(countFiles(TREE)).toBe(7);
    expect(countFiles([])).toBe(0);
  });

  it.each([
    { locale: "en", count: 1, key: "studio.files.countOne" },
    { locale: "en", count: 0, key: "studio.files.count" },
    { locale: "en", count: 2, key: "studio.files.count" },
    { locale: "ar", count: 1, key: "studio.files.countOne" },
    { locale: "ar", count: 2, key: "studio.files.count" },
    { locale: "ar", count: 11, key: "studio.files.count" },
  ] as const)("$count files in $locale → $key", ({ locale, count, key }) => {
    expect(fileCountKey(locale, count)).toBe(key);
  });

  it.each([
    { bytes: 0, en: "0 B" },
    { bytes: 1023, en: "1,023 B" },
    { bytes: 1024, en: "1.0 KB" },
    { bytes: 1536, en: "1.5 KB" },
    { bytes: 10 * 1024 - 30, en: "9.97 KB".replace("9.97", "10") },
    { bytes: 10 * 1024, en: "10 KB" },
    { bytes: 300 * 1024 + 700, en: "301 KB" },
    { bytes: 5 * 1024 * 1024, en: "5.0 MB" },
    { bytes: 42 * 1024 * 1024, en: "42 MB" },
    { bytes: 3.25 * 1024 ** 3, en: "3.3 GB" },
    { bytes: 2048 * 1024 ** 3, en: "2,048 GB" },
    { bytes: -1, en: "—" },
  ])("$bytes bytes → $en", ({ bytes, en }) => {
    expect(formatFileSize("en", bytes)).toBe(en);
  });

  it("keeps Latin digits in Arabic", () => {
    expect(formatFileSize("ar", 1536)).toMatch(/^1[.,٫]5 KB$/);
  });
});

describe("moving through the tree by keyboard", () => {
  const closed = { filtering: false, openPath: null, toggled: new Map<string, boolean>() };
  const rows = focusRows(TREE, closed, (path) => !path.endsWith(".png"));

  it("lists the shown rows that can hold the focus, with their folders", () => {
    expect(rows.map(({ path, open, parent }) => `${path}${open ? "/" : ""} < ${parent ?? "-"}`)).toEqual([
      "public/ < -",
      "public/uploads < public",
      "src/ < -",
      "src/components < src",
      "src/App.jsx < src",
      "src/index.css < src",
      "index.html < -",
      "package.json < -",
    ]);
  });

  it.each([
    ["src/App.jsx", "ArrowDown", { focus: "src/index.css" }],
    ["src/App.jsx", "ArrowUp", { focus: "src/components" }],
    ["package.json", "ArrowDown", null],
    ["public", "ArrowUp", null],
    ["src/App.jsx", "Home", { focus: "public" }],
    ["public", "End", { focus: "package.json" }],
    ["src/components", "ArrowRight", { toggle: "src/components", open: true }],
    ["src", "ArrowRight", { focus: "src/components" }],
    ["src/App.jsx", "ArrowRight", null],
    ["src", "ArrowLeft", { toggle: "src", open: false }],
    ["src/App.jsx", "ArrowLeft", { focus: "src" }],
    ["index.html", "ArrowLeft", null],
    ["gone.txt", "ArrowDown", { focus: "public" }],
    ["src/App.jsx", "a", null],
  ] as const)("from %s, %s does %j", (current, key, action) => {
    expect(treeKey(rows, current, key)).toEqual(action);
  });

  it("steps into an open folder whose shown rows are all pictures only when it has one", () => {
    const pictures = focusRows([dir("public", [file("public/a.png")]), file("index.html")], closed, (path) => !path.endsWith(".png"));
    expect(treeKey(pictures, "public", "ArrowRight")).toBeNull();
  });
});
