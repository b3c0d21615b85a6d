import { getBridge } from "./bridge";
import {
  AppError,
  DesktopOnlyError,
  fromCoreError,
  rewordBuildFailure,
  rewordDeployFailure,
  rewordKeyFailure,
  toAppError,
} from "./errors";
import type { ApiKeyStatus, VercelStatus, WorkspaceInfo } from "./types";

export { isDesktop } from "./bridge";

/**
 * The service addresses that the core resolved at start and delivered with
 * the bridge, or null in a plain browser. Inside the application these are
 * the only addresses whose requests the relay sends with the service key.
 */
export function coreServiceAddresses(): { geminiApiUrl?: string; googleMapsScraperUrl?: string } | null {
  const services = getBridge()?.services;
  return typeof services === "object" && services !== null ? services : null;
}

/**
 * What each command does, in words for the "desktop app required" message.
 * Commands missing here are named by their command name instead.
 */
export const OPERATION_LABELS: Readonly<Record<string, string>> = {
  get_workspace_info: "Reading workspace information",
  open_workspace_folder: "Opening the workspace folder",
  check_environment: "Checking the environment",
  list_projects: "Listing projects",
  get_project: "Loading the project",
  create_project: "Creating the project",
  delete_project: "Deleting the project",
  update_project: "Saving project metadata",
  list_project_files: "Listing project files",
  read_project_file: "Reading the file",
  write_project_files: "Writing project files",
  write_project_file: "Saving the file",
  delete_project_file: "Deleting the file",
  import_project_asset: "Saving the image",
  install_dependencies: "Installing dependencies",
  build_project: "Building the project",
  cancel_project_process: "Stopping the build",
  start_dev_server: "Starting the preview server",
  stop_dev_server: "Stopping the preview server",
  get_conversation: "Loading the conversation",
  append_conversation_messages: "Saving the conversation",
  clear_conversation: "Clearing the conversation",
  api_key_status: "Checking your subscription key",
  api_key_set: "Saving your subscription key",
  api_key_clear: "Removing your subscription key",
  open_site_window: "Opening the website",
  vercel_status: "Checking the Vercel CLI",
  vercel_install: "Installing the Vercel CLI",
  vercel_login: "Starting the Vercel sign-in",
  vercel_disconnect: "Disconnecting Vercel",
  vercel_refresh: "Refreshing the Vercel connection",
  vercel_scopes: "Reading your Vercel accounts",
  vercel_deploy: "Deploying to Vercel",
};

/**
 * The command-specific rewording of failures that the core reports. Failures
 * raised by the interface itself (the desktop-only error) never get here.
 */
function reword(command: string, failure: unknown): AppError {
  switch (command) {
    case "install_dependencies":
      return rewordBuildFailure(toAppError(failure), "install");
    case "build_project":
      return rewordBuildFailure(toAppError(failure), "build");
    case "api_key_set":
      return rewordKeyFailure(toAppError(failure));
    case "vercel_deploy":
      // The deployment has its own fallback message, so it converts itself.
      return rewordDeployFailure(failure);
    default:
      return toAppError(failure);
  }
}

/**
 * Runs a command of the core and resolves with its result, or rejects with an
 * AppError: a `DesktopOnlyError` outside the desktop app, else the core's
 * failure converted (and reworded for the few commands that have a
 * rewording).
 *
 * The result is not checked against `T`: callers that depend on its shape
 * must validate it.
 */
export async function invokeCommand<T>(
  command: string,
  args?: Record<string, unknown> | null,
  operation?: string,
): Promise<T> {
  const bridge = getBridge();
  if (bridge === null) throw new DesktopOnlyError(command, operation ?? OPERATION_LABELS[command]);
  try {
    return (await bridge.invoke(command, args ?? {})) as T;
  } catch (failure) {
    throw reword(command, fromCoreError(failure));
  }
}

/** Calls a command of the table with its operation label. */
function call<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  return invokeCommand<T>(command, args ?? null, OPERATION_LABELS[command]);
}

/**
 * Typed wrappers of the commands the shell uses, with the argument names
 * exactly as the core expects them. Screens add their own as they arrive.
 */
export const commands = {
  getWorkspaceInfo: () => call<WorkspaceInfo>("get_workspace_info"),
  openWorkspaceFolder: () => call<null>("open_workspace_folder"),
  installDependencies: (projectId: string) => call<unknown>("install_dependencies", { projectId }),
  buildProject: (projectId: string) => call<unknown>("build_project", { projectId }),
  apiKeyStatus: () => call<ApiKeyStatus>("api_key_status"),
  apiKeySet: (key: string) => call<ApiKeyStatus>("api_key_set", { key }),
  apiKeyClear: () => call<ApiKeyStatus>("api_key_clear"),
  vercelStatus: () => call<VercelStatus>("vercel_status"),
  vercelDeploy: (projectId: string, projectName: string, scope: string | null) =>
    call<unknown>("vercel_deploy", { projectId, projectName, scope }),
};

/**
 * Subscribes to a core event and returns the function that unsubscribes.
 * Outside the desktop app no event ever arrives, so the subscription is a
 * no-op rather than an error. The returned function may be called more than
 * once (say, by an explicit stop and again by an effect clean-up); only the
 * first call reaches the bridge, whose own unsubscribe need not tolerate
 * repeats.
 */
export function listenEvent(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = getBridge();
  if (bridge === null) return () => {};
  const unlisten = bridge.listen(event, handler);
  let subscribed = true;
  return () => {
    if (!subscribed) return;
    subscribed = false;
    unlisten();
  };
}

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
