/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { build, createServer, defineConfig, loadEnv, type Plugin } from "vite";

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

/** The four static copies of the first screen: every language in every theme. */
const FIRST_SCREEN_VARIANTS = [
  ["en", "light"],
  ["en", "dark"],
  ["ar", "light"],
  ["ar", "dark"],
] as const;

interface FirstScreenModule {
  renderFirstScreen(locale: string, theme: string): Promise<string>;
  NAV_RAIL_QUERY: string;
  FIRST_SCREEN_ATTRIBUTE: string;
  FIRST_SCREEN_STATE_ATTRIBUTE: string;
}

/**
 * Renders the first screen (the layout and the start screen) with the same
 * components as if the app's window rendered it, in a document of its own
 * (jsdom): the core's bridge is there, so the plain browser's notice is not,
 * and no media query matches, so the navigation is the wide one of the
 * window's default size. The bridge is a stand-in that never answers, so
 * the screen stays as it is before the core's first answers.
 */
async function renderFirstScreens(root: string, define: Record<string, string>): Promise<{ module: FirstScreenModule; markup: string[] }> {
  // jsdom has no type declarations here; only its constructor is used.
  const { JSDOM } = (await import("jsdom" as string)) as { JSDOM: new (html: string, options: object) => { window: Record<string, unknown> & { close(): void } } };
  const dom = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://localhost/maps", pretendToBeVisual: true });
  dom.window.__CORVANE__ = { invoke: () => new Promise(() => {}), listen: () => () => {}, openExternal: () => new Promise(() => {}) };
  const scope = globalThis as unknown as Record<string, unknown>;
  // The document's globals that Node lacks, as a page has them (the
  // constructors React and the components test against, the document, the
  // navigator); Node's own globals stay.
  const names = ["window", ...Object.getOwnPropertyNames(dom.window).filter((name) => !(name in scope) && !name.startsWith("_"))];
  const saved = new Map(names.map((name) => [name, Object.getOwnPropertyDescriptor(scope, name)]));
  for (const name of names) Object.defineProperty(scope, name, { value: name === "window" ? dom.window : dom.window[name], configurable: true, writable: true });
  const server = await createServer({
    configFile: false,
    root,
    define,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    optimizeDeps: { noDiscovery: true, include: [] },
    esbuild: { jsx: "automatic" },
  });
  try {
    const module = (await server.ssrLoadModule("/src/shell/firstScreen.tsx")) as FirstScreenModule;
    const markup: string[] = [];
    for (const [locale, theme] of FIRST_SCREEN_VARIANTS) {
      const html = await module.renderFirstScreen(locale, theme);
      // The crash boundary's screen is a role="alert" region; a copy of it
      // would be worse than none.
      if (!html.includes('role="search"') || html.includes('role="alert"')) throw new Error(`The first screen (${locale}, ${theme}) did not render: ${html.slice(0, 300)}`);
      markup.push(html);
    }
    return { module, markup };
  } finally {
    await server.close();
    for (const [name, descriptor] of saved) {
      if (descriptor === undefined) delete scope[name];
      else Object.defineProperty(scope, name, descriptor);
    }
    dom.window.close();
  }
}

const BOOT_ASSET = "boot.js";
// The faces the first screen's text is set in: Montserrat's Latin subset in
// both languages, Cairo's Arabic one for Arabic.
const FIRST_SCREEN_FONTS = ["montserrat-latin-wght-normal.woff2", "cairo-arabic-wght-normal.woff2"];

/**
 * Puts a static copy of the first screen into index.html, so that the
 * window shows the interface as soon as the document, its stylesheet and its
 * faces are in, before the render chunk is run and React renders (in the
 * start-up benchmark under load, some 80 ms sooner than the build before
 * it painted its first frame). React renders into the same container and
 * replaces the copy at its first commit; it does not hydrate it.
 *
 * The copy is one per language and theme; a classic script in the head
 * (src/boot.ts) reads the stored choices as the interface does, sets the
 * document's language, direction and theme, and names the copy to show,
 * or none where the first screen would be another one; the copy shows once
 * its faces are in. The copies are inert, so that nothing in them takes a
 * click, the focus or typed text that React's screen would then drop; their
 * test ids and ids are removed, so that tests and scripts find only React's
 * elements; and a window narrow enough for the navigation rail shows none.
 */
