// @vitest-environment jsdom
// The bridge lookup and openExternal work on the window.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";

// Each test imports the client afresh because it remembers the bridge it
// found on first use (see src/test/setup.ts).
const loadClient = async () => ({ ...(await import("./client")), ...(await import("./errors")) });

afterEach(() => {
  vi.restoreAllMocks();
});

describe("bridge detection", () => {
  it.each([
    { name: "no bridge at all", value: undefined, desktop: false },
    { name: "null", value: null, desktop: false },
    { name: "an object without invoke", value: {}, desktop: false },
    { name: "invoke that is not a function", value: { invoke: "yes" }, desktop: false },
    {
      name: "the injected bridge",
      value: Object.freeze({ invoke: async () => null, listen: () => () => {}, openExternal: async () => {} }),
      desktop: true,
    },
  ])("$name → isDesktop() is $desktop", async ({ value, desktop }) => {
    if (value !== undefined) (window as { __CORVANE__?: unknown }).__CORVANE__ = value;
    const { isDesktop } = await loadClient();
    expect(isDesktop()).toBe(desktop);
  });

  it("keeps the bridge it found first, even if the global is replaced later", async () => {
    const original = installFakeBridge(async () => "from the core");
    const { invokeCommand, isDesktop } = await loadClient();
    expect(isDesktop()).toBe(true);

    const impostor = installFakeBridge(async () => "from a page script");
    await expect(invokeCommand("list_projects")).resolves.toBe("from the core");
    expect(impostor.bridge.invoke).not.toHaveBeenCalled();
    expect(original.bridge.invoke).toHaveBeenCalledTimes(1);
  });
});

describe("invokeCommand outside the desktop app", () => {
  it.each([
    { command: "list_projects", label: "Listing projects" },
    { command: "api_key_status", label: "Checking your subscription key" },
    { command: "get_dev_server_state", label: "The “get_dev_server_state” command" },
    { command: "prewarm_site", label: "The “prewarm_site” command" },
  ])("rejects $command with the desktop-only message naming $label", async ({ command, label }) => {
    const { invokeCommand, DesktopOnlyError, AppError } = await loadClient();
    const failure = await invokeCommand(command).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DesktopOnlyError);
    expect(failure).toBeInstanceOf(AppError);
    expect(failure).toMatchObject({
      kind: "filesystem",
      title: "Desktop app required",
      message: `This action needs the desktop app: “${label}”. Run it with \`./scripts/run.sh\`, not in a plain browser.`,
    });
  });

  it("uses an operation label given by the caller", async () => {
    const { invokeCommand } = await loadClient();
    await expect(invokeCommand("http_request", {}, "Searching")).rejects.toMatchObject({
      message: expect.stringContaining("“Searching”"),
    });
  });

  it("does not pick up a bridge that appears after the first lookup", async () => {
    const { invokeCommand, isDesktop, DesktopOnlyError } = await loadClient();
    expect(isDesktop()).toBe(false);
    const late = installFakeBridge();
    await expect(invokeCommand("list_projects")).rejects.toBeInstanceOf(DesktopOnlyError);
    expect(late.bridge.invoke).not.toHaveBeenCalled();
  });

  it("passes the key command's desktop-only failure through without the key rewording", async () => {
    const { commands, DesktopOnlyError } = await loadClient();
    await expect(commands.apiKeySet("a.b.c")).rejects.toBeInstanceOf(DesktopOnlyError);
  });
});

