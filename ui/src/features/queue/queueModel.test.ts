import { describe, expect, it } from "vitest";
import {
  createQueue,
  endItem,
  includeItem,
  itemDeployed,
  nextItem,
  pause,
  progressOf,
  recover,
  removeItem,
  resume,
  retryFailed,
  startItem,
  type GenerationQueue,
  type QueueItem,
} from "./queueModel";

const NOW = "2026-12-15T05:00:00.000Z";

function queueOf(states: QueueItem["state"][], extra: Partial<GenerationQueue> = {}): GenerationQueue {
  const queue = createQueue({
    batchId: "b",
    createdAt: NOW,
    options: { instructions: null, styleMode: "one", deploy: false, team: null },
    style: "modern",
    entries: states.map((_, index) => ({ business: { name: `Shop ${index + 1}` }, listingId: `l${index + 1}`, skip: false })),
  });
  return { ...queue, ...extra, items: queue.items.map((item, index) => ({ ...item, state: states[index]!, projectId: states[index] === "waiting" ? null : `p${index + 1}` })) };
}

const states = (queue: GenerationQueue) => queue.items.map((item) => item.state).join(" ");

describe("a new queue", () => {
  it("skips businesses that already have a project and hands out styles as asked", () => {
    const entries = Array.from({ length: 8 }, (_, index) => ({ business: { name: `B${index}` }, listingId: `l${index}`, skip: index === 2 }));
    const options = { instructions: "Warm colours", deploy: true, team: "acme" } as const;
    const one = createQueue({ batchId: "b", createdAt: NOW, options: { ...options, styleMode: "one" }, style: "rustic", entries });
    const each = createQueue({ batchId: "b", createdAt: NOW, options: { ...options, styleMode: "each" }, style: "rustic", entries });
    expect(states(one)).toBe("waiting waiting skipped waiting waiting waiting waiting waiting");
    expect(one.items[2]!.cause).toBe("exists");
    expect(new Set(one.items.map((item) => item.style))).toEqual(new Set(["rustic"]));
    expect(each.items.map((item) => item.style)).toEqual(["modern", "elegant", "vibrant", "minimal", "rustic", "luxury", "modern", "elegant"]);
    expect(new Set(one.items.map((item) => item.id)).size).toBe(8);
  });
});

describe("the queue's transitions", () => {
  it.each([
    // name, before, transition, after, paused after
    ["start takes the first waiting item", "ready waiting waiting", (q: GenerationQueue) => startItem(q, q.items[1]!.id, NOW), "ready running waiting", false],
    ["start leaves a ready item alone", "ready waiting", (q: GenerationQueue) => startItem(q, q.items[0]!.id, NOW), "ready waiting", false],
    ["a ready end", "running waiting", (q: GenerationQueue) => endItem(q, q.items[0]!.id, { kind: "ready", projectId: "p" }, NOW), "ready waiting", false],
    ["a failure goes on", "running waiting", (q: GenerationQueue) => endItem(q, q.items[0]!.id, { kind: "failed", projectId: "p", cause: "boom" }, NOW), "failed waiting", false],
    ["a refused key pauses all", "running waiting waiting", (q: GenerationQueue) => endItem(q, q.items[0]!.id, { kind: "key-refused", projectId: "p" }, NOW), "waiting waiting waiting", true],
    ["a stopped item waits again", "running waiting", (q: GenerationQueue) => endItem(q, q.items[0]!.id, { kind: "stopped", projectId: "p" }, NOW), "waiting waiting", false],
    ["an end of an item that is not running changes nothing", "waiting", (q: GenerationQueue) => endItem(q, q.items[0]!.id, { kind: "ready", projectId: "p" }, NOW), "waiting", false],
    ["retry re-queues failed only", "failed ready failed skipped", retryFailed, "waiting ready waiting skipped", false],
    ["remove drops a waiting item", "ready waiting waiting", (q: GenerationQueue) => removeItem(q, q.items[1]!.id), "ready waiting", false],
    ["remove keeps a running item", "running waiting", (q: GenerationQueue) => removeItem(q, q.items[0]!.id), "running waiting", false],
    ["remove keeps a ready item", "ready", (q: GenerationQueue) => removeItem(q, q.items[0]!.id), "ready", false],
    ["include brings a skipped business back", "skipped ready", (q: GenerationQueue) => includeItem(q, q.items[0]!.id), "waiting ready", false],
    ["pause", "running waiting", (q: GenerationQueue) => pause(q, "user"), "running waiting", true],
    ["resume", "waiting", (q: GenerationQueue) => resume(pause(q, "key")), "waiting", false],
    ["a restart re-queues the running item and pauses", "ready ready running waiting waiting", recover, "ready ready waiting waiting waiting", true],
    ["a restart of an ended queue does not pause it", "ready failed skipped", recover, "ready failed skipped", false],
  ] as const)("%s", (_name, before, transition, after, paused) => {
    const queue = queueOf(before.split(" ") as QueueItem["state"][]);
    const next = transition(queue);
    expect(states(next)).toBe(after);
    expect(next.paused).toBe(paused);
  });

  it("keeps the project of a retried or interrupted item, so that the runner replaces it instead of making a second", () => {
    const cut = recover(queueOf(["ready", "running", "waiting"]));
    expect(cut.items[1]).toMatchObject({ state: "waiting", projectId: "p2", startedAt: null });
    expect(cut.pauseReason).toBe("restart");
    const failed = retryFailed(queueOf(["failed"]));
    expect(failed.items[0]).toMatchObject({ state: "waiting", projectId: "p1", cause: null });
  });

  it("keeps a key refusal as the reason of a pause over a later pause by hand", () => {
    const refused = endItem(queueOf(["running", "waiting"]), "b-1", { kind: "key-refused", projectId: null }, NOW);
    expect(pause(refused, "user").pauseReason).toBe("key");
    expect(pause(queueOf(["waiting"]), "user").pauseReason).toBe("user");
  });

  it("runs nothing while paused or while an item runs", () => {
    expect(nextItem(queueOf(["ready", "waiting"]))?.id).toBe("b-2");
    expect(nextItem(queueOf(["running", "waiting"]))).toBeNull();
    expect(nextItem(pause(queueOf(["waiting"]), "user"))).toBeNull();
    expect(nextItem(queueOf(["ready", "failed", "skipped"]))).toBeNull();
  });

  it("counts progress and records live addresses on ready items only", () => {
    let queue = queueOf(["ready", "failed", "skipped", "running", "waiting"]);
    expect(progressOf(queue)).toMatchObject({ done: 3, total: 5, ready: 1, failed: 1, skipped: 1, ended: false });
    queue = itemDeployed(queue, "b-1", { liveUrl: "https://shop.vercel.app" });
    queue = itemDeployed(queue, "b-2", { liveUrl: "https://nope.vercel.app" });
    expect(queue.items[0]!.liveUrl).toBe("https://shop.vercel.app");
    expect(queue.items[1]!.liveUrl).toBeNull();
    expect(progressOf(queueOf(["ready", "failed"])).ended).toBe(true);
  });
});
