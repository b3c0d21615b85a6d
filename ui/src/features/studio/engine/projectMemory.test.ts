import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeCore, type FakeCore } from "../../../test/fakeCore.mjs";
import { bakery } from "../../../test/records";
import { AppError } from "../../../core/errors";
import type { AiReply, AskAi } from "./aiClient";
import { projectFileCommands } from "./projectFiles";
import {
  DEFAULT_PREAMBLE,
  addChangeLogEntry,
  adoptReturnedMemory,
  architectureFromReply,
  buildArchitecturePrompt,
  ensureProjectMemory,
  fileTree,
  parseProjectMemory,
  recordChangeInMemory,
  renderProjectMemory,
  type MemoryDeps,
  type MemoryRecord,
} from "./projectMemory";
import { createCommandClient } from "../../../core/client";

const note = (length: number) => "N".repeat(length);
const NOTE = "The page is assembled in src/App.jsx from eight section components; colours come from src/index.css.";

const files: Record<string, string> = {
  "index.html": "<div id=\"root\"></div>",
  "src/main.jsx": 'import { createRoot } from "react-dom/client";\ncreateRoot(el).render(<App />);\n',
  "src/index.css": "@tailwind base;\n",
  "src/theme.css": "body { --accent: red; }\n",
  "src/components/Hero.jsx": '<section id="hero"><h1>Fresh bread</h1></section>',
  "src/components/About.jsx": "<div>\n  <h2 className=\"t\">  About   us </h2>\n</div>",
  "src/components/x.jsx": "<h3>{title}</h3>",
  "public/uploads/logo.png": "png",
  "node_modules/react/index.js": "",
  "package-lock.json": "{}",
  "yarn.lock": "",
  "PROJECT.md": "old",
  "a/b/c/d/e/f/g.js": "too deep",
};

describe("fileTree", () => {
  it("draws the source files with their annotations, leaving out public, lockfiles, memory and deep paths", () => {
    expect(fileTree(files)).toBe(
      [
        "├── index.html",
        "└── src",
        "    ├── components",
        '    │   ├── About.jsx  — "About us"',
        '    │   ├── Hero.jsx  — section id="hero"',
        "    │   └── x.jsx",
        "    ├── index.css  — design tokens",
        "    ├── main.jsx  — entry point",
        "    └── theme.css  — design tokens",
      ].join("\n"),
    );
  });

  it("lists only the src branch for public/uploads/logo.png and src/components/Hero.jsx", () => {
    expect(fileTree({ "public/uploads/logo.png": "", "src/components/Hero.jsx": "" })).toBe(
      ["└── src", "    └── components", "        └── Hero.jsx"].join("\n"),
    );
  });
});

