/**
 * The object the core injects, at document start, into the app's own
 * top-level page (and nowhere else). It is frozen by the core.
 */
export interface CorvaneBridge {
  /**
   * Runs a command of the core. Resolves with the command's JSON result;
   * rejects with the core's error object `{kind, message}` or with a plain
   * string (unknown command, missing permission, undecodable arguments).
   */
  invoke(cmd: string, args: object): Promise<unknown>;
  /** Subscribes to a core event; the returned function unsubscribes. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * Sends a picture's bytes to the core as they are, without Base64 and
   * without the JSON bridge, and imports them as `import_project_asset`
   * does. A File the user picked in this window's file chooser is read by
   * the core from disk instead, so its bytes never pass through the page.
   * Resolves with the same result; rejects like `invoke`.
   */
  importFile?(projectId: string, path: string, body: Blob): Promise<unknown>;
  /**
   * A file dropped onto the window from the desktop, for which WebKitGTK
   * gives the page no File, named by its `file:` address. Resolves with
   * `{name, size, lastModified, base64}` for a file the shell saw dropped
   * (or chosen) in this launch and unchanged since, else with
   * `{refused: "notFile" | "notDropped" | "changed" | "tooLarge", name}`.
   * A File made of the answer is imported from disk by `importFile`.
   */
  readDropped?(uri: string): Promise<unknown>;
  /**
   * The `file:` addresses of the latest drop onto the window, once: the
   * page's drop event lists none (WebKitGTK leaves its text/uri-list
   * empty), but the shell saw them.
   */
  lastDrop?(): Promise<string[]>;
  /** Opens a web, mail or telephone address in the system's handler. */
  openExternal(url: string): Promise<void>;
  /**
   * The service addresses the core resolved at start (environment, then the
   * development .env, then the defaults). The relay attaches the service key
   * only for these, so the interface sends its requests to them.
   */
  services?: Readonly<{ geminiApiUrl?: string; googleMapsScraperUrl?: string; keyUrl?: string }>;
}

declare global {
  interface Window {
    __CORVANE__?: CorvaneBridge;
  }
}

// The core injects the bridge before any page script runs, so the first
// lookup already sees everything there will ever be; remembering it keeps a
// later page script from swapping in a bridge of its own.
let lookedUp = false;
let bridge: CorvaneBridge | null = null;

function findBridge(): CorvaneBridge | null {
  if (typeof window === "undefined") return null;
  const candidate: unknown = window.__CORVANE__;
  if (
    typeof candidate === "object" &&
    candidate !== null &&
    typeof (candidate as { invoke?: unknown }).invoke === "function"
  ) {
    return candidate as CorvaneBridge;
  }
  return null;
}

/** The core's bridge, or null when the UI runs in a plain browser. */
export function getBridge(): CorvaneBridge | null {
  if (!lookedUp) {
    bridge = findBridge();
    lookedUp = true;
  }
  return bridge;
}

/** True when the page runs inside the desktop app and can call the core. */
export function isDesktop(): boolean {
  return getBridge() !== null;
}
