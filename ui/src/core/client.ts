import { getBridge } from "./bridge";
import {
  OPERATION_LABELS,
  type CommandArgs,
  type CommandMap,
  type CommandName,
  type CommandResult,
} from "./commandMap";
import {
  AppError,
  DesktopOnlyError,
  fromCoreError,
  rewordBuildFailure,
  rewordDeployFailure,
  rewordKeyFailure,
  toAppError,
} from "./errors";

export { isDesktop } from "./bridge";
export { OPERATION_LABELS } from "./commandMap";
export { listenEvent } from "./events";

/**
 * The service addresses that the core resolved at start and delivered with
 * the bridge, or null in a plain browser. Inside the application these are
 * the only addresses whose requests the relay sends with the service key.
 */
export function coreServiceAddresses(): { geminiApiUrl?: string; googleMapsScraperUrl?: string; keyUrl?: string } | null {
  const services = getBridge()?.services;
  return typeof services === "object" && services !== null ? services : null;
}

/**
 * Runs one command of the core by name and resolves with its JSON result,
 * or rejects with an AppError. Modules that name commands at run time (and
 * tests that hand them a client over a fake core) take this form.
 */
export type InvokeCommand = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * What a client needs of a bridge: the command call alone. The injected
 * bridge has it, and so do the fake and the headless core of the tests.
 */
export interface CommandBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

// A command without arguments may be called without an argument object.
type ArgsParameter<C extends CommandName> = CommandMap[C]["args"] extends Record<string, never>
  ? [args?: CommandArgs<C> | null, operation?: string]
  : [args: CommandArgs<C>, operation?: string];

/**
 * The one way into the core. Every failure comes out of it as an AppError,
 * converted once here: a `DesktopOnlyError` without a bridge, else the
 * core's failure converted (and reworded for the few commands that have a
 * rewording).
 *
 * Results are not checked against the command's declared result type:
 * callers that depend on a result's shape must validate it.
 */
export interface CommandClient {
  call<C extends CommandName>(command: C, ...rest: ArgsParameter<C>): Promise<CommandResult<C>>;
  /** The same call with the command named at run time. */
  invoke: InvokeCommand;
  /** True when a bridge is there to take the calls. */
  available(): boolean;
}

/**
 * The command-specific rewording of failures that the core reports. Failures
 * raised by the interface itself (the desktop-only error) never get here.
 */
const REWORDINGS: Partial<Record<CommandName, (failure: unknown) => AppError>> = {
  install_dependencies: (failure) => rewordBuildFailure(toAppError(failure), "install"),
  build_project: (failure) => rewordBuildFailure(toAppError(failure), "build"),
  api_key_set: (failure) => rewordKeyFailure(toAppError(failure)),
  // The deployment has its own fallback message, so it converts itself.
  vercel_deploy: (failure) => rewordDeployFailure(failure),
};

function reword(command: string, failure: unknown): AppError {
  const rewording = REWORDINGS[command as CommandName];
  return rewording === undefined ? toAppError(failure) : rewording(failure);
}

function operationOf(command: string): string | undefined {
  return OPERATION_LABELS[command as CommandName] ?? undefined;
}

/**
 * Makes a command client over a bridge, or over a function that finds it
 * (the desktop client looks the bridge up on its first call). A test hands
 * in a fake core's `invoke`; it then sees the failures the screens see.
 */
export function createCommandClient(bridge: CommandBridge | null | (() => CommandBridge | null)): CommandClient {
  const current = typeof bridge === "function" ? bridge : () => bridge;
  async function run(command: string, args: Record<string, unknown> | null | undefined, operation: string | undefined): Promise<unknown> {
    const found = current();
    if (found === null) throw new DesktopOnlyError(command, operation ?? operationOf(command));
    try {
      return await found.invoke(command, args ?? {});
    } catch (failure) {
      throw reword(command, fromCoreError(failure));
    }
  }
  return {
    call: (command, ...[args, operation]) => run(command, args as Record<string, unknown> | null | undefined, operation) as Promise<CommandResult<typeof command>>,
    invoke: (command, args) => run(command, args, undefined),
    available: () => current() !== null,
  };
}

