// The queue runner: the store that holds the generation queue, keeps every
// change of it in the core, and runs its items one at a time through the
// studio store's own `generate`, so that a queued site is made by the very
// pipeline and run model of a single generation (the one-run guard
// included). It imports no React; the queue panel reads it with zustand.
// The studio store, and the generation pipeline with it, is loaded only when
// the queue first needs it: the start screen shows the queue's panel, and
// parsing the pipeline there would only delay its first render.

import { createStore, type StoreApi } from "zustand/vanilla";
import { desktopClient } from "../../core/client";
import { toAppError, type AppError } from "../../core/errors";
import { isActive } from "../studio/store/runModel";
import type { StudioStore } from "../studio/store";
import {
  createQueue,
  endItem,
  includeItem,
  itemDeployed,
  itemProject,
  nextItem,
  pause,
  progressOf,
  recover,
  removeItem,
  resume,
  retryFailed,
  startItem,
  type GenerationQueue,
  type ItemOutcome,
  type NewQueue,
  type QueueItem,
} from "./queueModel";

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** Deploys a ready project through the normal deploy path and answers its live address or why it failed. */
export type DeployProject = (projectId: string, team: string | null) => Promise<{ liveUrl: string } | { cause: string }>;

export interface QueueDeps {
  invoke?: Invoke;
  studio?: StudioStore;
  now?: () => Date;
  deploy?: DeployProject;
}

/** What the user chose when a manual generation met a running queue. */
export type ManualChoice = "wait" | "pause" | "cancel";

export interface QueueState {
  queue: GenerationQueue | null;
  /** The stored queue has been read (or found missing or damaged). */
  loaded: boolean;
  /** Why the queue could not be read or kept. */
  error: AppError | null;
  /** A manual generation waits for the user's choice between waiting and pausing the queue. */
  asking: boolean;
  load(): Promise<void>;
  start(queue: NewQueue): Promise<void>;
  pause(): Promise<void>;
  resume(): Promise<void>;
  retryFailed(): Promise<void>;
  remove(itemId: string): Promise<void>;
  include(itemId: string): Promise<void>;
  /** Forgets an ended queue. */
  clear(): Promise<void>;
  clearError(): void;
  /**
   * Makes room for a manual generation: without a running item at once;
   * otherwise the user is asked (`asking`) and `answer` decides. Answers
   * whether the manual generation may go ahead.
   */
  makeRoomForManualRun(): Promise<boolean>;
  answer(choice: ManualChoice): void;
  /** The manual generation has ended: a queue that only waited for it goes on. */
  manualRunEnded(): Promise<void>;
}

export type QueueStore = StoreApi<QueueState>;

/** True when the failure is the AI service refusing the key. */
function keyRefused(error: AppError | null | undefined): boolean {
  return error !== null && error !== undefined && (error.kind === "auth" || error.status === 401 || error.status === 403);
}

