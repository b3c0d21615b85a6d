/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig, loadEnv } from "vite";

// The two service URLs may be given at build time without the VITE_ prefix as
// well (the names the core reads at run time). Vite exposes only prefixed
// names by itself, so exactly these two are passed through, and nothing else
// from the build environment reaches the bundle.
const UNPREFIXED_SERVICE_URLS = ["GEMINI_API_URL", "GOOGLE_MAPS_SCRAPER_URL"] as const;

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
    plugins: [react()],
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
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}"],
      setupFiles: ["src/test/setup.ts"],
    },
  };
});
