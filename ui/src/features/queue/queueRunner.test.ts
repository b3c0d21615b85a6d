// The queue runner over the studio store's own generation (the fake core and
// the stand-in AI service): items run one at a time through the same run
// model, failures and key refusals end items as they should, and a queue
// found after a crash resumes without a second project for the item that
// was cut off.

import { afterEach, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "../../test/studioHarness";
import { isActive } from "../studio/store";
import { createQueueStore, type QueueStore } from "./queueRunner";
import { progressOf, type GenerationQueue, type NewQueue } from "./queueModel";

let harness: Harness | null = null;
afterEach(async () => {
  await harness?.dispose();
  harness = null;
});

function batch(names: string[], deploy = false): NewQueue {
  return {
    batchId: "batch",
    createdAt: "2026-12-15T05:00:00.000Z",
    options: { instructions: "Keep it short", styleMode: "each", deploy, team: null },
    style: "modern",
    entries: names.map((name, index) => ({ business: { name, id: `listing-${index}` }, listingId: `listing-${index}`, skip: false })),
  };
}

async function until(queue: QueueStore, done: (queue: GenerationQueue) => boolean): Promise<GenerationQueue> {
  // Every change of the store is looked at, not samples of it: a state that
  // lasts a moment (an item running on a fast stand-in) cannot slip between
  // two looks, however loaded the machine is.
  const current = queue.getState().queue;
  if (current !== null && done(current)) return current;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`the queue did not get there: ${JSON.stringify(queue.getState().queue?.items.map((item) => item.state))}`));
    }, 15_000);
    const stop = queue.subscribe((state) => {
      if (state.queue !== null && done(state.queue)) {
        clearTimeout(timer);
        stop();
        resolve(state.queue);
      }
    });
  });
}

/** Answers `command` from `override` where it gives an answer; otherwise the fake core answers as usual. */
function intercept(h: Harness, command: string, override: (args: unknown) => Promise<unknown> | undefined): void {
  const hook = async (args: unknown) => {
    const answer = override(args);
    if (answer !== undefined) return answer;
    delete h.core.hooks[command];
    try {
      return await h.core.invoke(command, args as Record<string, unknown>);
    } finally {
      h.core.hooks[command] = hook;
    }
  };
  h.core.hooks[command] = hook;
}

const states = (queue: GenerationQueue) => queue.items.map((item) => item.state);
const stored = async (h: Harness) => (await h.core.invoke("get_generation_queue", {})) as GenerationQueue;
const projectNames = async (h: Harness) => ((await h.core.invoke("list_projects", {})) as { businessName: string }[]).map((p) => p.businessName).sort();