export function createQueueStore(deps: QueueDeps = {}): QueueStore {
  const invoke: Invoke = deps.invoke ?? desktopClient.invoke;
  const given = deps.studio;
  const loadStudio = (): Promise<StudioStore> =>
    given !== undefined ? Promise.resolve(given) : import("../studio/store").then((module) => module.studioStore);
  const now = () => (deps.now ?? (() => new Date()))().toISOString();
  const deploy = deps.deploy;

  // The one loop that runs items; a second pump while it runs does nothing.
  let pumping = false;
  let answerChoice: ((choice: ManualChoice) => void) | null = null;
  let saving: Promise<unknown> = Promise.resolve();

  return createStore<QueueState>()((set, get) => {
    /** Applies a change and keeps it in the core before anything else happens. */
    async function commit(next: GenerationQueue | null): Promise<boolean> {
      set({ queue: next });
      // The core runs commands side by side, so two writes sent at once could
      // land in either order; each waits for the one before it, and the file
      // always ends as the newest queue.
      const write = saving.then(() => invoke("replace_generation_queue", { queue: next }));
      saving = write.catch(() => undefined);
      try {
        await write;
        return true;
      } catch (failure) {
        // A queue the core could not keep must not run on: after a crash it
        // would come back older than what was done.
        const error = toAppError(failure);
        set({ error, queue: next === null ? null : pause(next, "user") });
        return false;
      }
    }

    function change(update: (queue: GenerationQueue) => GenerationQueue): Promise<boolean> {
      const queue = get().queue;
      return queue === null ? Promise.resolve(true) : commit(update(queue));
    }

    /** Resolves once no studio run is in progress. */
    async function studioIdle(): Promise<void> {
      const studio = await loadStudio();
      if (!isActive(studio.getState().run)) return;
      return new Promise((resolve) => {
        const stop = studio.subscribe((state) => {
          if (isActive(state.run)) return;
          stop();
          resolve();
        });
      });
    }

    async function causeOf(projectId: string | null, error: AppError | null): Promise<string> {
      if (error !== null) return error.message;
      if (projectId !== null) {
        try {
          const project = (await invoke("get_project", { projectId })) as { errorMessage?: string | null } | null;
          if (typeof project?.errorMessage === "string" && project.errorMessage !== "") return project.errorMessage;
        } catch {
          // The cause below is all that can be said then.
        }
      }
      return "The site could not be generated.";
    }

    async function runItem(item: QueueItem): Promise<void> {
      const studio = await loadStudio();
      const queue = get().queue!;
      if (!(await commit(startItem(queue, item.id, now())))) return;
      // An item that ran before (cut off by a crash, failed, stopped) made a
      // project then; it is replaced, so that a retry never leaves two.
      if (item.projectId !== null) {
        try {
          await invoke("delete_project", { projectId: item.projectId });
        } catch {
          // Already gone, or kept by the system: the new run makes its own.
        }
      }
      let runId: number | null = null;
      const follow = studio.subscribe((state) => {
        const run = state.run;
        if (run === null || run.kind !== "generation") return;
        if (runId === null && isActive(run)) runId = run.id;
        if (run.id !== runId || run.projectId === null) return;
        const current = get().queue?.items.find((entry) => entry.id === item.id);
        if (current !== undefined && current.projectId !== run.projectId) void change((q) => itemProject(q, item.id, run.projectId!));
      });
      let outcome: ItemOutcome;
      try {
        const made = await studio.getState().generate({
          business: item.business,
          style: item.style,
          instructions: get().queue?.options.instructions ?? null,
          // The user may be working on another project meanwhile; the queue
          // screen shows the item's progress.
          follow: false,
        });
        const state = studio.getState();
        const run = state.run;
        const projectId = made?.id ?? run?.projectId ?? null;
        if (made === null && (run === null || run.id !== runId)) outcome = { kind: "stopped", projectId: null };
        else if (run !== null && run.end === "done" && run.stage === "ready" && projectId !== null) outcome = { kind: "ready", projectId };
        else if (run?.end === "stopped") outcome = { kind: "stopped", projectId };
        else if (keyRefused(state.runFailure())) outcome = { kind: "key-refused", projectId };
        else outcome = { kind: "failed", projectId, cause: await causeOf(projectId, state.runFailure()) };
      } catch (failure) {
        const error = toAppError(failure);
        outcome = keyRefused(error) ? { kind: "key-refused", projectId: null } : { kind: "failed", projectId: null, cause: error.message };
      } finally {
        follow();
      }
      if (!(await change((q) => endItem(q, item.id, outcome, now())))) return;
      const queue2 = get().queue;
      if (outcome.kind === "ready" && deploy !== undefined && queue2?.options.deploy === true) {
        const result = await deploy(outcome.projectId, queue2.options.team);
        await change((q) => itemDeployed(q, item.id, result));
      }
    }

    async function pump(): Promise<void> {
      if (pumping) return;
      pumping = true;
      try {
        for (;;) {
          const queue = get().queue;
          if (queue === null) return;
          const item = nextItem(queue);
          if (item === null) return;
          // A manual run goes first; the queue takes the next item after it.
          await studioIdle();
          if (get().queue === null || nextItem(get().queue!)?.id !== item.id) continue;
          await runItem(item);
        }
      } finally {
        pumping = false;
      }
    }

    return {
      queue: null,
      loaded: false,
      error: null,
      asking: false,

      async load() {
        try {
          const stored = (await invoke("get_generation_queue", {})) as GenerationQueue | null;
          // The queue found at start was cut off by the end of the last
          // session if an item was running: it waits, paused, to be resumed.
          if (stored !== null && !pumping) {
            const recovered = recover(stored);
            set({ loaded: true });
            if (JSON.stringify(recovered) !== JSON.stringify(stored)) await commit(recovered);
            else set({ queue: stored });
          } else set({ loaded: true, queue: stored ?? get().queue });
        } catch (failure) {
          set({ loaded: true, error: toAppError(failure) });
        }
      },

      async start(batch) {
        const current = get().queue;
        if (current !== null && !progressOf(current).ended) return;
        if (await commit(createQueue(batch))) void pump();
      },

      async pause() {
        const queue = get().queue;
        if (queue === null) return;
        await commit(pause(queue, "user"));
      },

      async resume() {
        const queue = get().queue;
        if (queue === null) return;
        if (await commit(resume(queue))) void pump();
      },

      async retryFailed() {
        if (await change(retryFailed)) void pump();
      },

      async remove(itemId) {
        await change((queue) => removeItem(queue, itemId));
      },

      async include(itemId) {
        if (await change((queue) => includeItem(queue, itemId))) void pump();
      },

      async clear() {
        const queue = get().queue;
        if (queue === null || !progressOf(queue).ended) return;
        await commit(null);
      },

      clearError() {
        set({ error: null });
      },

      async makeRoomForManualRun() {
        const queue = get().queue;
        if (queue === null || progressOf(queue).running === null) {
          // Nothing runs now; the queue must not take the next item first.
          if (queue !== null && nextItem(queue) !== null) await commit(pause(queue, "manual"));
          return true;
        }
        const choice = await new Promise<ManualChoice>((resolve) => {
          answerChoice = resolve;
          set({ asking: true });
        });
        answerChoice = null;
        set({ asking: false });
        if (choice === "cancel") return false;
        await change((q) => pause(q, choice === "wait" ? "manual" : "user"));
        // Pausing stops the running item (it will run again from its start);
        // waiting lets it finish.
        if (choice === "pause") await (await loadStudio()).getState().stopBuild();
        await studioIdle();
        // The runner records the item's end once the run has ended.
        while (pumping && get().queue !== null && progressOf(get().queue!).running !== null) await new Promise((r) => setTimeout(r, 20));
        return true;
      },

      answer(choice) {
        answerChoice?.(choice);
      },

      async manualRunEnded() {
        const queue = get().queue;
        if (queue === null || !queue.paused || queue.pauseReason !== "manual") return;
        if (await commit(resume(queue))) void pump();
      },
    };
  });
}

export const queueStore: QueueStore = createQueueStore({ deploy: (projectId, team) => import("./queueDeploy").then((m) => m.deployQueued(projectId, team)) });
