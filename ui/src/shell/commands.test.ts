import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";

// Each test imports the client afresh because it remembers the bridge it
// found on first use (see src/test/setup.ts).
const loadClient = () => import("./commands");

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
  it("rejects with DesktopOnlyError and the message that tells how to start the app", async () => {
    const { invokeCommand, DesktopOnlyError } = await loadClient();
    const failure = await invokeCommand("get_project", { projectId: "p" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DesktopOnlyError);
    expect(failure).toMatchObject({
      name: "DesktopOnlyError",
      command: "get_project",
      message:
        "Corvane's core is not available in a plain browser. Start the desktop app with `./scripts/run.sh`.",
    });
  });

  it("does not pick up a bridge that appears after the first lookup", async () => {
    const { invokeCommand, isDesktop, DesktopOnlyError } = await loadClient();
    expect(isDesktop()).toBe(false);
    const late = installFakeBridge();
    await expect(invokeCommand("list_projects")).rejects.toBeInstanceOf(DesktopOnlyError);
    expect(late.bridge.invoke).not.toHaveBeenCalled();
  });
});

describe("invokeCommand in the desktop app", () => {
  it.each([
    { name: "with arguments", args: [{ projectId: "demo" }] as const, sent: { projectId: "demo" } },
    { name: "without arguments", args: [] as const, sent: {} },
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
});

describe("classifying what a failed command rejects with", () => {
  const coreErrors = [
    ...["validation", "not-found", "filesystem", "process", "network", "api", "auth", "unknown"].map(
      (kind) => ({ name: `core kind "${kind}"`, rejection: { kind, message: `a ${kind} failure` }, kind }),
    ),
    { name: "kind outside the core's set", rejection: { kind: "timeout", message: "late" }, kind: "unknown" },
    { name: "kind in the wrong case", rejection: { kind: "Validation", message: "bad" }, kind: "unknown" },
    { name: "empty kind", rejection: { kind: "", message: "odd" }, kind: "unknown" },
    {
      name: "extra members are ignored",
      rejection: { kind: "api", message: "Service said no", status: 503 },
      kind: "api",
    },
    { name: "empty message is still a core error", rejection: { kind: "process", message: "" }, kind: "process" },
  ];

  it.each(coreErrors)("$name → CoreError with kind $kind", async ({ rejection, kind }) => {
    installFakeBridge(() => Promise.reject(rejection));
    const { invokeCommand, CoreError } = await loadClient();
    const failure = await invokeCommand("get_project", { projectId: "p" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CoreError);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).toMatchObject({ name: "CoreError", kind, message: rejection.message });
  });

  const passedOn: { name: string; rejection: unknown }[] = [
    {
      name: "the bridge's plain-string failure",
      rejection:
        "invalid args `projectId` for command `get_project`: command get_project missing required key projectId",
    },
    { name: "an empty string", rejection: "" },
    { name: "an object lacking message", rejection: { kind: "validation" } },
    { name: "an object lacking kind", rejection: { message: "no kind here" } },
    { name: "a numeric kind", rejection: { kind: 404, message: "not found" } },
    { name: "a null message", rejection: { kind: "api", message: null } },
    { name: "an object message", rejection: { kind: "api", message: { text: "nested" } } },
    { name: "a plain Error without kind", rejection: new Error("boom") },
    { name: "null", rejection: null },
    { name: "undefined", rejection: undefined },
    { name: "a number", rejection: 42 },
  ];

  it.each(passedOn)("$name → passed on unchanged", async ({ rejection }) => {
    installFakeBridge(() => Promise.reject(rejection));
    const { invokeCommand, CoreError } = await loadClient();
    const failure = await invokeCommand("get_project", { projectId: "p" }).then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(failure).toBe(rejection);
    expect(failure).not.toBeInstanceOf(CoreError);
  });

  it("classifies a bridge that throws instead of rejecting the same way", async () => {
    installFakeBridge(() => {
      throw { kind: "auth", message: "Not allowed" };
    });
    const { invokeCommand, CoreError } = await loadClient();
    const failure = await invokeCommand("api_key_status").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CoreError);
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
