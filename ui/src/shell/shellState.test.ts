import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import type { ApiKeyStatus } from "../core/types";

// The store is loaded afresh for each test (see src/test/setup.ts), so every
// test starts a new run with nothing prompted yet.
const loadShell = async () => (await import("./shellState")).useShell;

const NO_KEY: ApiKeyStatus = { configured: false, hint: null, algorithm: null, expiresAt: null, account: null };
const A_KEY: ApiKeyStatus = {
  configured: true,
  hint: "eyJhbGci…c2lnbmF0",
  algorithm: "HS256",
  expiresAt: 1_900_000_000,
  account: { uid: "u1", name: "Amal", phone: null, role: null, label: null },
};
const WORKSPACE = {
  root: "~/Corvane/projects/",
  home: "~/",
  packageManager: "pnpm",
  packageManagerVersion: "9.1.0",
  nodeVersion: "v20.11.0",
  vercelConfigured: false,
};

type Answers = Record<string, unknown | ((args: unknown) => unknown)>;

/** A core that answers the named commands and fails the rest as the current core does. */
function coreAnswering(answers: Answers) {
  return installFakeBridge(async (command, args) => {
    if (!(command in answers)) throw `command ${command} not found`;
    const answer = answers[command];
    return typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
  });
}

describe("start-up with the current core, which lacks these commands", () => {
  it("shows unknown states, asks each command once, and prompts for the key", async () => {
    const core = coreAnswering({});
    const shell = await loadShell();
    await shell.getState().startShell();
    await shell.getState().startShell();

    expect(shell.getState()).toMatchObject({
      workspace: null,
      workspaceError: "command get_workspace_info not found",
      apiKey: null,
      apiKeyUnreachable: true,
      apiKeyDialogOpen: true,
      vercel: null,
    });
    expect(core.bridge.invoke.mock.calls.map(([command]) => command).sort()).toEqual(["api_key_status", "get_workspace_info"]);
  });

  it("reports a missing backend when a workspace failure carries no message", async () => {
    installFakeBridge(() => Promise.reject({ kind: "unknown", message: "" }));
    const shell = await loadShell();
    await shell.getState().loadWorkspace();
    expect(shell.getState().workspaceError).toBe("The desktop backend is not available.");
  });
});

describe("the shell state's actions", () => {
  it("loads the workspace and clears an earlier error", async () => {
    coreAnswering({ get_workspace_info: WORKSPACE });
    const shell = await loadShell();
    shell.setState({ workspaceError: "earlier" });
    await shell.getState().loadWorkspace();
    expect(shell.getState()).toMatchObject({ workspace: WORKSPACE, workspaceError: null });
  });

  it.each([
    { name: "a result of the wrong shape", answers: { get_workspace_info: { root: 7 } } },
    { name: "a null result", answers: { get_workspace_info: null } },
  ])("treats $name as a failed workspace read", async ({ answers }) => {
    coreAnswering(answers);
    const shell = await loadShell();
    shell.setState({ workspace: WORKSPACE });
    await shell.getState().loadWorkspace();
    expect(shell.getState().workspace).toBeNull();
    expect(shell.getState().workspaceError).toMatch(/unexpected shape/);
  });

  it("stores the Vercel status, and none when it cannot be read", async () => {
    const status = { installed: true, version: "37.0.0", account: "amal" };
    coreAnswering({ vercel_status: status });
    let shell = await loadShell();
    await shell.getState().refreshVercel();
    expect(shell.getState().vercel).toEqual(status);

    vi.resetModules();
    coreAnswering({});
    shell = await loadShell();
    shell.setState({ vercel: status });
    await shell.getState().refreshVercel();
    expect(shell.getState().vercel).toBeNull();
  });

  it("saves a key: stores the status, marks the prompt as done and closes the dialog", async () => {
    const core = coreAnswering({ api_key_set: A_KEY });
    const shell = await loadShell();
    shell.setState({ apiKeyDialogOpen: true, apiKeyUnreachable: true });
    await shell.getState().saveApiKey("a.b.c");
    expect(core.bridge.invoke).toHaveBeenCalledWith("api_key_set", { key: "a.b.c" });
    expect(shell.getState()).toMatchObject({ apiKey: A_KEY, apiKeyPrompted: true, apiKeyDialogOpen: false, apiKeyUnreachable: false });
  });

  it("lets a failed save reach the caller and changes nothing", async () => {
    installFakeBridge(() => Promise.reject({ kind: "validation", message: "Paste your subscription key first." }));
    const shell = await loadShell();
    shell.setState({ apiKeyDialogOpen: true, apiKey: NO_KEY });
    await expect(shell.getState().saveApiKey("")).rejects.toMatchObject({ kind: "validation" });
    expect(shell.getState()).toMatchObject({ apiKeyDialogOpen: true, apiKeyPrompted: false, apiKey: NO_KEY });
  });

  it("removes a key and marks the prompt as done", async () => {
    coreAnswering({ api_key_clear: NO_KEY });
    const shell = await loadShell();
    shell.setState({ apiKey: A_KEY });
    await shell.getState().removeApiKey();
    expect(shell.getState()).toMatchObject({ apiKey: NO_KEY, apiKeyPrompted: true });
  });
});

