import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CorvaneBridge } from "./shell/bridge";
import { installFakeBridge } from "./test/fakeBridge";
import indexHtml from "../index.html?raw";

// The app is imported after each test has set up its window, because the
// command client remembers the bridge it found first (see src/test/setup.ts).
async function renderAt(path: string) {
  window.history.replaceState(null, "", path);
  const { App } = await import("./App");
  return render(<App />);
}

describe("routing with history URLs", () => {
  it.each(["/studio/abc", "/builders/shop/42", "/settings"])(
    "a load on %s renders the layout and shows the path",
    async (path) => {
      await renderAt(path);
      expect(screen.getByTestId("app-title").textContent).toBe("Corvane");
      expect(screen.getByTestId("route-path").textContent).toBe(path);
    },
  );

  it("the root shows the title and a status line, not the placeholder", async () => {
    await renderAt("/");
    expect(screen.getByTestId("app-title").textContent).toBe("Corvane");
    expect(screen.queryByTestId("route-path")).toBeNull();
    expect(screen.getByRole("status")).toBeTruthy();
  });
});

describe("the status line on the home page", () => {
  it("in a plain browser says the core is unavailable and calls nothing", async () => {
    await renderAt("/");
    expect(screen.getByRole("status").textContent).toBe(
      "Corvane's core is not available in a plain browser. Start the desktop app with `./scripts/run.sh`.",
    );
  });

  it.each<{ name: string; invoke: CorvaneBridge["invoke"]; text: string }>([
    {
      name: "three messages",
      invoke: async () => [{ id: "a" }, { id: "b" }, { id: "c" }],
      text: "The core answered: 3 messages in the demo conversation.",
    },
    {
      name: "one message",
      invoke: async () => [{ id: "a" }],
      text: "The core answered: 1 message in the demo conversation.",
    },
    {
      name: "an empty conversation",
      invoke: async () => [],
      text: "The core answered: 0 messages in the demo conversation.",
    },
    {
      name: "a core error",
      invoke: () => Promise.reject({ kind: "filesystem", message: "The conversation history could not be read or written: disk I/O error" }),
      text: "The conversation could not be loaded: The conversation history could not be read or written: disk I/O error",
    },
    {
      name: "a plain-string rejection",
      invoke: () => Promise.reject("command get_conversation not allowed"),
      text: "The conversation could not be loaded: command get_conversation not allowed",
    },
    {
      name: "a rejection that carries no text",
      invoke: () => Promise.reject({ code: 7 }),
      text: "The conversation could not be loaded: Unexpected error.",
    },
    {
      name: "a result that is not a list",
      invoke: async () => ({ messages: [] }),
      text: "The conversation could not be loaded: the core did not answer with a list of messages.",
    },
  ])("with $name", async ({ invoke, text }) => {
    const fake = installFakeBridge(invoke);
    await renderAt("/");
    expect((await screen.findByText(text)).getAttribute("role")).toBe("status");
    expect(fake.bridge.invoke).toHaveBeenCalledWith("get_conversation", { projectId: "demo" });
  });

  it("does not ask the core on other routes", async () => {
    const fake = installFakeBridge(async () => []);
    await renderAt("/studio/abc");
    expect(screen.getByTestId("route-path").textContent).toBe("/studio/abc");
    expect(fake.bridge.invoke).not.toHaveBeenCalled();
  });
});

describe("index.html", () => {
  // The page runs under script-src 'self': an inline script would be blocked
  // silently and leave a blank window.
  it("loads every script from a file, none inline", () => {
    const doc = new DOMParser().parseFromString(indexHtml, "text/html");
    const scripts = [...doc.querySelectorAll("script")];
    expect(scripts.length).toBeGreaterThan(0);
    for (const script of scripts) {
      expect(script.getAttribute("src")).toBeTruthy();
      expect(script.textContent?.trim()).toBe("");
    }
    expect(doc.querySelector("[onload],[onclick],[onerror]")).toBeNull();
  });
});
