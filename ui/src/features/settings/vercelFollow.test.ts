// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { VercelStatus } from "../../core/types";
import { FOLLOW_LIMIT_MS, POLL_INTERVAL_MS, TOO_LONG, UNREACHABLE, followVercel, type FollowDeps } from "./vercelFollow";

const signingIn: VercelStatus = { installed: true, version: "33.0.1", account: null, pending: "login", loginUrl: "https://vercel.com/oauth/device?user_code=AB" };
const signedIn: VercelStatus = { installed: true, version: "33.0.1", account: "fake-user" };

/** A clock that moves only when the procedure sleeps, and a scripted core. */
function harness(statuses: (VercelStatus | Error)[], { start = async () => ({ started: true }), activeUntilPoll = Infinity } = {}) {
  let clock = 0;
  let polls = 0;
  const published: VercelStatus[] = [];
  const busy: boolean[] = [];
  const deps: FollowDeps = {
    start,
    async status() {
      const next = statuses[Math.min(polls, statuses.length - 1)] as VercelStatus | Error;
      polls += 1;
      if (next instanceof Error) throw next;
      return next;
    },
    publish: (status) => published.push(status),
    active: () => polls < activeUntilPoll,
    sleep: async (ms) => {
      clock += ms;
    },
    now: () => clock,
  };
  return { deps, published, busy, onBusy: (value: boolean) => busy.push(value), polls: () => polls, clock: () => clock };
}

describe("following a Vercel sign-in", () => {
  it("polls until nothing is pending, publishing each status, and skips a failed poll", async () => {
    const h = harness([signingIn, new Error("socket"), signingIn, signedIn]);
    expect(await followVercel(h.deps, h.onBusy)).toBeNull();
    expect(h.published).toEqual([signingIn, signingIn, signedIn]);
    expect(h.busy).toEqual([true, false]);
    expect(h.clock()).toBe(4 * POLL_INTERVAL_MS);
  });

  it("shows the core's background failure when the operation ends with one", async () => {
    const failed = { ...signedIn, account: null, errorMessage: "The Vercel sign-in was not completed. Try again." };
    const h = harness([signingIn, failed]);
    expect(await followVercel(h.deps, h.onBusy)).toEqual({ text: "The Vercel sign-in was not completed. Try again." });
  });

  it("gives up after ten minutes with its own message", async () => {
    const h = harness([signingIn]);
    expect(await followVercel(h.deps, h.onBusy)).toEqual(TOO_LONG);
    expect(h.polls()).toBe(Math.ceil(FOLLOW_LIMIT_MS / POLL_INTERVAL_MS));
    expect(h.busy).toEqual([true, false]);
  });

  it("stops silently, touching nothing, once the panel is gone", async () => {
    const h = harness([signingIn], { activeUntilPoll: 2 });
    expect(await followVercel(h.deps, h.onBusy)).toBeUndefined();
    expect(h.published).toEqual([signingIn]);
    expect(h.busy).toEqual([true]);
    expect(h.polls()).toBe(2);
  });

  it.each([
    { name: "the failure's message", failure: { kind: "process", message: "The Vercel CLI is not installed." }, shown: { text: "The Vercel CLI is not installed." } },
    { name: "the fallback for a failure without one", failure: { kind: "unknown", message: "  " }, shown: UNREACHABLE },
    { name: "the fallback for a bare value", failure: "nope", shown: UNREACHABLE },
  ])("shows $name when the command fails, and never polls", async ({ failure, shown }) => {
    const h = harness([signedIn], { start: () => Promise.reject(failure) });
    expect(await followVercel(h.deps, h.onBusy)).toEqual(shown);
    expect(h.polls()).toBe(0);
    expect(h.busy).toEqual([true, false]);
  });
});
