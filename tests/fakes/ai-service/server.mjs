// A stand-in for the remote AI service: an HTTP server on 127.0.0.1 that
// answers `POST {prompt}` the way the real service does (a JSON body whose
// `response` member holds the model's text), scripted per test. It records
// every prompt it receives so that tests can assert on them.
//
// Node standard library only. Test code: the application never ships or
// selects it.

import { createServer } from "node:http";

export const OUTAGE_SENTENCE = "Sorry, something went wrong. Please try your request again.";

// ---------------------------------------------------------------------------
// Reading the prompts

/**
 * The files a generation prompt asks for: the "Return ONLY these files" list
 * of a follow-up request, or the "must contain at least" list of the full
 * prompt. Other prompts (edit requests, the architecture note) ask for none.
 */
export function filesAskedFor(prompt) {
  const lines = prompt.split("\n");
  let start = lines.findIndex((line) => line.startsWith("Return ONLY these files, in this order."));
  if (start !== -1) start += 2;
  else {
    start = lines.indexOf("The project must contain at least:");
    if (start === -1) return [];
    start += 1;
  }
  const files = [];
  for (let i = start; i < lines.length && lines[i].startsWith("- "); i += 1) files.push(lines[i].slice(2));
  return files;
}

/** True for the first, full generation prompt (the one without a required-files list). */
export function isFullPrompt(prompt) {
  return prompt.includes("The project must contain at least:");
}

// ---------------------------------------------------------------------------
// A site to answer with

export const LOCAL_COMPONENTS = ["Navbar", "Hero", "About", "Services", "Gallery", "Location", "Contact", "Footer"];

function component(name, ext) {
  const props = ext === "tsx" ? "{ id = \"" + name.toLowerCase() + "\" }: { id?: string }" : "{ id = \"" + name.toLowerCase() + "\" }";
  return [
    `export default function ${name}(${props}) {`,
    "  return (",
    `    <section id={id} className="py-16 px-6">`,
    `      <h2 className="text-3xl font-semibold">${name}</h2>`,
    "      <p className=\"mt-4 text-neutral-600\">It's a real page, with an apostrophe in its text.</p>",
    "    </section>",
    "  );",
    "}",
    "",
  ].join("\n");
}

/**
 * A small but complete site: every file of the groups, with App importing
 * each component (plus `extraImports`, components that no group asks for).
 * Tests change entries to script faults.
 */
export function makeSite({ typescript = false, components = LOCAL_COMPONENTS, extraImports = [] } = {}) {
  const ext = typescript ? "tsx" : "jsx";
  const all = [...components, ...extraImports];
  const site = {
    "index.html": [
      "<!doctype html>",
      '<html lang="en">',
      '  <head><meta charset="UTF-8" /><title>Site</title></head>',
      '  <body><div id="root"></div><script type="module" src="/src/main.' + ext + '"></script></body>',
      "</html>",
      "",
    ].join("\n"),
    "src/index.css": "@tailwind base;\n@tailwind components;\n@tailwind utilities;\n:root { --accent: #1d4ed8; }\n",
    [`src/main.${ext}`]: [
      'import React from "react";',
      'import { createRoot } from "react-dom/client";',
      'import App from "./App";',
      'import "./index.css";',
      "",
      'createRoot(document.getElementById("root")' + (typescript ? "!" : "") + ").render(<App />);",
      "",
    ].join("\n"),
    [`src/App.${ext}`]: [
      ...all.map((name) => `import ${name} from "./components/${name}";`),
      "",
      "export default function App() {",
      "  return (",
      "    <main>",
      ...all.map((name) => `      <${name} />`),
      "    </main>",
      "  );",
      "}",
      "",
    ].join("\n"),
  };
  for (const name of all) site[`src/components/${name}.${ext}`] = component(name, ext);
  return site;
}

// ---------------------------------------------------------------------------
// Reply shapes (the model's text)

const entries = (files) => Object.entries(files).map(([path, content]) => ({ path, content }));

/** Strict JSON, as the prompt asks. */
export function jsonReply(files, extra = {}) {
  return JSON.stringify({ ...extra, files: entries(files) });
}

/** Prose, a fenced json block holding the object, and more prose. */
export function proseAroundFenced(files) {
  return `Here is the project you asked for.\n\n\`\`\`json\n${JSON.stringify({ files: entries(files) }, null, 2)}\n\`\`\`\n\nLet me know if you want changes.`;
}

/** Relaxed JSON: single-quoted and bare keys, a comment and trailing commas. */
export function relaxedReply(files) {
  const items = entries(files).map(({ path, content }) => `    { 'path': ${JSON.stringify(path)}, content: ${JSON.stringify(content)}, },`);
  return `{\n  // the site\n  'files': [\n${items.join("\n")}\n  ],\n}`;
}

