import { describe, expect, it } from "vitest";
import { messageText, textRef } from "../i18n/text";
import {
  AppError,
  DesktopOnlyError,
  fromCoreError,
  isCancelled,
  rewordBuildFailure,
  rewordDeployFailure,
  rewordKeyFailure,
  toAppError,
  type AppErrorKind,
} from "./errors";

describe("AppError defaults", () => {
  it.each<[AppErrorKind, string, boolean]>([
    ["network", "Connection problem", true],
    ["timeout", "Request timed out", true],
    ["api", "Service error", true],
    ["parse", "Unexpected response", false],
    ["filesystem", "File operation failed", false],
    ["process", "Command failed", false],
    ["auth", "Authentication problem", false],
    ["validation", "Invalid data", false],
    ["cancelled", "Cancelled", false],
    ["not-found", "Something went wrong", false],
    ["unknown", "Something went wrong", false],
  ])("kind %s is titled %j, retryable %s", (kind, title, retryable) => {
    expect(new AppError({ message: "m", kind })).toMatchObject({ kind, title, retryable, message: "m" });
  });

  it("keeps its default title as a text reference, translated where it is shown", () => {
    const error = new AppError({ message: "m", kind: "network" });
    expect(error.text.title).toEqual({ key: "errors.titles.network" });
    expect(messageText("ar", error.text.title)).toBe("مشكلة في الاتصال");
    expect(messageText("ar", error.text.message)).toBe("m");
    expect(new AppError({ message: "m" })).toMatchObject({ kind: "unknown", title: "Something went wrong" });
  });

  it("keeps explicit title, hint, status and retryable", () => {
    const error = new AppError({ message: "m", kind: "api", title: "T", hint: "H", status: 503, retryable: false });
    expect(error).toMatchObject({ title: "T", hint: "H", status: 503, retryable: false });
  });
});

describe("DesktopOnlyError", () => {
  it.each([
    {
      name: "a command with an operation label",
      error: new DesktopOnlyError("list_projects", "Listing projects"),
      message: "This action needs the desktop app: “Listing projects”. Run it with `./scripts/run.sh`, not in a plain browser.",
    },
    {
      name: "a command without one",
      error: new DesktopOnlyError("get_dev_server_state"),
      message:
        "This action needs the desktop app: “The “get_dev_server_state” command”. Run it with `./scripts/run.sh`, not in a plain browser.",
    },
  ])("names $name", ({ error, message }) => {
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ kind: "filesystem", title: "Desktop app required", retryable: false, message });
  });
});

describe("fromCoreError", () => {
  it.each([
    { name: "a known kind", value: { kind: "filesystem", message: "~/x could not be read: denied" }, kind: "filesystem" },
    { name: "not-found", value: { kind: "not-found", message: "The project “p” does not exist." }, kind: "not-found" },
    { name: "a kind the core does not send", value: { kind: "timeout", message: "late" }, kind: "unknown" },
    { name: "a kind in the wrong case", value: { kind: "Validation", message: "bad" }, kind: "unknown" },
    { name: "extra members, which are ignored", value: { kind: "api", message: "no", status: 503 }, kind: "api" },
  ])("makes an AppError of $name", ({ value, kind }) => {
    const error = fromCoreError(value);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ kind, message: value.message });
    expect((error as AppError).status).toBeUndefined();
  });

  it.each(["internal", "io_error", " internal_error "])("says something unexpected happened for the bare code %j, keeping it in the details", (code) => {
    const error = fromCoreError({ kind: "filesystem", message: code }) as AppError;
    expect([error.kind, error.message, messageText("ar", error.text.message), error.details]).toEqual([
      "filesystem",
      "Unexpected error.",
      messageText("ar", textRef("errors.generic.unexpected")),
      code.trim(),
    ]);
  });

  it("gives a filesystem failure its title and no retry", () => {
    expect(fromCoreError({ kind: "filesystem", message: "m" })).toMatchObject({
      title: "File operation failed",
      retryable: false,
    });
  });

  it.each([
    { name: "a plain string", value: "command api_key_status not found" },
    { name: "an object without kind", value: { message: "m" } },
    { name: "a numeric kind", value: { kind: 404, message: "m" } },
    { name: "a null message", value: { kind: "api", message: null } },
    { name: "null", value: null },
    { name: "an Error", value: new Error("boom") },
  ])("returns $name unchanged", ({ value }) => {
    expect(fromCoreError(value)).toBe(value);
  });
});

