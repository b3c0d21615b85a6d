// What a builder's sidebar needs to know about the one generation run of the
// interface, independent of how the studio store holds it.

import type { AppError } from "../../core/errors";

export const STAGES = ["idle", "generating", "writing", "installing", "building", "fixing", "starting", "ready", "stopped", "failed"] as const;
export type Stage = (typeof STAGES)[number];

const BUSY: ReadonlySet<Stage> = new Set(["generating", "writing", "installing", "building", "fixing", "starting"]);

/** True while a run is under way: the stages from generating to starting. */
export function isBusyStage(stage: Stage): boolean {
  return BUSY.has(stage);
}

export type StepStatus = "pending" | "running" | "success" | "error" | "skipped";
export interface RunStep {
  id: "generating" | "writing" | "installing" | "building" | "fixing" | "starting";
  status: StepStatus;
  detail?: string;
}

export interface RunView {
  stage: Stage;
  steps: readonly RunStep[];
  logs: readonly string[];
  error: AppError | null;
  projectId: string | null;
  stopping: boolean;
  /** The builder's pictures being imported, or null when none are. */
  pictureProgress?: { done: number; total: number } | null;
}

/** The output section shows this many of the last log lines. */
export const OUTPUT_LINES = 60;

/** Elapsed time as m:ss, or h:mm:ss past an hour. */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = String(total % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${seconds}` : `${minutes}:${seconds}`;
}
