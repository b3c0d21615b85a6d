import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { loadTable } from "../i18n/text";

// The application loads the Arabic table soon after start, long before a
// user can switch; the tests start from there, so that a switch to Arabic
// shows Arabic at once. The tests of the loading itself take a module
// registry of their own. This covers the modules a test file imports
// statically; the reset below repeats it for every test's fresh modules.
await loadTable("ar");

// Tests of logic run in Node without a DOM; everything below the module
// reset is for the tests that run in jsdom.
const hasDom = typeof window !== "undefined";

if (hasDom) {
  // jsdom has no layout, so it lacks the observers that Radix primitives use
  // to measure their parts; a silent stand-in is enough for behaviour tests.
  class ResizeObserverStandIn {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  globalThis.ResizeObserver ??= ResizeObserverStandIn as unknown as typeof ResizeObserver;
}

beforeEach(async () => {
  // The command client remembers the bridge it found first, so each test
  // loads it afresh (by dynamic import) after setting up its own window.
  // The shell's stores are module state too, so each test is a new run.
  vi.resetModules();
  await (await import("../i18n/text")).loadTable("ar");
  if (!hasDom) return;
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  document.documentElement.lang = "en";
  document.documentElement.dir = "ltr";
  document.documentElement.className = "dark";
});

afterEach(() => {
  if (!hasDom) return;
  cleanup();
  delete window.__CORVANE__;
});
