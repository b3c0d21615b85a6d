// The follow procedure of the Vercel connect panel: start an install or a
// sign-in, then poll the status until the core says it has settled.

import type { VercelStatus } from "../../core/types";

export const FOLLOW_POLL_MS = 1500;
export const FOLLOW_LIMIT_MS = 10 * 60 * 1000;

export interface FollowDeps {
  /** Starts the install or sign-in; its failure ends the procedure. */
  start(): Promise<unknown>;
  /** One status request; a failed poll is skipped. */
  status(): Promise<VercelStatus>;
  /** Stores a received status for every screen. */
  publish(status: VercelStatus): void;
  /** False once the panel is no longer shown: the procedure then stops without touching anything. */
  alive(): boolean;
  wait(ms: number): Promise<void>;
  now(): number;
}

/**
 * How a follow ended: with nothing to say, with a message of the core or the
 * tool, or with one of the panel's own problems (its text is looked up in the
 * current language).
 */
export type FollowOutcome = { error: string | null } | { problem: "unreachable" | "tookTooLong" } | "abandoned";

export async function followVercel(deps: FollowDeps): Promise<FollowOutcome> {
  try {
    await deps.start();
  } catch (failure) {
    if (!deps.alive()) return "abandoned";
    const message = failure instanceof Error ? failure.message.trim() : "";
    return message === "" ? { problem: "unreachable" } : { error: message };
  }
  const startedAt = deps.now();
  while (deps.now() - startedAt < FOLLOW_LIMIT_MS) {
    await deps.wait(FOLLOW_POLL_MS);
    if (!deps.alive()) return "abandoned";
    let status: VercelStatus;
    try {
      status = await deps.status();
    } catch {
      continue;
    }
    if (!deps.alive()) return "abandoned";
    deps.publish(status);
    if (status.pending === undefined) return { error: status.errorMessage ?? null };
  }
  return deps.alive() ? { problem: "tookTooLong" } : "abandoned";
}
