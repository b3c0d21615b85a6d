// Following a Vercel install or sign-in that the core runs in the
// background: start it, then poll the status until nothing is pending, for
// at most ten minutes. The core itself gives up after fifteen; the panel
// stops sooner so the user is never left watching a spinner that the core
// has already abandoned. No React here: the panel passes in how to call the
// core, where statuses go, and whether it is still on screen.

import type { VercelStatus } from "../../core/types";

export const POLL_INTERVAL_MS = 1500;
export const FOLLOW_LIMIT_MS = 10 * 60 * 1000;

/** What the panel shows when following ends: a message of the core as it came, or one of the panel's own texts. */
export type FollowError = { text: string } | { key: "settings.vercel.tooLong" | "settings.vercel.unreachable" };

export const TOO_LONG: FollowError = { key: "settings.vercel.tooLong" };
export const UNREACHABLE: FollowError = { key: "settings.vercel.unreachable" };

export interface FollowDeps {
  /** Starts the operation (`vercel_install` or `vercel_login`). */
  start(): Promise<unknown>;
  status(): Promise<VercelStatus>;
  /** Stores a status where every screen sees it. */
  publish(status: VercelStatus): void;
  /** False once the panel is no longer shown; the procedure then stops without touching anything. */
  active(): boolean;
  sleep(ms: number): Promise<void>;
  now(): number;
}

/**
 * Runs the follow procedure and resolves with the error to show, or null
 * for none, or undefined when the panel went away before the end.
 * `onBusy` is told when following begins and ends; neither is reported
 * after the panel has gone.
 */
export async function followVercel(deps: FollowDeps, onBusy: (busy: boolean) => void): Promise<FollowError | null | undefined> {
  onBusy(true);
  try {
    await deps.start();
  } catch (failure) {
    if (!deps.active()) return undefined;
    onBusy(false);
    const message = failure instanceof Error || (typeof failure === "object" && failure !== null && "message" in failure)
      ? String((failure as { message: unknown }).message).trim()
      : "";
    return message === "" ? UNREACHABLE : { text: message };
  }
  const startedAt = deps.now();
  while (deps.now() - startedAt < FOLLOW_LIMIT_MS) {
    await deps.sleep(POLL_INTERVAL_MS);
    if (!deps.active()) return undefined;
    let status: VercelStatus;
    try {
      status = await deps.status();
    } catch {
      // A failed poll is skipped; the next one may well succeed.
      continue;
    }
    if (!deps.active()) return undefined;
    deps.publish(status);
    if (status.pending === undefined) {
      onBusy(false);
      return status.errorMessage === undefined ? null : { text: status.errorMessage };
    }
  }
  if (!deps.active()) return undefined;
  onBusy(false);
  return TOO_LONG;
}
