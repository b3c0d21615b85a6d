import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

beforeEach(() => {
  // The command client remembers the bridge it found first, so each test
  // loads it afresh (by dynamic import) after setting up its own window.
  vi.resetModules();
  window.history.replaceState(null, "", "/");
});

afterEach(() => {
  cleanup();
  delete window.__CORVANE__;
});