describe("rendering and reading", () => {
  const record: MemoryRecord = { preamble: "  Keep it short.  ", architecture: `  ${NOTE}  `, log: ["- 2024-01-02 — first — `a.js`"] };

  it("renders the file in its fixed layout and reads it back", () => {
    const text = renderProjectMemory(record, { "src/App.jsx": "x" });
    expect(text).toBe(
      [
        "# Project memory",
        "",
        "Keep it short.",
        "",
        "## Architecture",
        "",
        NOTE,
        "",
        "## Files",
        "",
        "```",
        "└── src",
        "    └── App.jsx",
        "```",
        "",
        "## Change log",
        "",
        "- 2024-01-02 — first — `a.js`",
        "",
      ].join("\n"),
    );
    expect(parseProjectMemory(text)).toEqual({ preamble: "Keep it short.", architecture: NOTE, log: ["- 2024-01-02 — first — `a.js`"] });
  });

  it("writes the placeholders of an empty memory", () => {
    const text = renderProjectMemory({ preamble: DEFAULT_PREAMBLE, architecture: "", log: [] }, {});
    expect(text).toContain("## Architecture\n\n_Not written yet._\n\n## Files\n\n_No source files found._\n\n## Change log\n\n_No changes recorded yet._\n");
    // A memory without a note is no memory: the next request asks for one again.
    expect(parseProjectMemory(text)).toBeNull();
  });

  it.each([
    { name: "no architecture heading", text: "# Project memory\n\nSomething.", result: null },
    { name: "a note of 79 characters", text: `## Architecture\n\n${note(79)}\n`, result: null },
    { name: "a note whose length comes from a fenced block", text: `## Architecture\n\nShort.\n\`\`\`\n${note(100)}\n\`\`\`\n`, result: null },
    {
      name: "a note of 80 characters, CRLF line ends and a heading with trailing blanks",
      text: `# Title\r\nMy own preamble.\r\n## Architecture \t\r\n${note(80)}\r\n### Detail\r\nmore\r\n## Files\r\nignored`,
      result: { preamble: "My own preamble.", architecture: `${note(80)}\n### Detail\nmore`, log: [] },
    },
    {
      name: "change-log lines in either bullet, short ones dropped",
      text: `## Architecture\n${note(90)}\n## Change log\n  * 2024-01-01 — a — b  \n- x\n-   \ntext\n- 2024-01-02 — c — d\n## Other\n- not log`,
      result: { preamble: DEFAULT_PREAMBLE, architecture: note(90), log: ["- 2024-01-01 — a — b", "- 2024-01-02 — c — d"] },
    },
  ])("$name", ({ text, result }) => {
    expect(parseProjectMemory(text)).toEqual(result);
  });

  it("keeps at most the first 20 change-log entries and cuts the note to 4,000 characters", () => {
    const log = Array.from({ length: 25 }, (_, i) => `- entry ${i}`);
    const text = renderProjectMemory({ preamble: "p", architecture: note(4_500), log }, {});
    expect(text).toContain(`\n${note(4_000)}\n\n## Files`);
    expect(text).toContain("- entry 19\n");
    expect(text).not.toContain("- entry 20");
  });

  it("loses change-log entries from the oldest end, then cuts the note, and in the last resort keeps neither", () => {
    const log = Array.from({ length: 20 }, (_, i) => `- 2024-01-${String(i + 1).padStart(2, "0")} — ${"c".repeat(250)} — \`f.js\``);
    const base: MemoryRecord = { preamble: "p", architecture: note(3_900), log };
    // About 5,500 characters of log do not all fit beside a 3,900-character note.
    const trimmed = renderProjectMemory(base, {});
    expect(trimmed.length).toBeLessThanOrEqual(8_000);
    expect(trimmed).toContain(note(3_900));
    const kept = parseProjectMemory(trimmed)?.log ?? [];
    expect(kept.length).toBeGreaterThan(0);
    expect(kept.length).toBeLessThan(20);
    expect(kept).toEqual(log.slice(0, kept.length));

    // With a file tree that leaves little room, the note itself is cut.
    const tree = Object.fromEntries(Array.from({ length: 150 }, (_, i) => [`src/components/Component${i}.jsx`, ""]));
    const cut = renderProjectMemory(base, tree);
    expect(cut.length).toBeLessThanOrEqual(8_000);
    expect(parseProjectMemory(cut)?.log).toEqual([]);
    const architecture = cut.slice(cut.indexOf("## Architecture\n\n") + 17, cut.indexOf("\n\n## Files"));
    expect(architecture.length).toBeGreaterThan(200);
    expect(architecture.length).toBeLessThan(3_900);

    // When not even 200 characters of note would fit, neither is kept.
    const huge = Object.fromEntries(Array.from({ length: 290 }, (_, i) => [`src/components/Component${i}.jsx`, ""]));
    const last = renderProjectMemory(base, huge);
    expect(last).toContain("## Architecture\n\n_Not written yet._");
    expect(last).toContain("## Change log\n\n_No changes recorded yet._");
  });
});

describe("updating", () => {
  const moment = new Date("2024-05-06T23:30:00-02:00");
  const base: MemoryRecord = { preamble: "p", architecture: NOTE, log: [] };

  it.each([
    { summary: "  Darker\n hero   section ", paths: ["src/Hero.jsx", "PROJECT.md", "src/x.css"], entry: "- 2024-05-07 — Darker hero section — `src/Hero.jsx`, `src/x.css`" },
    { summary: "", paths: ["a.js"], entry: "- 2024-05-07 — changed the project — `a.js`" },
    { summary: null, paths: ["PROJECT.md"], entry: "- 2024-05-07 — changed the project — no files" },
  ])("logs $entry", ({ summary, paths, entry }) => {
    expect(addChangeLogEntry(base, summary, paths, moment).log).toEqual([entry]);
  });

  it("drops the oldest entry when a 21st arrives", () => {
    const full = { ...base, log: Array.from({ length: 20 }, (_, i) => `- entry ${i}`) };
    const next = addChangeLogEntry(full, "new", [], moment).log;
    expect(next).toHaveLength(20);
    expect(next[0]).toBe("- 2024-05-07 — new — no files");
    expect(next.at(-1)).toBe("- entry 18");
  });

  it.each([
    { name: "the same note keeps the current preamble", returned: `# M\nTheir preamble\n## Architecture\n${NOTE}\n`, result: { preamble: "p", architecture: NOTE } },
    { name: "a new note brings its preamble", returned: `# M\nTheir preamble\n## Architecture\n${note(90)}\n`, result: { preamble: "Their preamble", architecture: note(90) } },
    { name: "a returned file without a valid note is ignored", returned: "## Architecture\ntoo short", result: null },
  ])("$name", ({ returned, result }) => {
    const record = { ...base, log: ["- mine"] };
    const adopted = adoptReturnedMemory(record, returned);
    expect(adopted).toEqual(result === null ? null : { ...result, log: ["- mine"] });
  });
});

