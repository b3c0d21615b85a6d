import { describe, expect, it } from "vitest";
import type { VercelStatus } from "../../core/types";
import { FOLLOW_LIMIT_MS, followVercel, type FollowDeps } from "./vercelFollow";

const status = (extra: Partial<VercelStatus> = {}): VercelStatus => ({ installed: true, version: "50.0.0", account: null, ...extra });

/** A follow over scripted polls on a fake clock; each wait advances the clock. */
function run(script: Array<VercelStatus | Error>, options: { start?: () => Promise<unknown>; aliveFor?: number } = {}) {
  let clock = 0;
  let polls = 0;
  const published: VercelStatus[] = [];
  const deps: FollowDeps = {
    start: options.start ?? (() => Promise.resolve(null)),
    status: async () => {
      const next = script[Math.min(polls, script.length - 1)]!;
      polls += 1;
      if (next instanceof Error) throw next;
      return next;
    },
    publish: (value) => published.push(value),
    alive: () => options.aliveFor === undefined || polls < options.aliveFor,
    wait: async (ms) => {
      clock += ms;
    },
    now: () => clock,
  };
  return followVercel(deps).then((outcome) => ({ outcome, published, polls: () => polls, clock }));
}

describe("following a Vercel sign-in", () => {
  it("polls until the status has no pending action, skipping failed polls", async () => {
    const { outcome, published } = await run([status({ pending: "login", loginUrl: "https://vercel.com/device" }), new Error("busy"), status({ account: "ada" })]);
    expect(outcome).toEqual({ error: null });
    expect(published.map((value) => value.account)).toEqual([null, "ada"]);
  });

  it("ends with the core's background failure", async () => {
    const { outcome } = await run([status({ errorMessage: "The sign-in was refused." })]);
    expect(outcome).toEqual({ error: "The sign-in was refused." });
  });

  it.each([
    { name: "with its message", failure: new Error("vercel login failed"), outcome: { error: "vercel login failed" } },
    { name: "without one", failure: new Error("  "), outcome: { problem: "unreachable" } },
  ])("reports a failed start $name and never polls", async ({ failure, outcome }) => {
    const result = await run([status()], { start: () => Promise.reject(failure) });
    expect(result.outcome).toEqual(outcome);
    expect(result.polls()).toBe(0);
  });

  it("gives up after ten minutes", async () => {
    const { outcome, polls } = await run([status({ pending: "login" })]);
    expect(outcome).toEqual({ problem: "tookTooLong" });
    expect(polls()).toBe(Math.ceil(FOLLOW_LIMIT_MS / 1500));
  });

  it("stops silently once the panel is gone", async () => {
    const { outcome, published } = await run([status({ pending: "login" })], { aliveFor: 2 });
    expect(outcome).toBe("abandoned");
    expect(published).toHaveLength(1);
  });
});
