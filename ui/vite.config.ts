/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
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
});
