import { describe, expect, it } from "vitest";
import { cutOffReply, jsonReply, markdownReply, proseAroundFenced, relaxedReply } from "../../../../../tests/fakes/ai-service/server.mjs";
import {
  FilePlanError,
  checkGeneratedProject,
  codeBalances,
  findMissingImports,
  parseFilePlan,
  salvageFilePlan,
  type PlanFile,
} from "./filePlan";

const app = 'export default function App() {\n  return <main className="p-4">Hi</main>;\n}\n';
const hero = "export default function Hero() {\n  return <section id=\"hero\"><h1>It's open</h1></section>;\n}\n";
const css = "body { margin: 0; }\n";
const three = { "src/App.jsx": app, "src/index.css": css, "src/components/Hero.jsx": hero };

const paths = (files: PlanFile[]) => files.map((file) => file.path);

function failure(run: () => unknown): FilePlanError {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(FilePlanError);
    return error as FilePlanError;
  }
  throw new Error("expected a failure");
}

describe("parseFilePlan reads the shapes replies come in", () => {
  it.each([
    { name: "strict JSON", reply: jsonReply(three) },
    { name: "prose, a fenced json block, more prose", reply: proseAroundFenced(three) },
    { name: "single-quoted keys, a comment and trailing commas", reply: relaxedReply(three) },
    { name: "the object after a sentence, without fences", reply: `Sure! ${jsonReply(three)} Enjoy.` },
    { name: "a ```JSON5 fence", reply: `\`\`\`JSON5\n${relaxedReply(three)}\n\`\`\`` },
    { name: "a map of path to content", reply: JSON.stringify({ files: three }) },
    {
      name: "other member names",
      reply: JSON.stringify({ changes: Object.entries(three).map(([file, code]) => ({ file, code })) }),
    },
  ])("$name", ({ reply }) => {
    const result = parseFilePlan(reply);
    expect(result.plan.files).toEqual(Object.entries(three).map(([path, content]) => ({ path, content })));
    expect(result.rejectedPaths).toEqual([]);
    expect(result.warnings).toEqual([]);
  });

  it("reads a Markdown reply with a heading naming each file before its block", () => {
    const reply = `Here you go.\n\n${markdownReply({ "src/App.jsx": app, "src/index.css": css })}\n#### FILE: **README.md**:\n~~~md\n# Readme\n~~~\n`;
    const result = parseFilePlan(reply);
    expect(result.plan.files).toEqual([
      { path: "src/App.jsx", content: app.trimEnd() },
      { path: "src/index.css", content: css.trimEnd() },
      { path: "README.md", content: "# Readme" },
    ]);
    expect(result.warnings).toEqual(["Read the file list from fenced blocks instead of JSON."]);
  });

  it("collects only fenced blocks named on the line just before them", () => {
    const reply = [
      "### src/a.js",
      "",
      "```js",
      "const a = 1;",
      "```",
      "File: src/b.js",
      "```",
      "const b = 2;",
      "```",
      "```js",
      "const unnamed = 3;",
      "```",
      "FILE: src/c.js",
      "```js",
      "const cut = (",
    ].join("\n");
    expect(paths(parseFilePlan(reply).plan.files)).toEqual(["src/b.js"]);
  });

  it("reads the object itself when it is one entry, with deletions and a summary", () => {
    expect(parseFilePlan(JSON.stringify({ path: "src/a.css", content: css })).plan).toEqual({
      files: [{ path: "src/a.css", content: css }],
    });
    const result = parseFilePlan(
      JSON.stringify({
        summary: "Removed the gallery.",
        files: [{ path: "src/App.jsx", content: app }],
        deletions: ["src/components/Gallery.jsx", { path: "./src/old.css" }, "../x.js", "App.jsx", 7],
      }),
    );
    expect(result.plan.deletions).toEqual(["src/components/Gallery.jsx", "./src/old.css"]);
    expect(result.plan.summary).toBe("Removed the gallery.");
  });

  it("accepts a reply that only deletes files", () => {
    const result = parseFilePlan('{"files": [], "remove": ["src/components/Gallery.jsx"]}');
    expect(result.plan).toEqual({ files: [], deletions: ["src/components/Gallery.jsx"] });
  });

  it("applies the path rules and keeps the first of duplicate entries", () => {
    const reply = JSON.stringify({
      files: [
        { path: "../../etc/passwd", content: "x" },
        { path: "src/home/Hero.jsx", content: hero },
        { path: "src/components/Hero.JSX", content: hero },
        { path: "App.jsx", content: app },
        { path: "./App.jsx", content: app },
        { path: "README.md", content: "a" },
        { path: "readme.md", content: "b" },
        { path: "src/App.jsx", content: app },
        { path: "src\\App.jsx", content: "second" },
        { name: "src/x.js" },
      ],
    });
    const result = parseFilePlan(reply);
    expect(paths(result.plan.files)).toEqual(["src/components/Hero.JSX", "README.md", "readme.md", "src/App.jsx"]);
    expect(result.plan.files[3]?.content).toBe(app);
    expect(result.rejectedPaths).toEqual(["../../etc/passwd", "src/home/Hero.jsx", "App.jsx", "App.jsx"]);
    expect(result.warnings).toEqual([
      "Duplicate entry for src/App.jsx; kept the first one.",
      "Skipped an entry that was not a { path, content } pair.",
    ]);
  });

  it.each([
    { name: "a JSX file whose braces do not close", path: "src/components/Hero.jsx", content: "export default function Hero() {\n  return <div>", kept: false },
    { name: "an empty JSX file", path: "src/components/Footer.jsx", content: "", kept: false },
    { name: "a CSS file whose braces do not close", path: "src/index.css", content: "body { margin: 0;", kept: true },
    { name: "a JS file with an unclosed string", path: "src/a.js", content: 'const a = "open;\n', kept: false },
    { name: "a TS file with an unclosed block comment", path: "src/a.ts", content: "const a = 1; /* note", kept: false },
  ])("$name is kept: $kept", ({ path, content, kept }) => {
    const result = salvageFilePlan(JSON.stringify({ files: [{ path, content }, { path: "src/ok.css", content: css }] }));
    expect(paths(result.plan.files)).toEqual(kept ? [path, "src/ok.css"] : ["src/ok.css"]);
    if (!kept) expect(result.warnings).toContain(`${path} arrived cut off and was requested again.`);
  });

  it("unwraps Markdown links whose text is their own target", () => {
    const content =
      'const a = <a href="[https://x.example](https://x.example)">[mailto:a@b.c](mailto:a@b.c)</a>;\nconst b = "[text](https://x.example)";\nconst c = "[ftp://x](ftp://x)";\n';
    const [file] = parseFilePlan(JSON.stringify({ files: [{ path: "src/a.jsx", content }] })).plan.files;
    expect(file?.content).toBe(
      'const a = <a href="https://x.example">mailto:a@b.c</a>;\nconst b = "[text](https://x.example)";\nconst c = "[ftp://x](ftp://x)";\n',
    );
  });
});

