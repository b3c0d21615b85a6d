// The shapes the studio store holds and the core results it reads.

import type { AnyBusinessRecord } from "../engine/records";
import type { AppError } from "../../../core/errors";
import type { DeploymentInfo, ProjectMetadata as CoreProjectMetadata, VersionSummary } from "../../../core/types";
import type { FileTreeEntry } from "../engine/projectFiles";
import type { BuildProblem } from "./buildProblem";
import type { FactWarning } from "./factCheck";
import type { Run, RunKind } from "./runModel";

/** The pipeline stage. Screens show it with the text key `generate.stage.{stage}`. */
export type Stage = "idle" | "generating" | "writing" | "installing" | "building" | "fixing" | "starting" | "ready" | "stopped" | "failed";

export const STAGES: readonly Stage[] = ["idle", "generating", "writing", "installing", "building", "fixing", "starting", "ready", "stopped", "failed"];

const BUSY_STAGES: ReadonlySet<Stage> = new Set(["generating", "writing", "installing", "building", "fixing", "starting"]);

/** True for the stages of work in progress. The one-run guard reads the store's `run`, not this. */
export function isBusyStage(stage: Stage): boolean {
  return BUSY_STAGES.has(stage);
}

/** The six steps, in display order; each is shown with its stage's text. */
export type StepId = "generating" | "writing" | "installing" | "building" | "fixing" | "starting";
export const STEP_IDS: readonly StepId[] = ["generating", "writing", "installing", "building", "fixing", "starting"];

export type StepStatus = "pending" | "running" | "success" | "error" | "skipped";

export interface Step {
  id: StepId;
  status: StepStatus;
  /** A short fixed-English detail ("12 files", "attempt 2/6", "pnpm · 3s"). */
  detail?: string;
}

export type { DeploymentInfo };

/** The core's project metadata, with the business record typed as the store writes it. */
export type ProjectMetadata = Omit<CoreProjectMetadata, "business"> & { business?: AnyBusinessRecord };

/** A message of the studio chat. `pending`, `elapsedMs` and `error` are the interface's own and are not stored. */
export interface ChatMessage {
  id: string;
  role: "user" | "assistant" | "system";
  content: string;
  /** ISO 8601. */
  createdAt: string;
  pending?: boolean;
  files?: string[];
  elapsedMs?: number;
  error?: string;
}

/** `install_dependencies`. */
export interface InstallResult {
  packageManager: string;
  durationMs: number;
  log: string;
}

/** `build_project`. A failed build is a result, not an error. */
export interface BuildResult {
  success: boolean;
  durationMs: number;
  stdout: string;
  stderr: string;
  errorSummary?: string;
}

/** `start_dev_server`. */
export interface PreviewStart {
  port?: number;
  url: string;
  pid?: number;
  packageManager?: string;
}

/** `get_dev_server_state`, when a server is registered. */
export interface DevServerState {
  running: boolean;
  port?: number;
  url?: string;
  pid?: number;
  packageManager?: string;
  logs?: string[];
}

/** The store's data. Every field is replaced, never changed in place, so screens can compare by reference. */
export interface StudioData {
  projectId: string | null;
  project: ProjectMetadata | null;
  stage: Stage;
  steps: Step[];
  /** The last 500 log lines. */
  logs: string[];
  error: AppError | null;
  tree: FileTreeEntry[];
  /** Path to the text last written or read. */
  fileCache: Record<string, string>;
  /** Files changed in the editor and not saved yet. */
  dirtyPaths: string[];
  openPath: string | null;
  previewRunning: boolean;
  previewBooting: boolean;
  previewUrl: string | null;
  /** Incremented to make the preview reload. */
  previewEpoch: number;
  /** The preview's width in pixels; null for the full width. */
  deviceWidth: number | null;
  chat: ChatMessage[];
  chatBusy: boolean;
  chatRepairing: boolean;
  buildProblem: BuildProblem | null;
  /** Whether Undo has a change to take back: read from the project's history. */
  canUndo: boolean;
  /** The open project's versions, newest first, as far as they have been read. */
  versions: VersionSummary[];
  /** More versions are there than have been read. */
  historyMore: boolean;
  /** The history could not be read; the rest of the studio works without it. */
  historyError: AppError | null;
  rebuilding: boolean;
  stopping: boolean;
  deploying: boolean;
  deployment: DeploymentInfo | null;
  /** Facts on the page that the business record does not hold, from the last generation or change. */
  factWarnings: FactWarning[];
  /** The run in progress, or the last one that ended; the stage, steps and busy flags above derive from it. */
  run: Run | null;
  /** Unsaved editor texts of the open project, by path; they outlive the editor and a project switch. */
  drafts: Record<string, string>;
  /** An action waits for the user to save or discard unsaved editor texts first. */
  draftChoice: DraftChoice | null;
  /** The builder's pictures being imported: how many are in, of how many; null when none are. */
  pictureProgress: { done: number; total: number } | null;
  /** The size of each imported picture as chosen and as the core stored it, by the chosen file. */
  storedPictures: ReadonlyMap<object, { originalBytes: number; storedBytes: number }>;
}

/** The question an action asks before it would replace files that have unsaved editor text. */
export interface DraftChoice {
  action: RunKind;
  paths: string[];
}

export interface GenerateOptions {
  business: AnyBusinessRecord;
  style?: string | null;
  instructions?: string | null;
  typescript?: boolean;
  kind?: string | null;
  /**
   * False keeps the project the user has open on screen instead of showing
   * the new generation (a queued run made in the background); true by default.
   */
  follow?: boolean;
}
