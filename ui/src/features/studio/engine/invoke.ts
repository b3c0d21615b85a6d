import { invokeCommand, isDesktop } from "../../../core/client";
import { fromCoreError, toAppError } from "../../../core/errors";

/**
 * Runs one command of the core and resolves with its JSON result. The studio
 * modules take this as a parameter instead of importing the command client
 * themselves, so that tests drive them with a fake core.
 *
 * A failure may arrive as an `AppError` (the command client converts the
 * core's errors) or as the core's raw `{kind, message}` object (a fake that
 * imitates the bridge); callers convert either with `fromCoreError` and
 * `toAppError`.
 */
export type InvokeCommand = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** The desktop application's command client. */
export const desktopInvoke: InvokeCommand = (command, args) => invokeCommand<unknown>(command, args);

/** True when the desktop command client can reach the core. */
export function desktopAvailable(): boolean {
  return isDesktop();
}

/**
 * Runs a command and converts any failure into an AppError of the kind the
 * core gave, whichever form the runner delivered it in.
 */
export async function runCommand(invoke: InvokeCommand, command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await invoke(command, args);
  } catch (failure) {
    throw toAppError(fromCoreError(failure));
  }
}