describe("parseFilePlan failures", () => {
  const entries = (count: number) => JSON.stringify({ files: Array.from({ length: count }, (_, i) => ({ path: `src/f${i}.css`, content: css })) });

  it.each([
    { name: "an empty reply", reply: "  \n ", code: "EMPTY_REPLY", message: "The AI returned an empty response." },
    {
      name: "prose",
      reply: "I have built the site with a hero and a gallery.",
      code: "NOT_JSON",
      message: "The AI response was not valid JSON, so the project could not be read.",
      title: "Could not read the AI response",
      hint: "The model replied with prose instead of the project. Try again.",
    },
    {
      name: "malformed JSON",
      reply: '{"files" [1]}',
      code: "NOT_JSON",
      hint: "This usually means the model produced prose instead of JSON. Try generating again.",
      details: 'expected ":" after the key "files" (at character 9)',
    },
    {
      name: "a cut-off reply",
      reply: cutOffReply(three),
      code: "TRUNCATED",
      message: "The AI response was cut off before the project was finished.",
      title: "Incomplete AI response",
      hint: "The service stopped mid-file. Generating again usually completes the project.",
    },
    {
      name: "an array",
      reply: "[1, 2]",
      code: "NO_PROJECT",
      message: "The AI response did not contain a project object.",
      hint: "Expected an object with a `files` array.",
      title: "Unexpected AI response",
    },
    {
      name: "an object with only code",
      reply: '{"code": "export default 1"}',
      code: "NO_FILES_ARRAY",
      message: "The AI response did not include a `files` array.",
      title: "Incomplete project",
      hint: "Keys found in the response: code.",
    },
    {
      name: "an object with many keys",
      reply: JSON.stringify(Object.fromEntries("abcdefghij".split("").map((k) => [k, 1]))),
      code: "NO_FILES_ARRAY",
      hint: "Keys found in the response: a, b, c, d, e, f, g, h.",
    },
    {
      name: "an empty object",
      reply: "{}",
      code: "NO_FILES_ARRAY",
      hint: "The model did not follow the output format. Try generating again.",
    },
    {
      name: "201 entries",
      reply: entries(201),
      code: "TOO_MANY_FILES",
      message: "The AI returned 201 files, which exceeds the 200 file limit.",
      title: "Response too large",
      hint: "Ask for a simpler page, or split the work across a few generations.",
    },
    {
      name: "only rejected paths",
      reply: JSON.stringify({ files: [{ path: "/etc/x.js", content: "1" }, { path: "App.jsx", content: "1" }, { code: 1 }] }),
      code: "NO_USABLE_FILES",
      message: "Every file in the AI response was rejected as unsafe.",
      title: "No usable files",
      hint: "Rejected paths: /etc/x.js, App.jsx",
      details: "Rejected:\n/etc/x.js\nApp.jsx\n\nSkipped:\nSkipped an entry that was not a { path, content } pair.",
      retryable: true,
    },
    {
      name: "no usable entry",
      reply: '{"files": [{"path": "src/a.jsx", "content": "function () {"}]}',
      code: "NO_USABLE_FILES",
      message: "The AI response contained no usable files.",
      hint: "src/a.jsx arrived cut off and was requested again.",
      details: "Skipped:\nsrc/a.jsx arrived cut off and was requested again.",
    },
    { name: "an empty files array", reply: '{"files": []}', code: "NO_USABLE_FILES", hint: undefined, details: undefined },
  ])("$name → $code", ({ name: _name, reply, code, ...expected }) => {
    const error = failure(() => parseFilePlan(reply));
    expect(error).toMatchObject({ code, kind: "parse", ...expected });
    for (const [key, value] of Object.entries(expected)) if (value === undefined) expect(error[key as keyof FilePlanError]).toBeUndefined();
  });

  it("200 entries are accepted", () => {
    expect(parseFilePlan(entries(200)).plan.files).toHaveLength(200);
  });

  it("fails as too large above 3,500,000 characters of accepted content, also when salvaging", () => {
    const big = "a".repeat(1_750_000);
    expect(parseFilePlan(JSON.stringify({ files: [{ path: "src/a.css", content: big }, { path: "src/b.css", content: big }] })).plan.files).toHaveLength(2);
    const reply = JSON.stringify({ files: ["a", "b", "c"].map((name) => ({ path: `src/${name}.css`, content: big })) });
    for (const read of [parseFilePlan, salvageFilePlan]) {
      expect(failure(() => read(reply))).toMatchObject({
        code: "TOO_LARGE",
        kind: "validation",
        message: "The generated project is too large to write safely.",
        title: "Project too large",
        hint: "Ask for a lighter design with fewer sections.",
      });
    }
  });
});

