// @vitest-environment node
import { describe, expect, it } from "vitest";
import { AI_OUTPUT_LIMIT, buildOutputForAi, isMissingFileProblem, problemForUser, projectFileName, summarizeBuild } from "./buildProblem";

const NOISE = ["> site@0.0.0 build", "> vite build", "vite v5.4.0 building for production...", "transforming...", "error during build:"];

describe("summarizeBuild", () => {
  it.each([
    {
      name: "esbuild form with line and column",
      out: [...NOISE, "src/App.jsx:12:5: ERROR: Unexpected token"].join("\n"),
      file: "src/App.jsx",
      line: 12,
      message: "ERROR: Unexpected token",
      plain: "there is a stray character, or a bracket is missing, on line 12.",
    },
    {
      name: "absolute path cut at src, plugin tag line skipped",
      out: "[vite:esbuild] Transform failed with 1 error:\n/work/site/src/components/Hero.jsx:7:4: ERROR: Unexpected end of file",
      file: "src/components/Hero.jsx",
      line: 7,
      message: "ERROR: Unexpected end of file",
      plain: "a bracket, quote or comment is opened but never closed, on line 7.",
    },
    {
      name: "backslash path keeps only the file name",
      out: 'C:\\work\\site\\src\\components\\Hero.jsx:3:1: ERROR: Expected "}" but found ")"',
      file: "Hero.jsx",
      line: 3,
      message: 'ERROR: Expected "}" but found ")"',
      plain: "a bracket or quote is in the wrong place, on line 3.",
    },
    {
      name: "TypeScript form",
      out: "src/main.tsx(4,10): error TS2304: Cannot find name 'Foo'.",
      file: "src/main.tsx",
      line: 4,
      message: "src/main.tsx(4,10): error TS2304: Cannot find name 'Foo'.",
      plain: "something is used before it exists — usually a missing import or a typo, on line 4.",
    },
    {
      name: "line remark without a file",
      out: "CssSyntaxError: [postcss] Unknown word (Line: 5, Column: 3)",
      file: undefined,
      line: 5,
      message: "CssSyntaxError: Unknown word",
      plain: "The build could not finish. Ask the AI to fix it and it will try.",
    },
    {
      name: "failed import names the importer",
      out: '[vite]: Rollup failed to resolve import "./components/Stats" from "/tmp/x/src/App.jsx".',
      file: "src/App.jsx",
      line: undefined,
      message: 'Rollup failed to resolve import "./components/Stats" from "src/App.jsx".',
      plain: "it imports a file that is not there.",
    },
    {
      name: "root file of an absolute path",
      out: "/home/u/site/vite.config.js:3:1: Something odd",
      file: "vite.config.js",
      line: 3,
      message: "Something odd",
      plain: "The build could not finish because of a problem in vite.config.js on line 3.",
    },
    {
      name: "other absolute path keeps two segments",
      out: "/home/u/site/lib/util.js:9:2: Duplicate declaration \"x\"",
      file: "lib/util.js",
      line: 9,
      message: 'Duplicate declaration "x"',
      plain: "the same thing is declared twice, on line 9.",
    },
    {
      name: "no source: the first error-looking line",
      out: [...NOISE, "Some preamble", "FATAL ERROR: Reached heap limit - JavaScript heap out of memory"].join("\n"),
      file: undefined,
      line: undefined,
      message: "FATAL ERROR: Reached heap limit - JavaScript heap out of memory",
      plain: "the site is too large to build.",
    },
    {
      name: "no error words: the first meaningful line",
      out: [...NOISE, "Something odd happened"].join("\n"),
      file: undefined,
      line: undefined,
      message: "Something odd happened",
      plain: "The build could not finish. Ask the AI to fix it and it will try.",
    },
    { name: "only noise", out: NOISE.join("\n"), file: undefined, line: undefined, message: "The build failed without saying why.", plain: "The build could not finish. Ask the AI to fix it and it will try." },
  ])("$name", ({ out, file, line, message, plain }) => {
    const problem = summarizeBuild({ stdout: "", stderr: out });
    expect(problem).toEqual({ ...(file === undefined ? {} : { file }), ...(line === undefined ? {} : { line }), message, plain });
  });

  it("reads the core's error summary before the streams", () => {
    const problem = summarizeBuild({ stdout: "src/A.jsx:1:1: Unexpected token", stderr: "", errorSummary: "src/B.jsx:2:1: Unterminated string" });
    expect(problem.file).toBe("src/B.jsx");
    expect(problem.plain).toBe("a quote or comment is never closed, on line 2.");
  });
});

describe("the problem for people and for the AI", () => {
  it.each([
    [{ file: "src/App.jsx", line: 3, message: "m", plain: "p." }, "src/App.jsx (line 3): p."],
    [{ file: "src/App.jsx", message: "m", plain: "p." }, "src/App.jsx: p."],
    [{ message: "m", plain: "p." }, "the project: p."],
  ])("%j reads %s", (problem, text) => expect(problemForUser(problem)).toBe(text));

  it("marks missing-file problems", () => {
    expect(isMissingFileProblem(summarizeBuild({ stderr: 'Could not resolve "./components/Stats" from "src/App.jsx"' }))).toBe(true);
    expect(isMissingFileProblem(summarizeBuild({ stderr: "src/App.jsx:1:1: Unexpected token" }))).toBe(false);
  });

  it("sends at most the last 4,000 characters", () => {
    const text = `${"a".repeat(10)}${"b".repeat(AI_OUTPUT_LIMIT)}`;
    expect(buildOutputForAi({ stdout: text })).toBe(`… (10 earlier characters omitted)\n${"b".repeat(AI_OUTPUT_LIMIT)}`);
    expect(buildOutputForAi({ stdout: "  short  " })).toBe("short");
  });

  it.each([
    ["src/App.jsx", "src/App.jsx"],
    ["/a/src/b/src/x.jsx", "src/x.jsx"],
    ["/srv/site/public/data.json", "public/data.json"],
    ["D:/site/index.html", "index.html"],
    ["C:\\site\\src\\App.jsx", "App.jsx"],
  ])("file name %s becomes %s", (name, path) => expect(projectFileName(name)).toBe(path));
});