describe("the key prompt, once per run", () => {
  it.each([
    { name: "a configured key", answers: { api_key_status: A_KEY }, opens: false },
    { name: "no key", answers: { api_key_status: NO_KEY }, opens: true },
    { name: "an unreadable status", answers: {}, opens: true },
    { name: "a status of the wrong shape", answers: { api_key_status: { configured: "yes" } }, opens: true },
  ])("at start with $name the dialog opens: $opens", async ({ answers, opens }) => {
    coreAnswering({ get_workspace_info: WORKSPACE, ...answers });
    const shell = await loadShell();
    await shell.getState().startShell();
    expect(shell.getState().apiKeyDialogOpen).toBe(opens);
  });

  it("does not open again after it was dismissed, however often the status is read", async () => {
    coreAnswering({ api_key_status: NO_KEY });
    const shell = await loadShell();
    await shell.getState().startShell();
    expect(shell.getState().apiKeyDialogOpen).toBe(true);

    shell.getState().closeApiKeyDialog();
    await shell.getState().refreshApiKey();
    shell.getState().promptForApiKey();
    expect(shell.getState()).toMatchObject({ apiKeyDialogOpen: false, apiKeyPrompted: true });

    // The user can still open it by hand.
    shell.getState().openApiKeyDialog();
    expect(shell.getState().apiKeyDialogOpen).toBe(true);
  });

  it("waits for the first status request before deciding", async () => {
    let answer: (status: ApiKeyStatus) => void = () => {};
    coreAnswering({ api_key_status: () => new Promise((resolve) => (answer = resolve)) });
    const shell = await loadShell();
    const started = shell.getState().startShell();
    shell.getState().promptForApiKey();
    expect(shell.getState().apiKeyDialogOpen).toBe(false);
    answer(NO_KEY);
    await started;
    expect(shell.getState().apiKeyDialogOpen).toBe(true);
  });

  it("does not open when the user already opened and closed it before the status arrived", async () => {
    let answer: (status: ApiKeyStatus) => void = () => {};
    coreAnswering({ api_key_status: () => new Promise((resolve) => (answer = resolve)) });
    const shell = await loadShell();
    const started = shell.getState().startShell();
    shell.getState().openApiKeyDialog();
    shell.getState().closeApiKeyDialog();
    answer(NO_KEY);
    await started;
    expect(shell.getState().apiKeyDialogOpen).toBe(false);
  });

  it("is offered again on the next run", async () => {
    coreAnswering({});
    let shell = await loadShell();
    await shell.getState().startShell();
    shell.getState().closeApiKeyDialog();

    vi.resetModules();
    shell = await loadShell();
    await shell.getState().startShell();
    expect(shell.getState().apiKeyDialogOpen).toBe(true);
  });
});
