import { describe, expect, it, vi } from "vitest";
import { cutOffReply, jsonReply } from "../../../../../tests/fakes/ai-service/server.mjs";
import { AppError } from "../../../core/errors";
import { bakery, shop } from "../../../test/records";
import type { AiReply, AskAi } from "./aiClient";
import {
  REPLY_AGAIN_NOTE,
  buildEditPrompt,
  buildProjectMap,
  buildSingleFilePrompt,
  collectProjectSources,
  oneFileTargets,
  requestEdit,
  type EditRequestInput,
} from "./editRequest";
import type { FileTreeEntry } from "./projectFiles";

const app = 'import Hero from "./components/Hero";\nexport default function App() {\n  return <main><Hero /></main>;\n}\n';
const hero = 'export default function Hero() {\n  return (\n    <section id="hero">\n      <h1 className="x">Fresh bread daily</h1>\n    </section>\n  );\n}\n';
const project: Record<string, string> = {
  "index.html": '<!doctype html>\n<div id="root"></div>\n<script type="module" src="/src/main.jsx"></script>\n',
  "package.json": JSON.stringify({ name: "site", dependencies: { react: "18", "react-dom": "18" } }),
  "vite.config.js": 'import react from "@vitejs/plugin-react";\nexport default { plugins: [react()] };\n',
  "src/main.jsx": 'import React from "react";\nimport { createRoot } from "react-dom/client";\nimport App from "./App";\ncreateRoot(document.getElementById("root")).render(<App />);\n',
  "src/App.jsx": app,
  "src/index.css": "@tailwind base;\n@tailwind components;\n@tailwind utilities;\n",
  "src/components/Hero.jsx": hero,
  "PROJECT.md": "# Project memory\n",
  "package-lock.json": "{}",
};

const input = (overrides: Partial<EditRequestInput> = {}): EditRequestInput => ({
  business: bakery,
  instruction: "  Make the hero darker.  ",
  files: project,
  style: "elegant",
  ...overrides,
});

/** An AskAi that answers the n-th prompt with the n-th reply (a text, or an error to throw). */
function scriptedAsk(replies: Array<string | AppError>) {
  const prompts: string[] = [];
  const ask = vi.fn(async (prompt: string): Promise<AiReply> => {
    prompts.push(prompt);
    const reply = replies[Math.min(prompts.length - 1, replies.length - 1)] as string | AppError;
    if (reply instanceof AppError) throw reply;
    return { rawResponse: reply, prompt };
  });
  return { ask: ask as AskAi, prompts };
}

const singleFile = (path: string) => (prompt: string) => prompt.endsWith(`Now output the JSON object for ${path}.`) || prompt.endsWith(`Now output the JSON object for ${path}.\n\n${REPLY_AGAIN_NOTE}`);

describe("the edit prompt's file section", () => {
  it("sends the first 20 of 30 files of 5,000 characters whole, focus first, and lists the other 10 as not sent", () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 30; i += 1) {
      const header = `// ${i}\n`;
      files[`src/f${String(i).padStart(2, "0")}.js`] = header + "x".repeat(5000 - header.length);
    }
    const prompt = buildEditPrompt(input({ files, focusPaths: ["src/f29.js"] }));
    const sent = [...prompt.matchAll(/^--- FILE: (\S+)( {2}\(.*\))? ---$/gm)].map((match) => match[1]);
    expect(sent).toEqual(["src/f29.js", ...Array.from({ length: 19 }, (_, i) => `src/f${String(i).padStart(2, "0")}.js`)]);
    expect(prompt).toContain("--- FILE: src/f29.js  (currently open) ---");
    const notSent = prompt.slice(prompt.indexOf("--- EXISTING BUT NOT SENT IN FULL"));
    expect(notSent.split("\n").slice(0, 12)).toEqual([
      "--- EXISTING BUT NOT SENT IN FULL (described in the project map above; their contents were too large to include) ---",
      ...Array.from({ length: 10 }, (_, i) => `- src/f${19 + i}.js`),
      "Do not rewrite these unless the request cannot be met without them. If you must change one, change the smallest part of it and return the whole file.",
    ]);
    expect(prompt.includes("[TRUNCATED")).toBe(false);
  });

  it("cuts a 20,000-character focus file at 12,000 characters and marks it", () => {
    const big = "a".repeat(20_000);
    const prompt = buildEditPrompt(input({ files: { "src/big.js": big, "src/small.css": "b {}" }, focusPaths: ["src/big.js"] }));
    expect(prompt).toContain(
      `--- FILE: src/big.js  (currently open, truncated) ---\n${"a".repeat(12_000)}\n/* ... [TRUNCATED after 12000 characters — the rest of this file was not sent] ... */\n--- END FILE: src/big.js ---\n\n--- FILE: src/small.css ---\nb {}\n--- END FILE: src/small.css ---`,
    );
  });

  it("writes (no files) for a project with only its memory", () => {
    expect(buildEditPrompt(input({ files: { "PROJECT.md": "x" } }))).toContain(
      "CURRENT PROJECT FILES (the actual source, as far as it fits below)\n(no files)\n\nUSER REQUEST",
    );
  });
});