describe("toAppError", () => {
  const abort = new DOMException("The operation was aborted.", "AbortError");
  const existing = new AppError({ message: "kept", kind: "parse" });

  it.each<{ name: string; value: unknown; fallback?: string; expected: Partial<AppError> }>([
    { name: "an AppError", value: existing, expected: { message: "kept", kind: "parse" } },
    { name: "an abort error", value: abort, expected: { message: "The operation was cancelled.", kind: "cancelled", retryable: false } },
    {
      name: "an error with status 403",
      value: Object.assign(new Error("Forbidden here"), { status: 403 }),
      expected: { message: "Forbidden here", kind: "auth", status: 403 },
    },
    {
      name: "an error with status 401 on its response and no message",
      value: { response: { status: 401, statusText: "Unauthorized" } },
      expected: { message: "Server responded with 401.", kind: "auth", status: 401, details: "Unauthorized" },
    },
    {
      name: "an error with status 500",
      value: { message: "", status: 500, statusText: "Internal Server Error" },
      expected: { message: "Server responded with 500.", kind: "api", status: 500, retryable: true, details: "Internal Server Error" },
    },
    {
      name: "a status of 0, which is no status",
      value: { message: "odd", status: 0 },
      expected: { message: "odd", kind: "unknown", status: undefined },
    },
    ...["TypeError: Failed to fetch", "fetch failed", "NetworkError when", "Network Error", "getaddrinfo ENOTFOUND x", "connect econnrefused"].map(
      (message) => ({
        name: `the network failure "${message}"`,
        value: new Error(message),
        expected: {
          message: "Could not reach the service. Check your internet connection.",
          kind: "network" as const,
          retryable: true,
        },
      }),
    ),
    { name: "another error", value: new Error("boom"), expected: { message: "boom", kind: "unknown", retryable: false } },
    { name: "an error without message, with a fallback", value: new Error(""), fallback: "Fell back.", expected: { message: "Fell back." } },
    { name: "an error without message or fallback", value: {}, expected: { message: "Unexpected error." } },
    { name: "a text", value: "  command x not found \n", expected: { message: "command x not found", kind: "unknown" } },
    { name: "a blank text", value: "   ", fallback: "Fell back.", expected: { message: "Fell back." } },
    { name: "undefined", value: undefined, expected: { message: "Unexpected error.", kind: "unknown" } },
    { name: "a number", value: 42, fallback: "F.", expected: { message: "F." } },
  ])("converts $name", ({ value, fallback, expected }) => {
    const error = toAppError(value, fallback);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject(expected);
  });

  it("returns an AppError itself, not a copy", () => {
    expect(toAppError(existing)).toBe(existing);
  });

  it.each([
    [new AppError({ message: "m", kind: "cancelled" }), true],
    [new DOMException("x", "AbortError"), true],
    [new AppError({ message: "m", kind: "network" }), false],
    [new Error("AbortError"), false],
    ["AbortError", false],
  ])("isCancelled(%s) is %s", (value, cancelled) => {
    expect(isCancelled(value)).toBe(cancelled);
  });
});

