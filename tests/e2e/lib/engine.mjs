// The interface's generation engine (TypeScript), bundled for Node with the
// esbuild that the UI's Vite install brings, so that tests can generate a
// project through the headless core exactly as the studio would.
import { mkdtempSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { ROOT } from "./app.mjs";

/**
 * Bundles the generation engine for Node and imports it. `modules` names
 * further exports the caller needs, each as an `export … from "./src/…"`
 * line relative to ui/ (the studio store, the queue runner), so that tests
 * and benchmarks share one bundling rather than each its own.
 */
export async function loadEngine({ modules = [] } = {}) {
  const ui = join(ROOT, "ui");
  const esbuild = createRequire(join(ui, "package.json"))("esbuild");
  const outfile = join(mkdtempSync(join(tmpdir(), "corvane-engine-")), "engine.mjs");
  await esbuild.build({
    stdin: {
      contents: [
        'export { generateSite } from "./src/features/studio/engine/generateSite";',
        'export { createAiClient } from "./src/features/studio/engine/aiClient";',
        'export { projectFileCommands } from "./src/features/studio/engine/projectFiles";',
        ...modules,
      ].join("\n"),
      resolveDir: ui,
      loader: "ts",
    },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    outfile,
    // The stores import no React, but the shared error module's text lookup
    // reads Vite's environment; Node runs it without one.
    define: { "import.meta.env": "{}", "process.env.NODE_ENV": '"production"' },
    logLevel: "error",
  });
  return import(pathToFileURL(outfile).href);
}

/**
 * Generates a local-business site into a new project through the headless
 * core and the AI stand-in at `aiUrl`, then installs and builds it, records
 * it as the project's first version and marks it ready. Returns the
 * project's metadata.
 */
export async function generateProject(core, aiUrl, { businessName = "Rosa's Bakery" } = {}) {
  const engine = await loadEngine();
  const business = { name: businessName, category: "Bakery", address: "12 Harbour Road, Porto", phone: "+351 912 345 678" };
  const project = await core.invoke("create_project", { businessName, style: "modern", business });
  const client = engine.createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: aiUrl }, wait: async () => {} });
  const files = engine.projectFileCommands(core.invoke);
  await engine.generateSite({
    business,
    style: "modern",
    userInstructions: "",
    typescript: false,
    signal: new AbortController().signal,
    askAi: client.askAi,
    onProgress: () => {},
    onFiles: async (batch) => {
      await files.write(project.id, batch);
    },
  });
  await core.invoke("install_dependencies", { projectId: project.id });
  const build = await core.invoke("build_project", { projectId: project.id });
  if (!build.success) throw new Error(`the generated project does not build: ${build.errorSummary ?? build.stderr}`);
  // As the studio does once a generation has built: its files are the first version.
  await core.invoke("record_version", { projectId: project.id, message: `Generated for ${businessName} — Modern`, kind: "generation" });
  return core.invoke("update_project", { projectId: project.id, patch: { status: "ready" } });
}