describe("the architecture request", () => {
  it("builds the prompt with the tree, the map and every file", () => {
    const prompt = buildArchitecturePrompt({ "src/App.jsx": "app", "PROJECT.md": "stale" }, "- Business: Crumb & Co", bakery);
    expect(prompt.split("\n").slice(0, 13)).toEqual([
      "Below is a landing page project for Crumb & Co (Bakery), as it currently exists on disk.",
      "",
      "Write a short architecture note for it. This note becomes your memory: it will be shown",
      "to you at the start of every future change request, so it has to be enough for you to",
      "know how the project is put together without reading all the source again.",
      "",
      "Here is the project as a file tree. Every path in it exists, and anything not in it does not:",
      "",
      "```",
      "└── src",
      "    └── App.jsx",
      "```",
      "",
    ]);
    expect(prompt).toContain(
      "Return Markdown only. Start with the line `## Architecture`, then the note.\nKeep it under 44 lines — a short, accurate note beats a long one, and the request that returns it has a hard size limit.\nDo not return JSON, do not fence the whole reply, and do not add commentary.\n\nSOURCE\n---\n--- FILE: src/App.jsx ---\napp\n--- END FILE: src/App.jsx ---\n",
    );
    expect(prompt).toContain("File details as read from disk:\n- Business: Crumb & Co\n\nReturn Markdown only.");
    expect(prompt).not.toContain("stale");
  });

  it("writes one empty line in place of an empty tree", () => {
    const prompt = buildArchitecturePrompt({}, "", { name: "X" });
    expect(prompt.split("\n").slice(4, 8)).toEqual(["know how the project is put together without reading all the source again.", "", "", "Cover, in this order:"]);
  });

  it.each([
    { name: "a plain note", reply: `## Architecture\n\n${NOTE}\n`, note: NOTE },
    { name: "a note without the heading", reply: `  ${NOTE}  `, note: NOTE },
    { name: "a note in one markdown fence", reply: `\`\`\`markdown\n## Architecture\n${NOTE}\n\`\`\``, note: NOTE },
    { name: "a note in one md fence", reply: `\`\`\`md\n${NOTE}\n\`\`\``, note: NOTE },
    { name: "prose before the heading is dropped", reply: `Here it is.\n## Architecture\n${NOTE}`, note: NOTE },
    { name: "a short reply", reply: "## Architecture\nToo short.", note: null },
  ])("$name", ({ reply, note: expected }) => {
    expect(architectureFromReply(reply)).toBe(expected);
  });
});

