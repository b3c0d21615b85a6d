import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import type { ApiKeyStatus } from "../../core/types";

const b64url = (value: unknown) => btoa(JSON.stringify(value)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const GOOD_KEY = `${b64url({ alg: "HS256", typ: "JWT" })}.${b64url({ name: "Amal", label: "Studio", exp: 4_000_000_000 })}.c2ln`;
const EXPIRED_KEY = `${b64url({ alg: "RS256" })}.${b64url({ exp: 1_000_000_000 })}.c2ln`;

const NO_KEY: ApiKeyStatus = { configured: false, hint: null, algorithm: null, expiresAt: null, account: null };
const A_KEY: ApiKeyStatus = {
  configured: true,
  hint: "eyJhbGci…c2lnbmF0",
  algorithm: "HS256",
  expiresAt: null,
  account: { uid: null, name: "Amal", phone: null, role: null, label: "Studio" },
};

/** Renders the whole app (the dialog lives in the layout) on a core with these answers. */
async function start(answers: Record<string, unknown | (() => Promise<unknown>)>, services?: { keyUrl?: string }) {
  const core = installFakeBridge(async (command, args) => {
    if (!(command in answers)) throw `command ${command} not found`;
    const answer = answers[command];
    return typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
  }, services);
  window.history.replaceState(null, "", "/maps");
  const { App } = await import("../../App");
  render(<App />);
  await act(async () => {});
  // The dialog is a chunk of its own, loaded when it first opens.
  const { useShell } = await import("../../shell/shellState");
  if (useShell.getState().apiKeyDialogOpen) await screen.findByTestId("api-key-dialog", undefined, { timeout: 15_000 });
  return core;
}

const dialog = () => screen.queryByTestId("api-key-dialog");
const field = () => screen.getByLabelText("Subscription key") as HTMLInputElement;

describe("the key dialog at start", () => {
  it("opens once without a readable key, and not again after Not now in the same run", async () => {
    await start({});
    const shown = dialog();
    expect(shown).not.toBeNull();
    expect(within(shown!).getByRole("heading").textContent).toBe("Connect your services");

    fireEvent.click(within(shown!).getByRole("button", { name: "Not now" }));
    expect(dialog()).toBeNull();

    const { useShell } = await import("../../shell/shellState");
    await act(async () => {
      await useShell.getState().refreshApiKey();
      useShell.getState().promptForApiKey();
    });
    expect(dialog()).toBeNull();
  });

  it.each([
    { name: "links to where a key comes from when one is configured", keyUrl: "https://get.example/key", shown: true },
    { name: "shows no link when none is configured", keyUrl: undefined, shown: false },
  ])("$name", async ({ keyUrl, shown }) => {
    const core = await start({}, keyUrl === undefined ? undefined : { keyUrl });
    const link = within(dialog()!).queryByRole("button", { name: "Get a subscription key" });
    expect(link !== null).toBe(shown);
    if (link !== null) {
      fireEvent.click(link);
      await act(async () => {});
      expect(core.bridge.openExternal).toHaveBeenCalledWith("https://get.example/key");
    }
  });

  it("stays closed when a key is configured", async () => {
    await start({ api_key_status: A_KEY });
    expect(dialog()).toBeNull();
  });

  it.each(["Close", "Escape"])("counts closing with %s as a dismissal", async (how) => {
    await start({ api_key_status: NO_KEY });
    if (how === "Escape") fireEvent.keyDown(dialog()!, { key: "Escape" });
    else fireEvent.click(within(dialog()!).getAllByRole("button", { name: "Close" }).at(-1)!);
    expect(dialog()).toBeNull();
    const { useShell } = await import("../../shell/shellState");
    expect(useShell.getState().apiKeyPrompted).toBe(true);
  });
});

describe("typing and saving a key", () => {
  it("checks the shape as the user types and enables saving only for a well-formed key", async () => {
    await start({ api_key_status: NO_KEY });
    const save = within(dialog()!).getByRole("button", { name: "Save key" }) as HTMLButtonElement;
    expect(field().type).toBe("password");
    expect(save.disabled).toBe(true);

    fireEvent.change(field(), { target: { value: "abc.def" } });
    expect(screen.getByTestId("key-shape").textContent).toBe("A key has three parts separated by dots. This has 2.");
    expect(save.disabled).toBe(true);

    fireEvent.change(field(), { target: { value: GOOD_KEY } });
    expect(screen.getByTestId("key-shape").textContent).toBe("Looks like a JWT signed with HS256Amal · Studio");
    expect(save.disabled).toBe(false);

    fireEvent.change(field(), { target: { value: EXPIRED_KEY } });
    expect(screen.getByTestId("key-shape").textContent).toBe("Looks like a JWT signed with RS256 — but it expired");
  });

  it("saves the normalised key, then empties the field and closes", async () => {
    const core = await start({ api_key_status: NO_KEY, api_key_set: A_KEY });
    fireEvent.change(field(), { target: { value: `"${GOOD_KEY.slice(0, 10)}\n${GOOD_KEY.slice(10)}"` } });
    await act(async () => {
      fireEvent.click(within(dialog()!).getByRole("button", { name: "Save key" }));
    });
    expect(core.bridge.invoke).toHaveBeenCalledWith("api_key_set", { key: GOOD_KEY });
    expect(dialog()).toBeNull();

    // Reopened, it now offers to replace the key and shows the one in use.
    const { useShell } = await import("../../shell/shellState");
    act(() => useShell.getState().openApiKeyDialog());
    expect(within(dialog()!).getByRole("heading").textContent).toBe("Replace subscription key");
    expect(field().value).toBe("");
    expect(dialog()!.textContent).toContain("eyJhbGci…c2lnbmF0 · HS256");
    expect(dialog()!.textContent).toContain("Amal · Studio");
  });

  it.each([
    {
      name: "the core's validation message",
      failure: { kind: "validation", message: "That key contains characters a JWT cannot contain. Copy it again without adding spaces or quotes." },
      shown: "Not saved. That key contains characters a JWT cannot contain. Copy it again without adding spaces or quotes.",
    },
    {
      name: "the desktop-only message when the core lacks the command",
      failure: "command api_key_set not found",
      shown: "Not saved. The subscription key can only be changed in the desktop app.",
    },
    {
      name: "the fallback when the failure has no text",
      failure: { kind: "filesystem", message: " " },
      shown: "Not saved. The key could not be saved.",
    },
  ])("shows $name when saving fails and keeps the dialog open", async ({ failure, shown }) => {
    await start({ api_key_status: NO_KEY, api_key_set: () => Promise.reject(failure) });
    fireEvent.change(field(), { target: { value: GOOD_KEY } });
    await act(async () => {
      fireEvent.click(within(dialog()!).getByRole("button", { name: "Save key" }));
    });
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(dialog()).not.toBeNull();
    expect(field().value).toBe(GOOD_KEY);
  });

  it("forgets the typed key and the error when the dialog closes", async () => {
    await start({ api_key_status: NO_KEY, api_key_set: () => Promise.reject({ kind: "filesystem", message: "disk full" }) });
    fireEvent.change(field(), { target: { value: GOOD_KEY } });
    fireEvent.click(within(dialog()!).getByRole("button", { name: "Show" }));
    await act(async () => {
      fireEvent.click(within(dialog()!).getByRole("button", { name: "Save key" }));
    });
    fireEvent.click(within(dialog()!).getByRole("button", { name: "Not now" }));

    const { useShell } = await import("../../shell/shellState");
    act(() => useShell.getState().openApiKeyDialog());
    expect(field().value).toBe("");
    expect(field().type).toBe("password");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("removes a configured key, showing its failure message when it fails", async () => {
    const removal = { next: (): Promise<unknown> => Promise.reject({ kind: "unknown", message: "" }) };
    await start({ api_key_status: A_KEY, api_key_clear: () => removal.next() });
    const { useShell } = await import("../../shell/shellState");
    act(() => useShell.getState().openApiKeyDialog());
    const opened = await screen.findByTestId("api-key-dialog", undefined, { timeout: 15_000 });

    await act(async () => {
      fireEvent.click(within(opened).getByRole("button", { name: "Remove" }));
    });
    expect(screen.getByRole("alert").textContent).toBe("Not saved. The key could not be removed.");

    removal.next = async () => NO_KEY;
    await act(async () => {
      fireEvent.click(within(dialog()!).getByRole("button", { name: "Remove" }));
    });
    expect(within(dialog()!).getByRole("heading").textContent).toBe("Connect your services");
  });

  it("warns outside the desktop app that the key can only be saved there", async () => {
    window.history.replaceState(null, "", "/maps");
    const { App } = await import("../../App");
    render(<App />);
    const shown = await screen.findByTestId("api-key-dialog", undefined, { timeout: 15_000 });
    expect(shown.textContent).toContain("Desktop app required.");
    expect(shown.textContent).toContain("./scripts/run.sh");
  });
});