describe("edit prompts", () => {
  it("the whole edit prompt, with memory, map and a build error", async () => {
    const prompt = buildEditPrompt(
      input({
        memory: "# Project memory\n\n## Architecture\n\nA bakery page.",
        inventory: buildProjectMap(project, bakery),
        buildError: "src/App.jsx: Unexpected token\n  at line 3",
        attempt: 2,
        focusPaths: ["src/App.jsx"],
      }),
    );
    await expect(prompt).toMatchFileSnapshot("./__snapshots__/edit-prompt.txt");
  });

  it("the one-file prompt", async () => {
    const prompt = buildSingleFilePrompt(input({ business: shop, inventory: "- Business: x", buildError: "boom" }), "src/components/Hero.jsx");
    await expect(prompt).toMatchFileSnapshot("./__snapshots__/one-file-prompt.txt");
  });

  it.each([
    { memory: null, inventory: null, line: false },
    { memory: "m", inventory: null, line: true },
    { memory: null, inventory: "i", line: true },
  ])("the PROJECT.md instruction is present: $line (memory $memory, map $inventory)", ({ memory, inventory, line }) => {
    const lines = buildEditPrompt(input({ memory, inventory })).split("\n");
    const pathRule = lines.findIndex((text) => text.startsWith('- "path" must be a relative path'));
    expect(lines[pathRule + 1]?.startsWith("- If your change adds a file")).toBe(line);
    expect(lines[pathRule + (line ? 2 : 1)]).toBe("");
    expect(lines[pathRule + (line ? 3 : 2)]).toBe(line ? "HARD REQUIREMENTS FOR YOUR OUTPUT" : "");
  });

  it("sends an unknown file's marker empty in the one-file prompt", () => {
    expect(buildSingleFilePrompt(input({ files: {} }), "src/New.jsx")).toContain(
      "--- FILE: src/New.jsx ---\n\n--- END FILE: src/New.jsx ---\n\nOTHER FILES IN THIS PROJECT (names only — do not return them, but keep every import from them valid)\n(none)",
    );
  });
});

describe("buildProjectMap", () => {
  it("describes the stack, the entry chain and every file", () => {
    const size = (path: string) => `${new TextEncoder().encode(project[path]).length} B`;
    const total = Object.entries(project)
      .filter(([path]) => path !== "PROJECT.md" && path !== "package-lock.json")
      .reduce((sum, [, text]) => sum + new TextEncoder().encode(text).length, 0);
    expect(total).toBeLessThan(1024);
    expect(buildProjectMap(project, bakery, ["src/App.jsx", "src/gone.jsx"])).toBe(
      [
        "- Business: Crumb & Co (Bakery)",
        "- Stack: React, Tailwind CSS, Vite, JSX (no TypeScript)",
        "- Declared dependencies: react, react-dom",
        `- Files: 7, ${total} B of source in total`,
        "- Entry chain: index.html → src/main.jsx → src/App.jsx",
        "- The user currently has open: src/App.jsx",
        "",
        "EVERY FILE IN THE PROJECT",
        `- \`index.html\` — index.html, ${size("index.html")}`,
        `- \`package.json\` — package.json, ${size("package.json")}`,
        `- \`src/App.jsx\` — App.jsx, ${size("src/App.jsx")}`,
        `- \`src/components/Hero.jsx\` — Hero.jsx, ${size("src/components/Hero.jsx")}, section id="hero", heading "Fresh bread daily"`,
        `- \`src/index.css\` — index.css, ${size("src/index.css")}`,
        `- \`src/main.jsx\` — main.jsx, ${size("src/main.jsx")}`,
        `- \`vite.config.js\` — vite.config.js, ${size("vite.config.js")}`,
        "",
        `Largest file: \`src/main.jsx\` at ${size("src/main.jsx")}. Returning one enormous file is what makes a reply arrive truncated, so split a large change across several files rather than sending one huge one.`,
      ].join("\n"),
    );
  });

  it("lists 60 files one by one, sizes in kB, and says how many more exist", () => {
    const files: Record<string, string> = { "node_modules/x/index.js": "x", "dist/a.js": "x" };
    for (let i = 0; i < 62; i += 1) files[`src/p${String(i).padStart(2, "0")}.tsx`] = "é".repeat(700);
    const map = buildProjectMap(files, { name: "" }).split("\n");
    expect(map[0]).toBe("- Business: unknown");
    expect(map[1]).toBe("- Stack: TypeScript");
    expect(map[2]).toBe("- Files: 62, 84.8 kB of source in total");
    expect(map.filter((line) => line.startsWith("- `"))).toHaveLength(60);
    expect(map).toContain("- … and 2 further files not listed here");
    expect(map).toContain("- `src/p00.tsx` — p00.tsx, 1.4 kB");
  });

  it("is empty without files, and with focus paths that do not exist says so", () => {
    expect(buildProjectMap({ "PROJECT.md": "x", "yarn.lock": "" }, bakery)).toBe("");
    expect(buildProjectMap({ "a.md": "x" }, bakery, ["b.md"])).toContain("- The user currently has open: (none of these files)");
  });
});

