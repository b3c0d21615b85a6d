// The generation queue's transitions: plain data in, plain data out, with no
// store, no bridge and no React, so that every rule is checked by a table of
// cases. The runner applies them and hands each result to the core to keep.
//
// An item is waiting, running, ready, failed or skipped. At most one item
// runs; the queue runs while it is not paused and has a waiting item.

import type { BusinessRecord } from "../studio/engine/records";
import type { GenerationQueue, QueueItem, QueueOptions, QueuePause } from "../../core/queueTypes";

export type { GenerationQueue, QueueItem, QueueOptions, QueuePause };

/** The six styles in the order "a different style for each" hands them out. */
export const QUEUE_STYLES = ["modern", "elegant", "vibrant", "minimal", "rustic", "luxury"] as const;

export interface QueueEntry {
  business: BusinessRecord;
  listingId: string | null;
  /** The business already has a project and the user did not include it again. */
  skip: boolean;
}

export interface NewQueue {
  batchId: string;
  createdAt: string;
  options: QueueOptions;
  /** The one style of the batch, used when `options.styleMode` is "one". */
  style: string;
  entries: readonly QueueEntry[];
}

/** A new queue: one item per business, those already made marked skipped. */
export function createQueue({ batchId, createdAt, options, style, entries }: NewQueue): GenerationQueue {
  return {
    batchId,
    createdAt,
    paused: false,
    pauseReason: null,
    options,
    items: entries.map((entry, index) => ({
      id: `${batchId}-${index + 1}`,
      state: entry.skip ? "skipped" : "waiting",
      business: entry.business,
      listingId: entry.listingId,
      style: options.styleMode === "each" ? QUEUE_STYLES[index % QUEUE_STYLES.length]! : style,
      projectId: null,
      cause: entry.skip ? "exists" : null,
      startedAt: null,
      finishedAt: null,
      liveUrl: null,
    })),
  };
}

function withItem(queue: GenerationQueue, id: string, change: (item: QueueItem) => QueueItem): GenerationQueue {
  return { ...queue, items: queue.items.map((item) => (item.id === id ? change(item) : item)) };
}

/** The item that runs next: the first waiting one, or none while paused. */
export function nextItem(queue: GenerationQueue): QueueItem | null {
  if (queue.paused || queue.items.some((item) => item.state === "running")) return null;
  return queue.items.find((item) => item.state === "waiting") ?? null;
}

/** Marks a waiting item running; anything else is left as it is. */
export function startItem(queue: GenerationQueue, id: string, now: string): GenerationQueue {
  return withItem(queue, id, (item) => (item.state === "waiting" ? { ...item, state: "running", startedAt: now, finishedAt: null, cause: null } : item));
}

/** Notes the project a running item created, so that a retry can replace it instead of adding a second. */
export function itemProject(queue: GenerationQueue, id: string, projectId: string): GenerationQueue {
  return withItem(queue, id, (item) => (item.state === "running" ? { ...item, projectId } : item));
}

export type ItemOutcome =
  | { kind: "ready"; projectId: string }
  | { kind: "failed"; cause: string; projectId: string | null }
  /** The service refused the key: the item waits and the whole queue pauses until a key is added. */
  | { kind: "key-refused"; projectId: string | null }
  /** The run was stopped (a pause that stopped it, a manual run that took over): the item waits to run again. */
  | { kind: "stopped"; projectId: string | null };

/** Ends the running item `id` with `outcome`. */
export function endItem(queue: GenerationQueue, id: string, outcome: ItemOutcome, now: string): GenerationQueue {
  const item = queue.items.find((entry) => entry.id === id);
  if (item === undefined || item.state !== "running") return queue;
  switch (outcome.kind) {
    case "ready":
      return withItem(queue, id, (i) => ({ ...i, state: "ready", projectId: outcome.projectId, cause: null, finishedAt: now }));
    case "failed":
      return withItem(queue, id, (i) => ({ ...i, state: "failed", projectId: outcome.projectId ?? i.projectId, cause: outcome.cause, finishedAt: now }));
    case "key-refused":
      return pause(
        withItem(queue, id, (i) => ({ ...i, state: "waiting", projectId: outcome.projectId ?? i.projectId, startedAt: null, finishedAt: null })),
        "key",
      );
    case "stopped":
      return withItem(queue, id, (i) => ({ ...i, state: "waiting", projectId: outcome.projectId ?? i.projectId, startedAt: null, finishedAt: null }));
  }
}

