import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// jsdom has no layout, so it lacks the observers that Radix primitives use
// to measure their parts; a silent stand-in is enough for behaviour tests.
class ResizeObserverStandIn {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= ResizeObserverStandIn as unknown as typeof ResizeObserver;

// Store and engine tests run in Node's own environment, without a window.
const hasWindow = typeof window !== "undefined";

beforeEach(() => {
  if (!hasWindow) return;
  // The command client remembers the bridge it found first, so each test
  // loads it afresh (by dynamic import) after setting up its own window.
  // The shell's stores are module state too, so each test is a new run.
  vi.resetModules();
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  document.documentElement.lang = "en";
  document.documentElement.dir = "ltr";
  document.documentElement.className = "dark";
});

afterEach(() => {
  if (!hasWindow) return;
  cleanup();
  delete window.__CORVANE__;
});