describe("collectProjectSources", () => {
  it("reads editable files, prefers unsaved editor text, skips unreadable files, and adds files only in the cache", async () => {
    const tree: FileTreeEntry[] = [
      {
        name: "src",
        path: "src",
        type: "directory",
        children: [
          { name: "App.jsx", path: "src/App.jsx", type: "file", size: 1 },
          { name: "broken.svg", path: "src/broken.svg", type: "file", size: 1 },
          { name: "logo.png", path: "src/logo.png", type: "file", size: 1 },
          { name: "Hero.jsx", path: "src/Hero.jsx", type: "file", size: 1 },
        ],
      },
      { name: "PROJECT.md", path: "PROJECT.md", type: "file", size: 1 },
      { name: "yarn.lock", path: "yarn.lock", type: "file", size: 1 },
    ];
    const read = vi.fn(async (path: string) => {
      if (path === "src/broken.svg") throw new Error("not UTF-8");
      return `disk:${path}`;
    });
    const cache = { "src/App.jsx": "saved edit", "src/Hero.jsx": "unsaved edit", "src/New.jsx": "new", "notes.bin": "x", "package-lock.json": "{}" };
    const sources = await collectProjectSources(tree, read, cache, ["src/Hero.jsx"]);
    expect(sources).toEqual({
      "src/App.jsx": "disk:src/App.jsx",
      "src/Hero.jsx": "unsaved edit",
      "PROJECT.md": "disk:PROJECT.md",
      "src/New.jsx": "new",
    });
    expect(read.mock.calls.map(([path]) => path).sort()).toEqual(["PROJECT.md", "src/App.jsx", "src/broken.svg"]);
  });
});

describe("oneFileTargets", () => {
  it("ranks focus files, then the stylesheet, index.html, App, main, components, and the rest in path order", () => {
    const files = Object.fromEntries(
      ["z.js", "src/components/B.jsx", "src/components/A.jsx", "src/main.tsx", "src/App.jsx", "index.html", "src/index.css", "README.md", "src/lib/u.ts"].map(
        (path) => [path, ""],
      ),
    );
    expect(oneFileTargets(files, ["src/lib/u.ts"])).toEqual(["src/lib/u.ts", "src/index.css", "index.html", "src/App.jsx"]);
    expect(oneFileTargets(files)).toEqual(["src/index.css", "index.html", "src/App.jsx", "src/main.tsx"]);
    expect(oneFileTargets({ "src/components/B.jsx": "", "a.js": "", "src/components/A.jsx": "", "notes.md": "" })).toEqual([
      "src/components/A.jsx",
      "src/components/B.jsx",
      "a.js",
    ]);
  });
});