function firstScreenShell(define: Record<string, string>): Plugin {
  let root = "";
  let copies = "";
  return {
    name: "corvane-first-screen-shell",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    async buildStart() {
      const [boot, screens] = await Promise.all([
        build({
          configFile: false,
          root,
          logLevel: "warn",
          build: { write: false, copyPublicDir: false, minify: true, lib: { entry: "src/boot.ts", formats: ["iife"], name: "corvaneBoot" } },
        }),
        renderFirstScreens(root, define),
      ]);
      const output = (Array.isArray(boot) ? boot[0] : boot) as { output: { type: string; code?: string }[] };
      const chunk = output.output.find((file) => file.type === "chunk");
      if (chunk?.code === undefined) throw new Error("The head script src/boot.ts did not build.");
      this.emitFile({ type: "asset", name: BOOT_ASSET, source: chunk.code });
      const { module, markup } = screens;
      const copy = `${module.FIRST_SCREEN_ATTRIBUTE}-copy`;
      const names = FIRST_SCREEN_VARIANTS.map(([locale, theme]) => `${locale}-${theme}`);
      // Every copy is hidden but the one the root element names, once its
      // state says its faces are in; in a narrow window, none shows.
      const style =
        `[${copy}]{display:none}` +
        names.map((name) => `html[${module.FIRST_SCREEN_ATTRIBUTE}="${name}"][${module.FIRST_SCREEN_STATE_ATTRIBUTE}] [${copy}="${name}"]`).join(",") +
        "{display:contents}" +
        `@media ${module.NAV_RAIL_QUERY}{[${copy}]{display:none!important}}`;
      // The markup is serialised by the DOM, which writes every attribute
      // value in double quotes and escapes double quotes inside values (and
      // text has none unescaped in attribute position), so this pattern
      // matches attributes only.
      const strip = (html: string) => html.replace(/ (?:data-testid|id)="[^"]*"/g, "");
      copies =
        `<style>${style}</style>` +
        markup.map((html, index) => `<div ${copy}="${names[index]}" inert>${strip(html)}</div>`).join("");
    },
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const boot = Object.values(ctx.bundle ?? {}).find((file) => file.type === "asset" && file.names.includes(BOOT_ASSET));
        if (boot === undefined) throw new Error("The head script is missing from the bundle.");
        const empty = '<div id="root"></div>';
        if (!html.includes(empty) || copies === "") throw new Error("index.html has no empty #root for the first screen's copy.");
        // The copy's text is drawn in the interface's own faces from its
        // first frame only if they are in by then: with font-display: swap,
        // a face still loading at the first layout is drawn in a fallback
        // and swapped in later, and the text would move when it came. The
        // Latin face serves both languages; the Arabic one is for Arabic.
        const fonts = Object.values(ctx.bundle ?? {}).filter(
          (file) => file.type === "asset" && file.names.some((name) => FIRST_SCREEN_FONTS.includes(name)),
        );
        if (fonts.length !== FIRST_SCREEN_FONTS.length) throw new Error(`The first screen's fonts (${FIRST_SCREEN_FONTS.join(", ")}) are not all in the bundle.`);
        return {
          html: html.replace(empty, `<div id="root">${copies}</div>`),
          tags: [
            ...fonts.map((font) => ({
              tag: "link",
              attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: true, href: `/${font.fileName}` },
              injectTo: "head-prepend" as const,
            })),
            { tag: "script", attrs: { src: `/${boot.fileName}` }, injectTo: "head" },
          ],
        };
      },
    },
  };
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, ".", [...UNPREFIXED_SERVICE_URLS]);
  const define = Object.fromEntries(UNPREFIXED_SERVICE_URLS.map((name) => [`import.meta.env.${name}`, JSON.stringify(env[name] ?? "")]));
  return {
    define,
    // The core serves the built files from corvane://app/, so absolute asset
    // paths ("/assets/...") resolve on every client-side route, including a
    // reload on a deep history URL such as /studio/abc.
    base: "/",
    plugins: [react(), preloadRenderChunk(), firstScreenShell(define)],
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