describe("salvageFilePlan", () => {
  it("returns the complete files of a reply cut off inside the third file", () => {
    const result = salvageFilePlan(cutOffReply(three));
    expect(result.plan.files).toEqual([
      { path: "src/App.jsx", content: app },
      { path: "src/index.css", content: css },
    ]);
    expect(result.warnings).toEqual(["Recovered 2 complete file(s) from a response that was cut off."]);
  });

  it.each([
    {
      name: "relaxed pairs with escapes",
      reply: "{ files: [ { path: 'src/a.css', , content: `a {\\n}\\t\\u0041` }, { path: \"src/b.css\" content: \"b\" }, { 'path': 'src/c.css', 'content': 'cut",
      files: [
        { path: "src/a.css", content: "a {\n}\t\\u0041" },
        { path: "src/b.css", content: "b" },
      ],
    },
    {
      name: "a path without content is skipped",
      reply: '{"files": [{"path": "src/a.css", "size": 3}, {"path": "src/b.css", "content": "b"}, {"path": "src/c',
      files: [{ path: "src/b.css", content: "b" }],
    },
    {
      name: "fenced blocks when no pair survived",
      reply: "### src/a.css\n```css\na {}\n```\n\n{\"files\": [{\"path\": \"src/b.css\", \"content\": \"b {",
      files: [{ path: "src/a.css", content: "a {}" }],
    },
    { name: "nothing at all", reply: "I could not do it.", files: [] },
  ])("$name", ({ reply, files }) => {
    const result = salvageFilePlan(reply);
    expect(result.plan.files).toEqual(files);
    expect(result.warnings.at(-1)).toBe(`Recovered ${files.length} complete file(s) from a response that was cut off.`);
  });

  it("returns a readable reply as parseFilePlan reads it", () => {
    expect(salvageFilePlan(jsonReply(three))).toEqual(parseFilePlan(jsonReply(three)));
  });
});