/** Markdown with a heading naming each file before its fenced block. */
export function markdownReply(files) {
  return entries(files)
    .map(({ path, content }) => `### ${path}\n\`\`\`${path.split(".").pop()}\n${content}\n\`\`\`\n`)
    .join("\n");
}

/** Strict JSON cut off in the middle of the last file's content. */
export function cutOffReply(files) {
  const text = jsonReply(files);
  const last = entries(files).at(-1);
  const start = text.lastIndexOf(JSON.stringify(last.content));
  return text.slice(0, start + 1 + Math.floor(last.content.length / 2));
}

// ---------------------------------------------------------------------------
// Scripts

/**
 * A script that answers every generation prompt with the files it asks for,
 * taken from `site`. The full prompt is answered with its first file only
 * (the first group's), or with the whole site when `wholeSiteOnFirst`.
 * `shape` turns the chosen files into the model's text; `override` may
 * answer a request in its own way (return undefined to fall through).
 */
export function siteScript(site, { shape = jsonReply, wholeSiteOnFirst = false, override } = {}) {
  return async (request) => {
    const special = override === undefined ? undefined : await override(request);
    if (special !== undefined) return special;
    const asked = filesAskedFor(request.prompt);
    let chosen = asked;
    if (isFullPrompt(request.prompt)) chosen = wholeSiteOnFirst ? Object.keys(site) : asked.slice(0, 1);
    const files = {};
    for (const path of chosen) if (Object.prototype.hasOwnProperty.call(site, path)) files[path] = site[path];
    return { text: shape(files) };
  };
}

// ---------------------------------------------------------------------------
// The server

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

// A reply's delay never keeps the process alive by itself: a stand-in told
// to answer long after a measurement ends must not hold its caller's exit
// once the service is closed.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

/**
 * Starts the service. `script(request)` answers each request, where request
 * is `{prompt, index, headers}`; it returns `{text}` (the model's text,
 * sent as `{"response": text}`), or `{body}` (sent as is: an object as
 * JSON, a string as text), with an optional `status` (200 by default),
 * `delayMs` and `headers`. It listens on `port`, or on a free one.
 */
export async function startFakeAiService(script = siteScript(makeSite()), { port = 0 } = {}) {
  let current = script;
  const prompts = [];
  const requests = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const sockets = new Set();

  const server = createServer(async (req, res) => {
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    try {
      const raw = await readBody(req);
      let prompt = null;
      try {
        const parsed = JSON.parse(raw);
        if (parsed !== null && typeof parsed === "object" && typeof parsed.prompt === "string") prompt = parsed.prompt;
      } catch {
        prompt = null;
      }
      if (req.method !== "POST" || prompt === null) {
        res.writeHead(400, { "content-type": "application/json" });
        res.end(JSON.stringify({ error: "bad_request", message: "Expected POST with a JSON body {prompt}." }));
        return;
      }
      const index = prompts.length;
      prompts.push(prompt);
      const entry = { prompt, index, headers: req.headers, at: Date.now() };
      requests.push(entry);
      const reply = (await current(entry)) ?? { text: "" };
      if (reply.delayMs) await sleep(reply.delayMs);
      const status = reply.status ?? 200;
      let body;
      let type = "application/json";
      if (reply.body !== undefined) {
        if (typeof reply.body === "string") {
          body = reply.body;
          type = reply.body.trimStart().startsWith("<") ? "text/html" : "text/plain";
        } else body = JSON.stringify(reply.body);
      } else body = JSON.stringify({ response: reply.text ?? "" });
      res.writeHead(status, { "content-type": `${type}; charset=utf-8`, ...(reply.headers ?? {}) });
      res.end(body);
    } catch (error) {
      res.writeHead(500, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: "fake_failure", message: String(error) }));
    } finally {
      inFlight -= 1;
    }
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  const { port: boundPort } = server.address();
  const origin = `http://127.0.0.1:${boundPort}`;
  return {
    origin,
    url: `${origin}/api/ask`,
    prompts,
    requests,
    get maxInFlight() {
      return maxInFlight;
    },
    setScript(next) {
      current = next;
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

// ---------------------------------------------------------------------------
// Standalone: `node tests/fakes/ai-service/server.mjs [--port N] [--latency MS]`
// serves the default site (a local business, JSX) and prints its endpoint,
// for end-to-end runs of the real application with GEMINI_API_URL (and the
// UI's build-time VITE_GEMINI_API_URL) pointing at it.

if (process.argv[1] !== undefined && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const option = (name, fallback) => {
    const index = process.argv.indexOf(`--${name}`);
    return index === -1 ? fallback : Number(process.argv[index + 1]);
  };
  const latency = option("latency", 0);
  const base = siteScript(makeSite());
  const service = await startFakeAiService(async (request) => ({ ...(await base(request)), delayMs: latency }), {
    port: option("port", 0),
  });
  console.log(service.url);
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