describe("the queue runner", () => {
  it("runs every item through the studio's generation, one at a time, and goes on after a failure", async () => {
    harness = await startHarness();
    const h = harness;
    let overlapping = false;
    h.store.subscribe((state, previous) => {
      if (isActive(state.run) && isActive(previous.run) && state.run.id !== previous.run.id) overlapping = true;
    });
    // The second business cannot get a project: its item fails with the core's cause.
    let full = true;
    intercept(h, "create_project", (args) =>
      full && (args as { businessName: string }).businessName === "Broken Bikes"
        ? Promise.reject(Object.assign(new Error("x"), { kind: "filesystem", message: "The disk is full." }))
        : undefined,
    );
    const queue = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await queue.getState().start(batch(["Corner Cafe", "Broken Bikes", "Blue Salon"]));
    const ended = await until(queue, (q) => progressOf(q).ended);

    expect(states(ended)).toEqual(["ready", "failed", "ready"]);
    expect(ended.items[1]!.cause).toContain("The disk is full.");
    expect(ended.items.map((item) => item.style)).toEqual(["modern", "elegant", "vibrant"]);
    expect(overlapping).toBe(false);
    // Every change was kept in the core as it happened.
    expect(await stored(h)).toEqual(ended);
    expect(await projectNames(h)).toEqual(["Blue Salon", "Corner Cafe"]);

    // Retrying the failed item makes its site once the cause is gone.
    full = false;
    await queue.getState().retryFailed();
    const retried = await until(queue, (q) => progressOf(q).ended);
    expect(states(retried)).toEqual(["ready", "ready", "ready"]);
    expect(await projectNames(h)).toEqual(["Blue Salon", "Broken Bikes", "Corner Cafe"]);
  }, 60_000);

  it("pauses the whole queue when the service refuses the key, and goes on after a resume, while the user has another project open", async () => {
    harness = await startHarness();
    const h = harness;
    // The user works on a project of their own; the queue's runs leave it on screen.
    const own = (await h.store.getState().generate({ business: { name: "Own Project" }, style: "modern" }))!;
    await h.store.getState().loadProject(own.id);
    let refuse = true;
    intercept(h, "http_request", (args) =>
      refuse && String((args as { body?: string }).body ?? "").includes("Key Shop")
        ? Promise.resolve({ status: 401, ok: false, body: '{"error":"invalid key"}', headers: {} })
        : undefined,
    );
    const queue = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await queue.getState().start(batch(["Good Shop", "Key Shop", "Last Shop"]));
    const paused = await until(queue, (q) => q.paused);
    await until(queue, () => !isActive(h.store.getState().run));
    expect(states(queue.getState().queue!)).toEqual(["ready", "waiting", "waiting"]);
    expect(queue.getState().queue!.pauseReason).toBe("key");
    expect(paused.items[1]!.projectId).not.toBeNull();

    refuse = false;
    await queue.getState().resume();
    const ended = await until(queue, (q) => progressOf(q).ended);
    expect(states(ended)).toEqual(["ready", "ready", "ready"]);
    // The refused run's project was replaced, not kept beside the new one.
    expect(await projectNames(h)).toEqual(["Good Shop", "Key Shop", "Last Shop", "Own Project"]);
    expect(h.store.getState().projectId).toBe(own.id);
  }, 60_000);

  it("finds a queue cut off mid-item paused, and resumes it without a second project", async () => {
    // The AI answers after a pause, so item 2 is still running when the
    // stored queue is read back as the "crash" left it.
    harness = await startHarness({ delayMs: () => 150 });
    const h = harness;
    const first = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await first.getState().start(batch(["One", "Two", "Three"]));
    // The "crash": the stored queue as it stood while item 2 ran with its project made.
    const cut = await until(first, (q) => q.items[1]!.state === "running" && q.items[1]!.projectId !== null);
    const kept = structuredClone(await stored(h));
    expect(kept.items[1]!.state).toBe("running");
    await until(first, (q) => progressOf(q).ended);
    void cut;
    // A new session on a core that holds the cut-off queue and item 2's half-made project.
    await h.core.invoke("replace_generation_queue", { queue: kept });
    for (const project of (await h.core.invoke("list_projects", {})) as { id: string; businessName: string }[]) {
      if (project.businessName === "Three") await h.core.invoke("delete_project", { projectId: project.id });
    }
    const second = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await second.getState().load();
    const found = second.getState().queue!;
    expect(states(found)).toEqual(["ready", "waiting", "waiting"]);
    expect(found.pauseReason).toBe("restart");
    expect((await stored(h)).pauseReason).toBe("restart");

    await second.getState().resume();
    const ended = await until(second, (q) => progressOf(q).ended);
    expect(states(ended)).toEqual(["ready", "ready", "ready"]);
    expect(await projectNames(h)).toEqual(["One", "Three", "Two"]);
  }, 60_000);

  it.each([
    // The user's choice; the items that end ready; whether the queue waited for the running item.
    ["wait", ["ready", "ready"], true],
    ["pause", ["ready", "ready"], false],
  ] as const)("lets a manual generation in while an item runs: %s", async (choice, finalStates, waited) => {
    harness = await startHarness({ delayMs: () => 150 });
    const h = harness;
    const queue = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await queue.getState().start(batch(["First", "Second"]));
    await until(queue, (q) => q.items[0]!.state === "running");

    const room = queue.getState().makeRoomForManualRun();
    await until(queue, () => queue.getState().asking);
    queue.getState().answer(choice);
    expect(await room).toBe(true);
    const atManual = queue.getState().queue!;
    // Waiting let the first item finish; pausing stopped it, to run again from its start.
    expect(atManual.items[0]!.state).toBe(waited ? "ready" : "waiting");
    expect(atManual.pauseReason).toBe(waited ? "manual" : "user");
    expect(isActive(h.store.getState().run)).toBe(false);

    const manual = await h.store.getState().generate({ business: { name: "Manual" }, style: "modern" });
    expect(manual).not.toBeNull();
    await queue.getState().manualRunEnded();
    // A queue that only waited goes on by itself; a paused one waits for Resume.
    if (!waited) {
      expect(queue.getState().queue!.paused).toBe(true);
      await queue.getState().resume();
    }
    const ended = await until(queue, (q) => progressOf(q).ended);
    expect(states(ended)).toEqual(finalStates);
    expect(await projectNames(h)).toEqual(["First", "Manual", "Second"]);
  }, 60_000);

  it.each([
    // The rate limit's Retry-After header, and the waits the item's requests then make.
    ["with Retry-After", { "retry-after": "3" }, (waits: number[]) => expect(waits).toEqual([3000, 3000])],
    // Without one, the client's own growing back-off: 1.2 s, then 2.4 s, each with up to half taken off at random.
    ["without Retry-After", {}, (waits: number[]) => {
      expect(waits).toHaveLength(2);
      expect(waits.every((ms) => ms >= 600 && ms <= 2400)).toBe(true);
    }],
  ] as const)("backs a rate-limited item off as a single run does, then finishes it and goes on: %s", async (_name, headers, checkWaits) => {
    let limited = 0;
    const waits: number[] = [];
    harness = await startHarness({
      // The service refuses the second business's first two requests with a rate limit, then clears.
      rawGenerate: (prompt) =>
        prompt.includes("Busy Bakery") && limited < 2 ? (limited++, { status: 429, body: { error: { message: "Too many requests" } }, headers }) : undefined,
      wait: async (ms) => {
        waits.push(ms);
      },
    });
    const queue = createQueueStore({ invoke: harness.core.invoke, studio: harness.store });
    const seen = new Set<string>();
    queue.subscribe(({ queue: current }) => current?.items.forEach((item) => seen.add(`${item.business.name}:${item.state}`)));
    await queue.getState().start(batch(["Corner Cafe", "Busy Bakery", "Blue Salon"]));
    const ended = await until(queue, (q) => progressOf(q).ended);

    expect(limited).toBe(2);
    checkWaits(waits);
    expect(states(ended)).toEqual(["ready", "ready", "ready"]);
    expect(ended.paused).toBe(false);
    // A limit that cleared marked nothing failed, not even for a moment, and left no cause behind.
    expect([...seen].filter((entry) => entry.endsWith(":failed"))).toEqual([]);
    expect(ended.items.map((item) => item.cause ?? null)).toEqual([null, null, null]);
    expect(await stored(harness)).toEqual(ended);
  }, 60_000);

  it("answers no room when the user cancels, and leaves the queue running", async () => {
    harness = await startHarness({ delayMs: () => 100 });
    const queue = createQueueStore({ invoke: harness.core.invoke, studio: harness.store });
    await queue.getState().start(batch(["Only"]));
    await until(queue, (q) => q.items[0]!.state === "running");
    const room = queue.getState().makeRoomForManualRun();
    await until(queue, () => queue.getState().asking);
    queue.getState().answer("cancel");
    expect(await room).toBe(false);
    expect(queue.getState().queue!.paused).toBe(false);
    expect(states(await until(queue, (q) => progressOf(q).ended))).toEqual(["ready"]);
  }, 60_000);

  it("stores the newest queue even when the core would finish its writes in another order", async () => {
    harness = await startHarness();
    const h = harness;
    // The write that notes the running item's project is slow, as on a busy
    // worker pool: the writes after it must not land before it.
    let slowed = false;
    h.core.around = async (command: string, args: { queue?: GenerationQueue | null }, run: () => Promise<unknown>) => {
      const running = args.queue?.items.find((item) => item.state === "running");
      if (command === "replace_generation_queue" && !slowed && running !== undefined && running.projectId !== null) {
        slowed = true;
        await new Promise((resolve) => setTimeout(resolve, 2500));
      }
      return run();
    };
    const queue = createQueueStore({ invoke: h.core.invoke, studio: h.store });
    await queue.getState().start(batch(["One"]));
    const ended = await until(queue, (q) => progressOf(q).ended);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    expect(slowed).toBe(true);
    expect(await stored(h)).toEqual(ended);
  }, 60_000);
});