/** Stops the queue before its next item; a running item is left to the caller. */
export function pause(queue: GenerationQueue, reason: QueuePause): GenerationQueue {
  // A key refusal says more than a pause asked for by hand, so it is kept.
  if (queue.paused && queue.pauseReason === "key" && reason !== "key") return queue;
  return { ...queue, paused: true, pauseReason: reason };
}

export function resume(queue: GenerationQueue): GenerationQueue {
  return queue.paused ? { ...queue, paused: false, pauseReason: null } : queue;
}

/** Puts every failed item back to waiting, keeping its project so that the retry replaces it. */
export function retryFailed(queue: GenerationQueue): GenerationQueue {
  if (!queue.items.some((item) => item.state === "failed")) return queue;
  return {
    ...queue,
    items: queue.items.map((item) => (item.state === "failed" ? { ...item, state: "waiting", cause: null, startedAt: null, finishedAt: null } : item)),
  };
}

/** Includes a skipped business again. */
export function includeItem(queue: GenerationQueue, id: string): GenerationQueue {
  return withItem(queue, id, (item) => (item.state === "skipped" ? { ...item, state: "waiting", cause: null } : item));
}

/** Removes a waiting (or skipped) item; a running, ready or failed item stays, since it has a project. */
export function removeItem(queue: GenerationQueue, id: string): GenerationQueue {
  const item = queue.items.find((entry) => entry.id === id);
  if (item === undefined || (item.state !== "waiting" && item.state !== "skipped")) return queue;
  return { ...queue, items: queue.items.filter((entry) => entry.id !== id) };
}

/**
 * The queue as a new start finds it: an item that was running when the window
 * closed or the process was killed waits to be run again from its start (its
 * project, if one was made, is replaced then), and a queue with work left
 * stands paused until the user resumes it.
 */
export function recover(queue: GenerationQueue): GenerationQueue {
  const items = queue.items.map((item) => (item.state === "running" ? { ...item, state: "waiting" as const, startedAt: null, finishedAt: null } : item));
  const recovered = { ...queue, items };
  if (!items.some((item) => item.state === "waiting")) return recovered;
  return recovered.paused ? recovered : { ...recovered, paused: true, pauseReason: "restart" };
}

/** Records the live address of a ready item, or why its deploy failed. */
export function itemDeployed(queue: GenerationQueue, id: string, result: { liveUrl: string } | { cause: string }): GenerationQueue {
  return withItem(queue, id, (item) =>
    item.state !== "ready" ? item : "liveUrl" in result ? { ...item, liveUrl: result.liveUrl, deployCause: null } : { ...item, deployCause: result.cause },
  );
}

export interface QueueProgress {
  /** Items that have ended: ready, failed or skipped. */
  done: number;
  total: number;
  ready: number;
  failed: number;
  skipped: number;
  running: QueueItem | null;
  /** Nothing is waiting or running any more. */
  ended: boolean;
}

export function progressOf(queue: GenerationQueue): QueueProgress {
  const count = (state: QueueItem["state"]) => queue.items.filter((item) => item.state === state).length;
  const ready = count("ready");
  const failed = count("failed");
  const skipped = count("skipped");
  const running = queue.items.find((item) => item.state === "running") ?? null;
  return {
    done: ready + failed + skipped,
    total: queue.items.length,
    ready,
    failed,
    skipped,
    running,
    ended: running === null && count("waiting") === 0,
  };
}

/** The projects of this batch, for the projects screen's filter. */
export function batchProjects(queue: GenerationQueue): string[] {
  return queue.items.flatMap((item) => (item.projectId !== null && item.state === "ready" ? [item.projectId] : []));
}
