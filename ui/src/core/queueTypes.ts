// The generation queue as the core keeps it (in the data folder): the batch's
// shared choices and one item per business. The core checks the members it
// names here and keeps the rest as they are.

import type { BusinessRecord } from "../features/studio/engine/records";

export type QueueItemState = "waiting" | "running" | "ready" | "failed" | "skipped";

export interface QueueItem {
  id: string;
  state: QueueItemState;
  business: BusinessRecord;
  /** The listing this item came from, to tell businesses that already have a project. */
  listingId: string | null;
  style: string | null;
  projectId: string | null;
  /** Why the item failed or was skipped, as shown to the user. */
  cause: string | null;
  startedAt: string | null;
  finishedAt: string | null;
  /** The live address once the item was deployed. */
  liveUrl: string | null;
  /** Why the deploy of a ready item failed; the item itself stays ready. */
  deployCause?: string | null;
}

export interface QueueOptions {
  instructions: string | null;
  /** "each" gives every business the next of the six styles in turn. */
  styleMode: "one" | "each";
  deploy: boolean;
  team: string | null;
}

export type QueuePause = "user" | "key" | "manual" | "restart";

export interface GenerationQueue {
  batchId: string;
  createdAt: string;
  paused: boolean;
  /** Why the queue stands still; null while it runs or once it has ended. */
  pauseReason: QueuePause | null;
  options: QueueOptions;
  items: QueueItem[];
}