describe("install and build rewording", () => {
  const core = (message: string) => new AppError({ message, kind: "process" });
  const missingTool = (tool: string) =>
    `The app cannot find ${tool}. Install Node.js (which bundles npm) and restart the app, or start the app from a terminal where ${tool} is installed.`;

  it.each([
    { name: "pnpm not found", phase: "install", message: "pnpm: command not found", title: "Package manager missing" },
    { name: "npm could not be started", phase: "build", message: "npm could not be started: No such file or directory (os error 2)", title: "Package manager missing" },
    { name: "yarn, cannot find the file", phase: "install", message: "yarn: The system cannot find the file specified", title: "Package manager missing" },
    { name: "a missing module named without a package manager", phase: "build", message: "sh: vite: not found", title: "Build failed" },
    { name: "the pnpm missing-tool message", phase: "build", message: missingTool("pnpm"), title: "Build failed" },
    { name: "the npm missing-tool message at install", phase: "install", message: missingTool("npm"), title: "Installation failed" },
    { name: "ENOENT in node_modules", phase: "build", message: "Error: ENOENT: no such file, open '/p/node_modules/vite/bin'", title: "Dependencies missing" },
    { name: "EADDRINUSE", phase: "build", message: "listen EADDRINUSE: address 127.0.0.1:5173", title: "Port unavailable" },
    { name: "address already in use", phase: "install", message: "Error: Address already in use", title: "Port unavailable" },
    { name: "a package.json parse error", phase: "build", message: "Failed to parse package.json: Unexpected token in JSON", title: "Invalid package.json" },
    { name: "a package the registry does not have", phase: "install", message: "npm ERR! 404 Not Found - GET https://registry.npmjs.org/nope", title: "Installation failed" },
    { name: "any other build failure", phase: "build", message: "Build exited with code 1", title: "Build failed" },
  ] as const)("$name ($phase) → $title", ({ phase, message, title }) => {
    const reworded = rewordBuildFailure(core(message), phase);
    expect(reworded).toMatchObject({ kind: "process", title });
  });

  it.each([
    {
      phase: "install",
      message: "npm ERR! network timeout",
      expected: {
        message: "npm ERR! network timeout",
        title: "Installation failed",
        hint: "Check your internet connection and that the project dependencies exist on npm.",
      },
    },
    {
      phase: "build",
      message: "The app cannot find pnpm. Install Node.js (which bundles npm) and restart the app, or start the app from a terminal where pnpm is installed.",
      expected: {
        message:
          "The app cannot find pnpm. Install Node.js (which bundles npm) and restart the app, or start the app from a terminal where pnpm is installed.",
        title: "Build failed",
        hint: "Open the project logs for the full output.",
      },
    },
    {
      phase: "install",
      message: "spawn pnpm: not found",
      expected: {
        message: "No package manager is available on this machine.",
        title: "Package manager missing",
        hint: "Install Node.js (which bundles npm) and restart the app.",
      },
    },
  ] as const)("keeps or replaces the message and hint ($expected.title)", ({ phase, message, expected }) => {
    const original = core(message);
    const reworded = rewordBuildFailure(original, phase);
    expect(reworded).toMatchObject({ ...expected, retryable: false });
    expect(reworded.cause).toBe(original);
  });

  it("speaks the interface's language, keeping the tool's own words in the message it did not reword", () => {
    const reworded = rewordBuildFailure(core("Build exited"), "build");
    expect(messageText("ar", reworded.text.title)).toBe("فشل البناء");
    expect(messageText("ar", reworded.text.message)).toBe("Build exited");
    const deploy = rewordDeployFailure(core("Error: You are not signed in. Run vercel login."));
    expect([deploy.title, messageText("ar", deploy.text.title), messageText("ar", deploy.text.message)]).toEqual([
      "Not signed in",
      "لم تسجّل الدخول",
      "لم تسجّل الدخول إلى Vercel.",
    ]);
  });
});

describe("service key rewording", () => {
  it.each([
    {
      name: "a malformed key keeps the core's message",
      failure: new AppError({ kind: "validation", message: "That key has an empty section, which usually means part of it was cut off when it was copied." }),
      reworded: false,
    },
    {
      name: "a validation failure that mentions a missing command is still kept",
      failure: new AppError({ kind: "validation", message: "command x not found" }),
      reworded: false,
    },
    { name: "the bridge's unknown command", failure: toAppError("command api_key_set not found"), reworded: true },
    { name: "a bridge that is not available", failure: new AppError({ message: "The bridge is Not Available." }), reworded: true },
    { name: "an undefined function", failure: toAppError(new TypeError("window.__CORVANE__ is undefined")), reworded: true },
    { name: "a file failure", failure: new AppError({ kind: "filesystem", message: "The key could not be stored: disk full" }), reworded: false },
  ])("$name", ({ failure, reworded }) => {
    const result = rewordKeyFailure(failure);
    if (!reworded) {
      expect(result).toBe(failure);
      return;
    }
    expect(result).toMatchObject({
      kind: "unknown",
      message: "The subscription key can only be changed in the desktop app.",
      title: "Desktop app required",
      hint: "Run `./scripts/run.sh`. In a plain browser there is nowhere safe to keep a credential.",
    });
    expect(result.cause).toBe(failure);
  });
});