describe("invokeCommand in the desktop app", () => {
  it.each([
    { name: "with arguments", args: [{ projectId: "demo" }] as const, sent: { projectId: "demo" } },
    { name: "without arguments", args: [] as const, sent: {} },
    { name: "with null for no arguments", args: [null] as const, sent: {} },
  ])("passes the command name and arguments through ($name)", async ({ args, sent }) => {
    const fake = installFakeBridge(async () => [{ id: "m1" }]);
    const { invokeCommand } = await loadClient();
    await expect(invokeCommand("get_conversation", ...args)).resolves.toEqual([{ id: "m1" }]);
    expect(fake.bridge.invoke).toHaveBeenCalledExactlyOnceWith("get_conversation", sent);
  });

  it("resolves with a null result as null, not as a failure", async () => {
    installFakeBridge(async () => null);
    const { invokeCommand } = await loadClient();
    await expect(invokeCommand("clear_conversation", { projectId: "demo" })).resolves.toBeNull();
  });

  it.each([
    { name: "the wrappers' argument names", call: "vercelDeploy", args: ["p1", "cafe", null], sent: ["vercel_deploy", { projectId: "p1", projectName: "cafe", scope: null }] },
    { name: "the key", call: "apiKeySet", args: ["k"], sent: ["api_key_set", { key: "k" }] },
    { name: "no arguments", call: "getWorkspaceInfo", args: [], sent: ["get_workspace_info", {}] },
  ] as const)("wrappers send $name", async ({ call, args, sent }) => {
    const fake = installFakeBridge(async () => null);
    const { commands } = await loadClient();
    await (commands[call] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(fake.bridge.invoke).toHaveBeenCalledExactlyOnceWith(...sent);
  });

  it.each<{ name: string; command: string; rejection: unknown; expected: object }>([
    {
      name: "a core error keeps its kind and message",
      command: "get_project",
      rejection: { kind: "not-found", message: "The project “p” does not exist." },
      expected: { kind: "not-found", message: "The project “p” does not exist." },
    },
    {
      name: "the bridge's plain-string failure becomes an unknown error",
      command: "api_key_status",
      rejection: "command api_key_status not found",
      expected: { kind: "unknown", message: "command api_key_status not found" },
    },
    {
      name: "a build failure is reworded",
      command: "build_project",
      rejection: { kind: "process", message: "listen EADDRINUSE :::5173" },
      expected: { kind: "process", title: "Port unavailable" },
    },
    {
      name: "an install failure is reworded for its phase",
      command: "install_dependencies",
      rejection: { kind: "process", message: "npm ERR! code E404" },
      expected: { kind: "process", title: "Installation failed", message: "npm ERR! code E404" },
    },
    {
      name: "a key command missing from the core asks for the desktop app",
      command: "api_key_set",
      rejection: "command api_key_set not found",
      expected: { title: "Desktop app required", message: "The subscription key can only be changed in the desktop app." },
    },
    {
      name: "a malformed key keeps the core's explanation",
      command: "api_key_set",
      rejection: { kind: "validation", message: "Paste your subscription key first." },
      expected: { kind: "validation", message: "Paste your subscription key first." },
    },
    {
      name: "a deploy failure is reworded",
      command: "vercel_deploy",
      rejection: { kind: "auth", message: "Sign in to Vercel first. Press “Login with Vercel” to connect your account." },
      expected: { kind: "auth", title: "Not signed in" },
    },
    {
      name: "a deploy failure without text gets the deployment's fallback",
      command: "vercel_deploy",
      rejection: { code: 7 },
      expected: { kind: "unknown", message: "The deployment failed." },
    },
    {
      name: "other commands are not reworded",
      command: "get_workspace_info",
      rejection: { kind: "process", message: "pnpm not found" },
      expected: { kind: "process", title: "Command failed", message: "pnpm not found" },
    },
  ])("$name", async ({ command, rejection, expected }) => {
    installFakeBridge(() => Promise.reject(rejection));
    const { invokeCommand, AppError } = await loadClient();
    const failure = await invokeCommand(command).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect(failure).toMatchObject(expected);
  });

  it("converts a bridge that throws instead of rejecting the same way", async () => {
    installFakeBridge(() => {
      throw { kind: "auth", message: "Not allowed" };
    });
    const { invokeCommand, AppError } = await loadClient();
    const failure = await invokeCommand("api_key_status").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect(failure).toMatchObject({ kind: "auth", message: "Not allowed" });
  });
});

describe("listenEvent", () => {
  it("delivers the event's payloads to the handler until it unsubscribes", async () => {
    const fake = installFakeBridge();
    const { listenEvent } = await loadClient();
    const received: unknown[] = [];
    const unlisten = listenEvent("process://output", (payload) => received.push(payload));

    fake.emit("process://output", { line: "one" });
    fake.emit("other://event", { line: "not for us" });
    fake.emit("process://output", { line: "two" });
    unlisten();
    fake.emit("process://output", { line: "after unsubscribing" });

    expect(received).toEqual([{ line: "one" }, { line: "two" }]);
    expect(fake.bridge.listen).toHaveBeenCalledWith("process://output", expect.any(Function));
  });

  it("reaches the bridge's unsubscribe only once, so a repeat leaves other handlers alone", async () => {
    const fake = installFakeBridge();
    const { listenEvent } = await loadClient();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const unlistenFirst = listenEvent("process://output", (p) => first.push(p));
    listenEvent("process://output", (p) => second.push(p));

    unlistenFirst();
    unlistenFirst();
    fake.emit("process://output", "still listening");

    expect(fake.unlistenCalls).toHaveBeenCalledTimes(1);
    expect(first).toEqual([]);
    expect(second).toEqual(["still listening"]);
  });

  it("is a harmless no-op in a plain browser", async () => {
    const { listenEvent } = await loadClient();
    const unlisten = listenEvent("process://output", () => {
      throw new Error("no event can arrive without the core");
    });
    expect(() => {
      unlisten();
      unlisten();
    }).not.toThrow();
  });
});

describe("openExternal", () => {
  it.each(["https://example.com/a?b=1", "http://127.0.0.1:5173/", "mailto:owner@example.com", "tel:+21620123456"])(
    "hands %s to the system opener in the desktop app",
    async (address) => {
      const fake = installFakeBridge();
      const open = vi.spyOn(window, "open").mockReturnValue(null);
      const { openExternal } = await loadClient();
      await openExternal(address);
      expect(fake.bridge.openExternal).toHaveBeenCalledExactlyOnceWith(new URL(address).href);
      expect(open).not.toHaveBeenCalled();
    },
  );

  it("falls back to a new window without opener or referrer when the system opener fails", async () => {
    const fake = installFakeBridge();
    fake.bridge.openExternal.mockRejectedValueOnce("no handler");
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { openExternal } = await loadClient();
    await openExternal("https://example.com/");
    expect(open).toHaveBeenCalledExactlyOnceWith("https://example.com/", "_blank", "noopener,noreferrer");
  });

  it("opens a new window in a plain browser", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { openExternal } = await loadClient();
    await openExternal("https://example.com/");
    expect(open).toHaveBeenCalledExactlyOnceWith("https://example.com/", "_blank", "noopener,noreferrer");
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "data:text/html,<b>x</b>", "not a url", ""])(
    "refuses %j and opens nothing",
    async (address) => {
      const fake = installFakeBridge();
      const open = vi.spyOn(window, "open").mockReturnValue(null);
      const { openExternal } = await loadClient();
      await expect(openExternal(address)).rejects.toMatchObject({ kind: "validation" });
      expect(fake.bridge.openExternal).not.toHaveBeenCalled();
      expect(open).not.toHaveBeenCalled();
    },
  );
});