describe("ensureProjectMemory and recordChangeInMemory", () => {
  let core: FakeCore | undefined;
  afterEach(async () => {
    await core?.dispose();
    core = undefined;
  });

  async function deps(replies: Array<string | AppError>) {
    core = await createFakeCore();
    const commands = projectFileCommands(createCommandClient(core).invoke);
    const log: string[] = [];
    const prompts: string[] = [];
    const askAi: AskAi = vi.fn(async (prompt: string, options?: unknown): Promise<AiReply> => {
      expect(options).toBeUndefined();
      prompts.push(prompt);
      const reply = replies[prompts.length - 1];
      if (reply === undefined) throw new Error("unexpected request");
      if (reply instanceof AppError) throw reply;
      return { rawResponse: reply, prompt };
    });
    const memoryDeps: MemoryDeps = {
      writeFiles: (projectId, toWrite) => commands.write(projectId, toWrite),
      readFile: (projectId, path) => commands.read(projectId, path),
      log: (line) => log.push(line),
      askAi,
      now: () => new Date("2024-05-06T10:00:00Z"),
    };
    return { fake: core, memoryDeps, log, prompts };
  }

  it("renders an existing memory anew without asking or writing", async () => {
    const { fake, memoryDeps, prompts } = await deps([]);
    const stored = renderProjectMemory({ preamble: "p", architecture: NOTE, log: [] }, {});
    await fake.invoke("write_project_file", { projectId: "p1", path: "PROJECT.md", content: stored });
    const text = await ensureProjectMemory("p1", { "src/App.jsx": "x" }, "map", bakery, memoryDeps);
    expect(text).toBe(renderProjectMemory({ preamble: "p", architecture: NOTE, log: [] }, { "src/App.jsx": "x" }));
    expect(prompts).toEqual([]);
    expect(await fake.fileText("p1", "PROJECT.md")).toBe(stored);
  });

  it("asks for a note when the memory's note has 79 characters, and writes the new memory", async () => {
    const { fake, memoryDeps, log, prompts } = await deps([`## Architecture\n${NOTE}`]);
    const project = { "src/App.jsx": "x", "PROJECT.md": `## Architecture\n${note(79)}` };
    const text = await ensureProjectMemory("p1", project, "the map", bakery, memoryDeps);
    expect(prompts).toHaveLength(1);
    expect(prompts[0]).toContain("File details as read from disk:\nthe map\n");
    expect(log).toEqual(["Asking the AI to describe the project, so it remembers it next time."]);
    expect(parseProjectMemory(text)).toEqual({ preamble: DEFAULT_PREAMBLE, architecture: NOTE, log: [] });
    expect(await fake.fileText("p1", "PROJECT.md")).toBe(text);
  });

  it.each([
    {
      name: "a reply without a usable note",
      reply: "I looked at it." as string | AppError,
      line: "The AI could not describe the project (the AI did not return a usable description of the project). This change goes ahead without it, and it will try again next time.",
    },
    {
      name: "a failed request",
      reply: new AppError({ message: "This request is too large for the AI service.", kind: "validation" }),
      line: "The AI could not describe the project (This request is too large for the AI service.). This change goes ahead without it, and it will try again next time.",
    },
    {
      name: "a failure without a message",
      reply: new AppError({ message: "", kind: "unknown" }),
      line: "The AI could not describe the project. This change goes ahead without it, and it will try again next time.",
    },
  ])("goes ahead without memory after $name", async ({ reply, line }) => {
    const { fake, memoryDeps, log } = await deps([reply]);
    expect(await ensureProjectMemory("p1", { "src/App.jsx": "x" }, "", bakery, memoryDeps)).toBe("");
    expect(log.at(-1)).toBe(line);
    expect(await fake.fileText("p1", "PROJECT.md")).toBeNull();
  });

  it("logs a failed write of the new memory and still returns it", async () => {
    const { memoryDeps, log } = await deps([NOTE]);
    const text = await ensureProjectMemory("p1", {}, "", bakery, {
      ...memoryDeps,
      writeFiles: async () => {
        throw { kind: "filesystem", message: "~/Corvane/projects/p1/PROJECT.md could not be written: disk full" };
      },
    });
    expect(text).toContain(NOTE);
    expect(log.at(-1)).toBe("PROJECT.md could not be written: ~/Corvane/projects/p1/PROJECT.md could not be written: disk full");
  });

  it("records a change, adopting a returned note, and writes only when the text changed", async () => {
    const { fake, memoryDeps } = await deps([]);
    const sent = renderProjectMemory({ preamble: "p", architecture: NOTE, log: [] }, { "src/App.jsx": "x" });
    const after = { "src/App.jsx": "y", "src/components/Stats.jsx": "<section id=\"stats\"></section>" };
    await recordChangeInMemory(
      "p1",
      sent,
      { summary: "Added stats.", paths: ["src/components/Stats.jsx", "PROJECT.md"], returnedMemory: `## Architecture\n${note(85)}` },
      after,
      memoryDeps,
    );
    const written = (await fake.fileText("p1", "PROJECT.md")) as string;
    expect(parseProjectMemory(written)).toEqual({
      preamble: DEFAULT_PREAMBLE,
      architecture: note(85),
      log: ["- 2024-05-06 — Added stats. — `src/components/Stats.jsx`"],
    });
    expect(written).toContain('Stats.jsx  — section id="stats"');

    // A repair sends the memory and records nothing new: an unchanged text is not written again.
    const writes = fake.calls.filter((call) => call.command === "write_project_files").length;
    const unchanged = renderProjectMemory({ preamble: "p", architecture: NOTE, log: ["- 2024-05-06 — x — no files"] }, after);
    await recordChangeInMemory("p1", unchanged.replace("- 2024-05-06 — x — no files", ""), { summary: "x", paths: [] }, after, memoryDeps);
    expect(fake.calls.filter((call) => call.command === "write_project_files").length).toBe(writes + 1);
  });

  it("starts from the default record when the sent memory was empty", async () => {
    const { fake, memoryDeps } = await deps([]);
    await recordChangeInMemory("p1", "", { summary: "", paths: ["a.js"] }, {}, memoryDeps);
    const written = (await fake.fileText("p1", "PROJECT.md")) as string;
    expect(written).toContain(`# Project memory\n\n${DEFAULT_PREAMBLE}\n\n## Architecture\n\n_Not written yet._`);
    expect(written).toContain("## Change log\n\n- 2024-05-06 — changed the project — `a.js`\n");
  });
});
