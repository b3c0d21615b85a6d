// The part of the studio store that the generate screen reads and drives:
// the run's stage, steps, log, failure and project, and the actions that
// start, stop and clear a run. The screen takes the store as a parameter so
// that its tests can drive it with a scripted run.

import type { StoreApi } from "zustand/vanilla";
import type { AppError } from "../../core/errors";
import type { BusinessRecord } from "../studio/engine/records";
import { isActive, isBusyStage, type Run, type Stage, type Step, type StepId, type StepStatus } from "../studio/store";

export type { Stage, Step, StepId, StepStatus };

export interface RunGenerateOptions {
  business: BusinessRecord;
  style?: string | null;
  instructions?: string | null;
  typescript?: boolean;
}

export interface RunState {
  projectId: string | null;
  stage: Stage;
  steps: Step[];
  logs: string[];
  error: AppError | null;
  stopping: boolean;
  generate(options: RunGenerateOptions): Promise<{ id: string } | null>;
  stopBuild(): Promise<void>;
  clearRun(): void;
  /** The run in progress or the last one; a store without it is judged by its stage. */
  run?: Run | null;
  /** Brings the run in progress into view (the studio store's); optional for simpler stores. */
  showRun?(): Promise<void>;
}

/** What the screen needs of a store: reading and subscribing, as zustand's hook does. */
export type RunStore = Pick<StoreApi<RunState>, "getState" | "getInitialState" | "subscribe">;

/** True while a stage of work is shown. */
export const isBusy = isBusyStage;

/** True when the last run, on project `id`, ended with the site ready (a store without runs: its stage). */
export function endedReady(state: Pick<RunState, "run" | "stage">, id: string): boolean {
  if (state.run === undefined) return state.stage === "ready";
  return state.run !== null && state.run.projectId === id && state.run.end === "done" && state.run.stage === "ready";
}

/** True while any run is in progress, whichever project it works on: nothing else may start. */
export function runInProgress(state: Pick<RunState, "run" | "stage">): boolean {
  return state.run !== undefined ? isActive(state.run) : isBusyStage(state.stage);
}

/** True once the run has started any step. */
export function hasStarted(steps: readonly Step[]): boolean {
  return steps.some((step) => step.status !== "pending");
}
