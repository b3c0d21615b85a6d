/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig, loadEnv, type Plugin } from "vite";

// The two service URLs may be given at build time without the VITE_ prefix as
// well (the names the core reads at run time). Vite exposes only prefixed
// names by itself, so exactly these two are passed through, and nothing else
// from the build environment reaches the bundle.
const LOGIC_TESTS = ["src/core/**/*.test.ts", "src/test/**/*.test.ts", "src/features/**/engine/**/*.test.ts", "src/features/**/store/**/*.test.ts"];

const UNPREFIXED_SERVICE_URLS = ["GEMINI_API_URL", "GOOGLE_MAPS_SCRAPER_URL"] as const;

/**
 * Lets the web view fetch and parse the render chunk (React, the layout and
 * the start screen) while the entry script runs. The entry still sends the
 * shell's first core calls before it imports the chunk, and a preload does
 * not run the chunk, so those calls still go out first; the import then
 * finds the chunk ready. In back-to-back runs of the start-up benchmark the
 * first render came some 60 ms sooner.
 */
function preloadRenderChunk(): Plugin {
  return {
    name: "corvane-preload-render-chunk",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === "chunk" && c.isDynamicEntry && c.name === "render",
        );
        if (chunk === undefined) return html;
        return {
          html,
          tags: [{ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${chunk.fileName}` }, injectTo: "head" }],
        };
      },
    },
  };
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, ".", [...UNPREFIXED_SERVICE_URLS]);
  return {
    define: Object.fromEntries(
      UNPREFIXED_SERVICE_URLS.map((name) => [`import.meta.env.${name}`, JSON.stringify(env[name] ?? "")]),
    ),
    // The core serves the built files from corvane://app/, so absolute asset
    // paths ("/assets/...") resolve on every client-side route, including a
    // reload on a deep history URL such as /studio/abc.
    base: "/",
    plugins: [react(), preloadRenderChunk()],
    build: {
      outDir: "dist",
      emptyOutDir: true,
      // The page's content security policy allows no inline script, and the web
      // view supports module preloading natively, so the polyfill would only add
      // bytes to the entry chunk.
      modulePreload: { polyfill: false },
      // The bundle is compressed into the binary; source maps would only grow it.
      sourcemap: false,
    },
    test: {
      // Logic runs without a DOM: the command contract, the errors and the
      // feature engines and stores are plain modules, so their tests run in
      // Node, where touching `window` or `document` fails at once. Screens
      // and everything else that renders run in jsdom. A test of logic that
      // needs the window (the bridge lookup) says so with a file pragma.
      projects: [
        {
          extends: true,
          test: {
            name: "logic",
            environment: "node",
            include: LOGIC_TESTS,
            setupFiles: ["src/test/setup.ts"],
          },
        },
        {
          extends: true,
          test: {
            name: "dom",
            environment: "jsdom",
            include: ["src/**/*.test.{ts,tsx}"],
            exclude: LOGIC_TESTS,
            setupFiles: ["src/test/setup.ts"],
          },
        },
      ],
    },
  };
});
