// The studio's run model: what is running, on which project, at which stage
// and step, and how it ended. Everything a screen shows about work in
// progress (the stage, the step list, Stop, the busy states) and the
// one-run guard are derived from the one `Run` the store holds, so they
// cannot disagree with each other.
//
// Plain data and pure transitions, with no store and no React: the store
// applies them, and tests check them directly.

import { STEP_IDS, type Stage, type Step, type StepId, type StepStatus } from "./types";

/** What a run does. The first three show the step list; the others report in the chat or the deploy panel. */
export type RunKind = "generation" | "builder" | "chat" | "fix" | "rebuild" | "undo" | "deploy";

export type RunEnd = "done" | "failed" | "stopped";

export interface Run {
  /** Grows with every run, so work of an older run can recognise that it is no longer current. */
  readonly id: number;
  readonly kind: RunKind;
  /** The project the run works on; null only while a generation is still creating it. */
  readonly projectId: string | null;
  readonly stage: Stage;
  readonly steps: readonly Step[];
  /** A stop was asked for and is being carried out. */
  readonly stopping: boolean;
  /** Null while the run is in progress. */
  readonly end: RunEnd | null;
}

const STEPPED: ReadonlySet<RunKind> = new Set(["generation", "builder", "rebuild"]);

/** A fresh step list: all six pending. */
export function freshSteps(): Step[] {
  return STEP_IDS.map((id) => ({ id, status: "pending" as StepStatus }));
}

/** True for the kinds whose progress is the step list. */
export function showsSteps(kind: RunKind): boolean {
  return STEPPED.has(kind);
}

/** True while the run is in progress. */
export function isActive(run: Run | null | undefined): run is Run {
  return run !== null && run !== undefined && run.end === null;
}

/** Only one run at a time: a new one may start once the last has ended. */
export function canStart(current: Run | null | undefined): boolean {
  return !isActive(current);
}

/** A new run. A run with steps starts with its first step running. */
export function beginRun(id: number, kind: RunKind, projectId: string | null, stage: Stage): Run {
  const steps = freshSteps();
  if (showsSteps(kind)) steps[0] = { id: "generating", status: "running" };
  return { id, kind, projectId, stage, steps, stopping: false, end: null };
}

// Every transition below leaves an ended run as it is: late work of a run
// that was stopped or failed must not bring it back to life.

export function atStage(run: Run, stage: Stage): Run {
  return run.end !== null || run.stage === stage ? run : { ...run, stage };
}

export function withStep(run: Run, id: StepId, status: StepStatus, detail?: string): Run {
  if (run.end !== null) return run;
  return {
    ...run,
    steps: run.steps.map((step) => (step.id === id ? (detail === undefined ? { id, status } : { id, status, detail }) : step)),
  };
}

export function onProject(run: Run, projectId: string): Run {
  return run.end !== null ? run : { ...run, projectId };
}

export function askStop(run: Run): Run {
  return run.end !== null || run.stopping ? run : { ...run, stopping: true };
}

/**
 * Ends a run. A step still running is the one that did not finish: it
 * becomes an error (marked "stopped" for a stop); finished steps keep their
 * outcome. The stage follows the end: `stopped`, `failed`, or for a run
 * that did its work, `stage` when given (a repair that ran but left the
 * site not building ends "failed"), else `ready`.
 */
export function finish(run: Run, end: RunEnd, stage?: Stage): Run {
  if (run.end !== null) return run;
  const steps = run.steps.map((step) =>
    step.status !== "running" ? step : end === "stopped" ? { id: step.id, status: "error" as const, detail: "stopped" } : { id: step.id, status: "error" as const },
  );
  // A deploy changes nothing about whether the site builds, so it leaves the
  // stage as it found it, whatever its outcome.
  const finalStage: Stage =
    end === "stopped" ? "stopped" : run.kind === "deploy" ? run.stage : end === "failed" ? "failed" : (stage ?? "ready");
  return { ...run, steps, stage: finalStage, stopping: false, end };
}

/** The stage a project shows when no run of it is known: what its stored status says. */
export function restingStage(status: string | undefined): Stage {
  if (status === "ready") return "ready";
  if (status === "failed") return "failed";
  return "idle";
}

/** What the studio shows of the runs for the project it has open. */
export interface RunView {
  stage: Stage;
  steps: Step[];
  stopping: boolean;
  /** Any run is in progress, on this project or another: nothing else may start. */
  chatBusy: boolean;
  /** A rebuild is in progress (anywhere: the chat shows it as busy). */
  rebuilding: boolean;
  /** A deploy of this project is in progress. */
  deploying: boolean;
}

/**
 * The view of `run` from the project `projectId` whose stored status is
 * `status`. A run (in progress, or the last one, ended) on this project
 * gives its stage and steps; otherwise the project rests at its stored
 * status. The busy flags hold while any run is in progress, since one run
 * at a time means the chat and the other actions must wait for it wherever
 * it runs.
 */
export function viewOf(run: Run | null, projectId: string | null, status: string | undefined): RunView {
  const active = isActive(run);
  const own = run !== null && run.projectId === projectId;
  return {
    stage: own ? run.stage : restingStage(status),
    steps: own ? [...run.steps] : freshSteps(),
    stopping: own && run.stopping,
    chatBusy: active,
    rebuilding: active && run.kind === "rebuild",
    deploying: active && own && run.kind === "deploy",
  };
}
