import { screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./test/fakeBridge";
import type { ApiKeyStatus } from "./core/types";

const A_KEY: ApiKeyStatus = { configured: true, hint: "eyJhbGci…c2lnbmF0", algorithm: "HS256", expiresAt: null, account: null };

// What happened in which order: the calls to the core, and the loading of
// the module that brings React and the screens.
const order = vi.hoisted(() => [] as string[]);
vi.mock("./render", async (importOriginal) => {
  order.push("render module loaded");
  return importOriginal();
});

describe("the entry script", () => {
  it("sends the shell's first calls to the core before it loads the interface, then renders it", { timeout: 30_000 }, async () => {
    const root = document.createElement("div");
    root.id = "root";
    document.body.append(root);
    installFakeBridge(async (command) => {
      order.push(command);
      return command === "api_key_status" ? A_KEY : null;
    });
    window.history.replaceState(null, "", "/maps");

    await import("./main");
    await waitFor(() => expect(screen.getByTestId("header-title").textContent).toBe("Search"), { timeout: 15_000 });
    expect(screen.getByTestId("search-screen")).toBeTruthy();
    expect(order.slice(0, 3)).toEqual(["get_workspace_info", "api_key_status", "render module loaded"]);
    root.remove();
  });
});