describe("a client over an injected bridge", () => {
  it("converts a fake core's raw failures once, with the command's rewording", async () => {
    const { createCommandClient, AppError } = await loadClient();
    const fake = vi.fn(async (command: string) => {
      throw command === "build_project"
        ? { kind: "process", message: "listen EADDRINUSE :::5173" }
        : { kind: "not-found", message: "The project “p” does not exist." };
    });
    const client = createCommandClient({ invoke: fake });
    expect(client.available()).toBe(true);

    const build = await client.call("build_project", { projectId: "p" }).catch((e: unknown) => e);
    expect(build).toBeInstanceOf(AppError);
    expect(build).toMatchObject({ kind: "process", title: "Port unavailable" });
    const read = await client.invoke("get_project", { projectId: "p" }).catch((e: unknown) => e);
    expect(read).toBeInstanceOf(AppError);
    expect(read).toMatchObject({ kind: "not-found", message: "The project “p” does not exist." });
    expect(fake).toHaveBeenCalledWith("build_project", { projectId: "p" });
  });

  it("fails every call with the desktop-only error when there is no bridge", async () => {
    const { createCommandClient, DesktopOnlyError } = await loadClient();
    const client = createCommandClient(null);
    expect(client.available()).toBe(false);
    await expect(client.call("list_projects")).rejects.toBeInstanceOf(DesktopOnlyError);
    await expect(client.invoke("list_projects", {})).rejects.toMatchObject({ message: expect.stringContaining("“Listing projects”") });
  });
});