describe("requestEdit", () => {
  const heroPlan = jsonReply({ "src/components/Hero.jsx": hero.replace("Fresh", "Dark") }, { summary: "Darker hero." });

  it("takes the second reply's plan after a prose reply, without one-file tries", async () => {
    const { ask, prompts } = scriptedAsk(["I will make the hero darker by changing the classes.", heroPlan]);
    const result = await requestEdit(input({ askAi: ask }));
    expect(prompts).toHaveLength(2);
    expect(prompts[1]).toBe(`${prompts[0]}\n\n${REPLY_AGAIN_NOTE}`);
    expect(result).toMatchObject({ rawResponse: heroPlan, prompt: prompts[0], rejectedPaths: [], warnings: [] });
    expect(result.plan.summary).toBe("Darker hero.");
    expect(result.plan.files.map((file) => file.path)).toEqual(["src/components/Hero.jsx"]);
  });

  it("falls back to one file at a time, starting with the focus file, when both whole-project replies are cut off", async () => {
    const cut = cutOffReply({ "src/App.jsx": app });
    const { ask, prompts } = scriptedAsk([cut, cut, heroPlan]);
    const result = await requestEdit(input({ askAi: ask, focusPaths: ["src/components/Hero.jsx"] }));
    expect(prompts).toHaveLength(3);
    expect(singleFile("src/components/Hero.jsx")(prompts[2] as string)).toBe(true);
    expect(result.plan.files.map((file) => file.path)).toEqual(["src/components/Hero.jsx"]);
    expect(result.prompt).toBe(prompts[0]);
  });

  it("keeps the complete files of a cut-off reply", async () => {
    const partial = cutOffReply({ "src/index.css": "a {}", "src/App.jsx": app });
    const { ask, prompts } = scriptedAsk([partial]);
    const result = await requestEdit(input({ askAi: ask }));
    expect(prompts).toHaveLength(1);
    expect(result.plan.files).toEqual([{ path: "src/index.css", content: "a {}" }]);
    expect(result.warnings).toEqual(["Recovered 1 complete file(s) from a response that was cut off."]);
  });

  it("accepts a reply that deletes one file and writes none", async () => {
    const { ask } = scriptedAsk(['{"summary": "Removed the hero.", "files": [], "deletions": ["src/components/Hero.jsx"]}']);
    const result = await requestEdit(input({ askAi: ask }));
    expect(result.plan).toEqual({ files: [], deletions: ["src/components/Hero.jsx"], summary: "Removed the hero." });
  });

  it.each([
    {
      name: "every reply has an empty files array",
      reply: '{"files": []}',
      expected: {
        message: "The AI response contained no usable files.",
        kind: "parse",
        hint: "This is not your fault — the model replied, but nothing in the reply survived intact. Press Ask again: the next attempt asks for one file at a time, which is the size that arrives whole.",
        details: "Ask again, or rephrase the request so the model returns a file plan.",
      },
    },
    {
      name: "every reply is prose",
      reply: "Sure, I changed it.",
      expected: {
        message: "The AI described the change instead of returning the files, so nothing could be applied.",
        kind: "parse",
        hint: "This is not your fault — the model replied with an explanation rather than the edited files. Press Ask again; if it keeps happening, split the request into one change at a time.",
        details: 'unexpected value "Sure" (at character 0)',
      },
    },
  ])("fails with the could-not-be-applied failure when $name", async ({ reply, expected }) => {
    const { ask, prompts } = scriptedAsk([reply]);
    const error = await requestEdit(input({ askAi: ask })).catch((failure: unknown) => failure);
    expect(error).toMatchObject({ title: "The change could not be applied", ...expected });
    // Two whole-project prompts, then two prompts for each of the four best targets.
    expect(prompts).toHaveLength(2 + 4 * 2);
    expect(prompts.slice(2).filter((_, i) => i % 2 === 0).map((prompt) => /^THE FILE TO CHANGE\n(.*)$/m.exec(prompt)?.[1])).toEqual([
      "src/index.css",
      "index.html",
      "src/App.jsx",
      "src/main.jsx",
    ]);
  });

  it("raises a failure of the AI service at once, without one-file tries", async () => {
    const unavailable = new AppError({ message: "Service Unavailable", kind: "api", status: 503 });
    const { ask, prompts } = scriptedAsk([unavailable]);
    await expect(requestEdit(input({ askAi: ask }))).rejects.toBe(unavailable);
    expect(prompts).toHaveLength(1);
  });

  it("raises the too-large failure without trying further", async () => {
    const big = "a".repeat(1_800_000);
    const { ask, prompts } = scriptedAsk([jsonReply({ "src/a.css": big, "src/b.css": big })]);
    await expect(requestEdit(input({ askAi: ask }))).rejects.toMatchObject({ kind: "validation", title: "Project too large" });
    expect(prompts).toHaveLength(1);
  });

  it("fails as cancelled between prompts", async () => {
    const controller = new AbortController();
    const { ask, prompts } = scriptedAsk(["prose"]);
    const aborting: AskAi = async (prompt, options) => {
      const reply = await ask(prompt, options);
      controller.abort();
      return reply;
    };
    await expect(requestEdit(input({ askAi: aborting, signal: controller.signal }))).rejects.toMatchObject({
      kind: "cancelled",
      message: "The request was cancelled.",
    });
    expect(prompts).toHaveLength(1);
  });
});
