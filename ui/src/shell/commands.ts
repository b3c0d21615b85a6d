import { getBridge } from "./bridge";

export { isDesktop } from "./bridge";

/** The kinds of failure the core reports, as written on the wire. */
export const CORE_ERROR_KINDS = [
  "validation",
  "not-found",
  "filesystem",
  "process",
  "network",
  "api",
  "auth",
  "unknown",
] as const;

export type CoreErrorKind = (typeof CORE_ERROR_KINDS)[number];

function isCoreErrorKind(kind: string): kind is CoreErrorKind {
  return (CORE_ERROR_KINDS as readonly string[]).includes(kind);
}

/** A failure reported by one of the core's commands. */
export class CoreError extends Error {
  override readonly name = "CoreError";
  readonly kind: CoreErrorKind;

  constructor(kind: CoreErrorKind, message: string) {
    super(message);
    this.kind = kind;
  }
}

export const DESKTOP_ONLY_MESSAGE =
  "Corvane's core is not available in a plain browser. Start the desktop app with `./scripts/run.sh`.";

/**
 * Thrown for every command when the UI runs in a plain browser (during
 * development), so that screens can still render and show why nothing loads.
 */
export class DesktopOnlyError extends Error {
  override readonly name = "DesktopOnlyError";
  readonly command: string;

  constructor(command: string) {
    super(DESKTOP_ONLY_MESSAGE);
    this.command = command;
  }
}

/**
 * Turns what a failed command delivered into a `CoreError` when it is the
 * core's error object. Anything else (the bridge's plain-string failures, for
 * example) is returned unchanged so that the caller still sees the original.
 */
export function fromCoreError(failure: unknown): unknown {
  if (typeof failure !== "object" || failure === null) return failure;
  const { kind, message } = failure as { kind?: unknown; message?: unknown };
  if (typeof kind !== "string" || typeof message !== "string") return failure;
  return new CoreError(isCoreErrorKind(kind) ? kind : "unknown", message);
}

/**
 * Runs a command of the core and resolves with its result. Rejects with a
 * `DesktopOnlyError` outside the desktop app, a `CoreError` for the core's own
 * failures, or the bridge's rejection value as it came.
 *
 * The result is not checked against `T`: callers that depend on its shape
 * must validate it.
 */
export async function invokeCommand<T>(
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = getBridge();
  if (bridge === null) throw new DesktopOnlyError(cmd);
  try {
    return (await bridge.invoke(cmd, args)) as T;
  } catch (failure) {
    throw fromCoreError(failure);
  }
}

/**
 * Subscribes to a core event and returns the function that unsubscribes.
 * Outside the desktop app no event ever arrives, so the subscription is a
 * no-op rather than an error. The returned function may be called more than
 * once (say, by an explicit stop and again by an effect clean-up); only the
 * first call reaches the bridge, whose own unsubscribe need not tolerate
 * repeats.
 */
export function listenEvent(
  event: string,
  handler: (payload: unknown) => void,
): () => void {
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