describe("deployment rewording", () => {
  it.each([
    {
      name: "the missing tool",
      failure: { kind: "process", message: "The Vercel CLI is not installed. Install it with `npm install -g vercel`." },
      expected: { kind: "validation", title: "Vercel CLI missing", message: "The Vercel CLI is not installed." },
    },
    {
      name: "not signed in",
      failure: { kind: "auth", message: "Sign in to Vercel first. Press “Login with Vercel” to connect your account." },
      expected: {
        kind: "auth",
        title: "Not signed in",
        message: "You are not signed in to Vercel.",
        hint: "Press “Login with Vercel” to connect your account, then deploy again.",
      },
    },
    {
      name: "a logged-out tool",
      failure: "Error: You are Logged Out.",
      expected: { kind: "auth", title: "Not signed in" },
    },
    {
      name: "a taken name",
      failure: { kind: "validation", message: "A Vercel project called “cafe” already exists in this account. Change the project name and deploy again." },
      expected: { kind: "validation", title: "Project name taken", message: "That Vercel project name is already taken." },
    },
    {
      name: "a taken name that itself contains “login”, which is not a sign-in problem",
      failure: { kind: "validation", message: "A Vercel project called “login-page” already exists in this account. Change the project name and deploy again." },
      expected: { kind: "validation", title: "Project name taken" },
    },
    {
      name: "a missing scope",
      failure: { kind: "process", message: "The project could not be linked to Vercel: You must specify a Team scope" },
      expected: { kind: "validation", title: "Choose an account", message: "Vercel needs to know which account to deploy to." },
    },
    {
      name: "a remote build failure",
      failure: { kind: "process", message: "Error: Command \"vite build\" exited with 1" },
      expected: {
        kind: "api",
        title: "Remote build failed",
        message: "The Vercel build failed.",
        details: "Error: Command \"vite build\" exited with 1",
        retryable: true,
      },
    },
    {
      name: "the deploy time-out, which mentions building",
      failure: { kind: "process", message: "The deployment did not finish within 15 minutes. It may still be building on Vercel." },
      expected: {
        kind: "api",
        title: "Remote build failed",
        message: "The Vercel build failed.",
        details: "The deployment did not finish within 15 minutes. It may still be building on Vercel.",
      },
    },
    {
      name: "a compile error",
      failure: { kind: "process", message: "Failed to compile." },
      expected: { title: "Remote build failed" },
    },
    {
      name: "an upload that is too large",
      failure: { kind: "process", message: "Request failed with status 413" },
      expected: { kind: "validation", title: "Project too large", message: "The project exceeds Vercel's upload limits." },
    },
    {
      name: "anything else",
      failure: { kind: "process", message: "The deployment finished but Vercel did not report a URL. Check the Vercel dashboard." },
      expected: {
        kind: "process",
        title: "Command failed",
        message: "The deployment finished but Vercel did not report a URL. Check the Vercel dashboard.",
      },
    },
    {
      name: "a failure without any text",
      failure: {},
      expected: { kind: "unknown", message: "The deployment failed." },
    },
  ])("$name", ({ failure, expected }) => {
    expect(rewordDeployFailure(fromCoreError(failure))).toMatchObject(expected);
  });

  it("keeps the failure it replaces as the cause, and leaves unmatched failures alone", () => {
    const core = fromCoreError({ kind: "auth", message: "Sign in to Vercel first." }) as AppError;
    expect(rewordDeployFailure(core).cause).toBe(core);
    const other = fromCoreError({ kind: "process", message: "Something else." }) as AppError;
    expect(rewordDeployFailure(other)).toBe(other);
  });
});