describe("codeBalances", () => {
  it.each([
    ["", false],
    ["const a = [1, (2)];", true],
    ["const a = [1, (2);", false],
    ["if (a) { b(); }}", true],
    ["const s = 'it\\'s';", true],
    ['const s = "unclosed', false],
    ["const t = `a ${b}`;", true],
    ["<p>Don't panic</p>;", true],
    ["<p>{\"quoted {\"}</p>", true],
    ["const x = 1; // a { in a comment", true],
    ["const x = 1; /* { */", true],
    ["const x = 1; /* open", false],
    ["f(a, ']', \"[\")", true],
    ["a = b\n'line start string {'", true],
  ])("%j balances: %s", (code, balanced) => {
    expect(codeBalances(code)).toBe(balanced);
  });
});

describe("findMissingImports", () => {
  const file = (path: string, content = "") => ({ path, content });

  it("finds relative imports that no file provides", () => {
    const files = [
      file(
        "src/App.jsx",
        [
          'import React from "react";',
          'import Hero from "./components/Hero";',
          'import Stats from "./components/Stats";',
          "import {",
          "  A,",
          "  B,",
          "} from './lib/ab';",
          'import "./index.css";',
          'export { x } from "../shared/x";',
          'const Lazy = import("./pages/Lazy");',
          '// import Old from "./Old";',
          '/* import Older from "./Older"; */',
          'const url = "https://cdn.example/lib.js";',
          'import Logo from "/src/assets/logo.svg";',
          'import Data from "./data";',
          'import Util from "./util/";',
          'import Dot from "./././components/Hero";',
        ].join("\n"),
      ),
      file("src/components/Hero.jsx"),
      file("src/index.css"),
      file("src/data.json"),
      file("src/util/index.ts"),
      file("src/lib/notes.md", 'import Missing from "./nowhere";'),
    ];
    expect(findMissingImports(files)).toEqual([
      "shared/x",
      "src/assets/logo.svg",
      "src/components/Stats",
      "src/lib/ab",
      "src/pages/Lazy",
    ]);
  });

  it("looks only at script files, including .mjs and .cts", () => {
    expect(findMissingImports([file("a.mjs", 'import x from "./m";'), file("b.cts", 'import y from "./c";'), file("style.css", '@import "./d.css";')])).toEqual(["c", "m"]);
  });
});

describe("checkGeneratedProject", () => {
  const entry = (path: string, content = "") => ({ path, content });

  it.each([
    { name: "a complete project", files: [entry("INDEX.html"), entry("src/Main.TSX")], message: null },
    { name: "a nested entry file counts", files: [entry("index.html"), entry("src/app/main.jsx")], message: null },
    {
      name: "no index.html",
      files: [entry("src/main.jsx")],
      message: "The generated project is incomplete; these files are missing: index.html.",
      hint: "The model did not return the required scaffolding. Generate again to retry.",
    },
    {
      name: "nothing",
      files: [],
      message: "The generated project is incomplete; these files are missing: index.html, src/main.jsx.",
    },
    {
      name: "a main file outside src",
      files: [entry("index.html"), entry("main.jsx")],
      message: "The generated project is incomplete; these files are missing: src/main.jsx.",
    },
    {
      name: "imports of missing files under src",
      files: [entry("index.html"), entry("src/main.jsx", 'import App from "./App";\nimport x from "../lib/x";'), entry("src/App.jsx", 'import S from "./components/Stats";')],
      message: "The generated project is incomplete; these files are missing: src/components/Stats.",
      hint: "The model wrote a page that imports files it never returned. Generate again to retry.",
    },
  ])("$name", ({ files, message, hint }) => {
    if (message === null) {
      expect(() => checkGeneratedProject({ files })).not.toThrow();
      return;
    }
    expect(() => checkGeneratedProject({ files })).toThrowError(
      expect.objectContaining({ message, kind: "validation", title: "Incomplete project", retryable: true, ...(hint === undefined ? {} : { hint }) }) as Error,
    );
  });
});