/** Sends one picture file's bytes to the core and imports them (see `CorvaneBridge.importFile`). */
export type SendPictureFile = (projectId: string, path: string, file: Blob) => Promise<unknown>;

/**
 * The core's binary road for picture files, with failures converted as the
 * command client converts them; null where the bridge has none (a plain
 * browser, a test's fake core).
 */
export function pictureFileSender(): SendPictureFile | null {
  const bridge = getBridge();
  if (bridge === null || typeof bridge.importFile !== "function") return null;
  const importFile = bridge.importFile.bind(bridge);
  return async (projectId, path, file) => {
    try {
      return await importFile(projectId, path, file);
    } catch (failure) {
      throw fromCoreError(failure);
    }
  };
}

/** The core's part in drops from the desktop (see `CorvaneBridge.readDropped` and `lastDrop`). */
export interface DroppedFileReader {
  read(uri: string): Promise<unknown>;
  lastDrop(): Promise<unknown>;
}

/** The core's reader of dropped files; null where the bridge has none. */
export function droppedFileReader(): DroppedFileReader | null {
  const bridge = getBridge();
  if (bridge === null || typeof bridge.readDropped !== "function" || typeof bridge.lastDrop !== "function") return null;
  return { read: bridge.readDropped.bind(bridge), lastDrop: bridge.lastDrop.bind(bridge) };
}

/** The desktop application's client, over the bridge the core injects. */
export const desktopClient: CommandClient = createCommandClient(getBridge);

/**
 * Runs a command by name through the desktop client, with the caller's
 * operation label for the desktop-only message when given.
 */
export function invokeCommand<T>(command: string, args?: Record<string, unknown> | null, operation?: string): Promise<T> {
  return desktopClient.call(command as CommandName, args as never, operation) as Promise<T>;
}

/**
 * Typed wrappers of the commands the shell uses, with the argument names
 * exactly as the core expects them. Screens add their own as they arrive.
 */
export const commands = {
  getWorkspaceInfo: () => desktopClient.call("get_workspace_info"),
  openWorkspaceFolder: () => desktopClient.call("open_workspace_folder"),
  installDependencies: (projectId: string) => desktopClient.call("install_dependencies", { projectId }),
  buildProject: (projectId: string) => desktopClient.call("build_project", { projectId }),
  apiKeyStatus: () => desktopClient.call("api_key_status"),
  apiKeySet: (key: string) => desktopClient.call("api_key_set", { key }),
  apiKeyClear: () => desktopClient.call("api_key_clear"),
  vercelStatus: () => desktopClient.call("vercel_status"),
  vercelDeploy: (projectId: string, projectName: string, scope: string | null) =>
    desktopClient.call("vercel_deploy", { projectId, projectName, scope }),
};

// Only these schemes leave the application. A "javascript:" or "file:"
// address handed to a new browsing context could run script or reach local
// files, so such addresses are refused rather than opened.
const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/**
 * Opens a web, mail or telephone address outside the application: through
 * the system's handler in the desktop app, else (or when that fails) in a
 * new browsing context without opener or referrer.
 */
export async function openExternal(address: string): Promise<void> {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    throw new AppError({ message: `“${address}” is not an address that can be opened.`, kind: "validation" });
  }
  if (!EXTERNAL_SCHEMES.has(url.protocol)) {
    throw new AppError({ message: `“${address}” is not an address that can be opened.`, kind: "validation" });
  }
  const bridge = getBridge();
  if (bridge !== null) {
    try {
      await bridge.openExternal(url.href);
      return;
    } catch {
      // The system opener failed; the web view's own new window is the fallback.
    }
  }
  window.open(url.href, "_blank", "noopener,noreferrer");
}
