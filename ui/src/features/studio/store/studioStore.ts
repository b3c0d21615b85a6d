// The studio store: the one piece of interface state that every studio
// screen observes, and the actions that turn a business record into a built
// site in the preview — generation, writing, installing, building with
// automatic repair, the preview server — and, once the site exists, the chat
// changes, repairs on request, undo and rebuilding from scratch.
//
// The store is a zustand store without React (screens read it through
// zustand's `useStore`). It reaches the core only through the injected
// command runner and the AI service only through the injected `askAi`, so
// tests drive it against a fake core or the real one.
//
// One run at a time: every action that works on a project (a generation,
// a chat change, a repair, an undo, a rebuild, a deploy) is a run of the run
// model (runModel.ts), started only when no other run is in progress and
// bound to the project it started on. What a screen shows of the open
// project (stage, steps, Stop, the busy flags) is derived from that run, and
// every result a run produces lands on its own project: on the screen when
// that project is open, otherwise only on disk and in its records. Log
// lines, chat texts and step details are fixed English; failures shown on
// screens carry text keys (see errors.ts).

import { createStore, type StoreApi } from "zustand/vanilla";
import type { AnyBusinessRecord, BusinessRecord, PortfolioKind, PortfolioRecord, PortfolioWork, ShopProduct, ShopRecord } from "../engine/records";
import { AppError, fromCoreError, isCancelled, rewordBuildFailure, toAppError } from "../../../core/errors";
import { askAi as defaultAskAi, type AskAi } from "../engine/aiClient";
import { buildProjectMap, collectProjectSources, requestEdit, type SourceFiles } from "../engine/editRequest";
import type { PlanFile } from "../engine/filePlan";
import { generateSite as defaultGenerateSite, type GenerateSiteInput, type GenerateSiteResult } from "../engine/generateSite";
import { createCommandClient, desktopClient, pictureFileSender, type InvokeCommand, type SendPictureFile } from "../../../core/client";
import type { CommandArgs, CommandName, CommandResult } from "../../../core/commandMap";
import type { FileTreeEntry, FileWriteSummary } from "../engine/projectFiles";
import { ensureProjectMemory, recordChangeInMemory, type MemoryDeps } from "../engine/projectMemory";
import { resolveSiteKind } from "../engine/prompts";
import { buildOutputForAi, isMissingFileProblem, problemForUser, summarizeBuild, type BuildProblem } from "./buildProblem";
import { KeyedError, stillNotBuildingError, stoppedError } from "./errors";
import { checkFacts, factLogLine, isCheckedFile } from "./factCheck";
import { withoutSiteFacts } from "../../sitecheck/region";
import { textRef } from "../../../i18n/text";
import { askStop, atStage, beginRun, canStart, finish, freshSteps as freshRunSteps, isActive, onProject, viewOf, withStep, type Run, type RunEnd, type RunKind } from "./runModel";
import { isKeptByRebuild, isToolchainFile, treeFiles, withoutUserPictures } from "./files";
import { importPictures, type PictureFile, type PictureToImport } from "./pictures";
import type { VersionKind, VersionSummary } from "../../../core/types";
import { MAX_UNDO_LEVELS, REBUILD_LABEL, generationMessage, restoreMessage, undoLevels } from "../../history/versions";
import {
  type BuildResult,
  type ChatMessage,
  type DevServerState,
  type GenerateOptions,
  type InstallResult,
  type PreviewStart,
  type ProjectMetadata,
  type DraftChoice,
  type Stage,
  type Step,
  type StepId,
  type StepStatus,
  type StudioData,
} from "./types";

// Fallback texts of the store's own failures, as references into the text
// table, so that they are shown in the interface's language.
const FALLBACK = {
  website: textRef("errors.store.websiteGenerateFailed"),
  shop: textRef("errors.store.shopBuildFailed"),
  portfolio: textRef("errors.store.portfolioBuildFailed"),
  repair: textRef("errors.store.buildRepairFailed"),
  preview: textRef("errors.store.previewStartFailed"),
  open: textRef("errors.store.projectOpenFailed"),
  fileOpen: textRef("errors.store.fileOpenFailed"),
  fileSave: textRef("errors.store.fileSaveFailed"),
  change: textRef("errors.store.changeFailed"),
  rebuild: textRef("errors.store.pageRebuildFailed"),
} as const;

// ---------------------------------------------------------------------------
// Limits and fixed texts

export const MAX_REPAIR_ATTEMPTS = 6;
export const MAX_LOG_LINES = 500;
/** How many projects keep their last output for when they are opened again. */
export const REMEMBERED_LOGS = 8;
export { MAX_UNDO_LEVELS, REBUILD_LABEL };
export const UNDO_LABEL_LIMIT = 60;
/** How many versions the studio reads for its History panel and for Undo. */
export const HISTORY_PAGE = 50;

export const PIPELINE_REPAIR_INSTRUCTION =
  "The project does not build. Fix the build error with the smallest possible change. Do not redesign the page.";
export const EDIT_REPAIR_INSTRUCTION = "The edit broke the build. Fix it with the smallest possible change.";
export const MISSING_FILE_INSTRUCTION =
  "A file this page imports does not exist, so the build stops before it starts. Write that file with the component the page expects. Do not delete the import, do not remove the section, and do not redesign the page.";

// ---------------------------------------------------------------------------
// Public types

/** The shop's details as the builder cleaned them, without pictures. */
export type ShopDetails = Omit<ShopRecord, "kind" | "logo" | "images" | "products"> & {
  products?: Array<Omit<ShopProduct, "image">>;
};

/** A portfolio's details as the builder cleaned them, without pictures. */
export type PortfolioDetails = Omit<PortfolioRecord, "kind" | "logo" | "images" | "works"> & {
  works?: Array<Omit<PortfolioWork, "image">>;
};

export interface StorefrontOptions {
  details: ShopDetails;
  logo?: PictureFile | null;
  pictures?: readonly PictureFile[];
  /** One entry per product, in the products' order; empty entries have no picture. */
  productPictures?: ReadonlyArray<PictureFile | null | undefined>;
  style?: string | null;
  instructions?: string | null;
  typescript?: boolean;
}

export interface PortfolioOptions {
  kind: PortfolioKind;
  details: PortfolioDetails;
  logo?: PictureFile | null;
  pictures?: readonly PictureFile[];
  workPictures?: ReadonlyArray<PictureFile | null | undefined>;
  style?: string | null;
  instructions?: string | null;
  typescript?: boolean;
}

/** The outcome of the repair loop. */
export interface RepairOutcome {
  build: BuildResult;
  problem: BuildProblem | null;
  attempts: number;
}

export interface RepairOptions {
  /** A text, or a function of the problem (the missing-file instruction replaces the general one). */
  instruction: string | ((problem: BuildProblem) => string);
  onAttempt?: (attempt: number, problem: BuildProblem) => void;
  onRepairFailure?: (failure: AppError) => void;
  /** Records each repair as a version of its own (a chat change's and a repair on request's, not a generation's). */
  recordRepairs?: boolean;
}

export interface StudioActions {
  // Runs (one at a time; an action asked for while another run is in
  // progress does nothing).
  generate(options: GenerateOptions): Promise<ProjectMetadata | null>;
  generateStorefront(options: StorefrontOptions): Promise<ProjectMetadata | null>;
  generatePortfolio(options: PortfolioOptions): Promise<ProjectMetadata | null>;
  stopBuild(): Promise<void>;
  /** Forgets the last run when it has ended; a run in progress stays. */
  clearRun(): void;
  /** Shows the run in progress (or the last run) in the store's view, without resetting it. */
  showRun(): Promise<void>;
  /** Why the last run failed, whichever project is on screen; null after a run that did not fail. */
  runFailure(): AppError | null;
  reset(): void;
  appendLog(text: string): void;
  // Preview.
  startPreview(): Promise<void>;
  stopPreview(): Promise<void>;
  refreshPreview(): void;
  setDeviceWidth(width: number | null): void;
  // Project and editor.
  loadProject(projectId: string): Promise<void>;
  openFile(path: string): Promise<void>;
  /** The editor reports its unsaved text (or null once it matches the saved text again). */
  setUnsavedText(path: string, text: string | null): void;
  saveOpenFile(text: string): Promise<void>;
  /** Answers `draftChoice`: save or discard the unsaved texts and go on with the action, or cancel it. */
  resolveDrafts(choice: "save" | "discard" | "cancel"): Promise<void>;
  // Chat.
  sendInstruction(instruction: string): Promise<void>;
  fixBuild(): Promise<void>;
  undoLastChange(): Promise<void>;
  /** Puts the files back as they were in a version of the history, as a change of its own. */
  restoreVersion(versionId: string): Promise<void>;
  /** Reads the open project's history again (the first page, or the next one after the versions shown). */
  loadHistory(more?: boolean): Promise<void>;
  clearChat(): Promise<void>;
  rebuildProject(): Promise<void>;
  // Deployment, run by the deploy panel.
  /** Starts a deploy run on the open project; null when there is none or another run is in progress. */
  beginDeploy(): { projectId: string; runId: number } | null;
  /** Ends the deploy run: its record, failure and log line land on its own project. */
  endDeploy(runId: number, projectId: string, outcome: { deployment: NonNullable<ProjectMetadata["deployment"]>; error?: AppError; log?: string }): void;
  // Pieces used by the chat actions and the benchmarks.
  writeProjectFiles(projectId: string, files: readonly PlanFile[], deletions?: readonly string[]): Promise<FileWriteSummary>;
  installAndBuild(projectId: string, pendingInstall?: Promise<InstallResult>): Promise<BuildResult>;
  repairBuild(projectId: string, business: AnyBusinessRecord, firstBuild: BuildResult, options: RepairOptions): Promise<RepairOutcome>;
  buildWithRepair(projectId: string, business: AnyBusinessRecord, pendingInstall?: Promise<InstallResult>): Promise<BuildResult>;
}

export type StudioState = StudioData & StudioActions;
export type StudioStore = StoreApi<StudioState>;

export interface StudioDeps {
  /** Runs core commands; the desktop command client by default. */
  invoke?: InvokeCommand;
  /**
   * Sends picture files to the core without Base64: the bridge's binary
   * road by default, none when `invoke` is given (a fake core takes Base64).
   */
  sendPictureFile?: SendPictureFile | null;
  /** The AI client; the interface's own by default. */
  askAi?: AskAi;
  /** The site generator; the engine's by default (benchmarks time it alone). */
  generateSite?: (input: GenerateSiteInput) => Promise<GenerateSiteResult>;
  /** Milliseconds since the epoch. */
  now?: () => number;
}

// ---------------------------------------------------------------------------
// Helpers without state

/** A fresh step list: all six pending. */
export const freshSteps: () => Step[] = freshRunSteps;

// Message ids grow from 1 for as long as the interface is loaded, across
// stores, so that two stores (say, in tests) never mint the same id.
let messageCounter = 0;

/** "msg-{milliseconds}-{n}". */
export function nextMessageId(now: number = Date.now()): string {
  messageCounter += 1;
  return `msg-${now}-${messageCounter}`;
}

/** The undo label as shown: at most 60 characters, then a line saying how many more there were. */
export function undoLabel(label: string): string {
  if (label.length <= UNDO_LABEL_LIMIT) return label;
  return `${label.slice(0, UNDO_LABEL_LIMIT)}\n… (${label.length - UNDO_LABEL_LIMIT} more characters)`;
}

/** The business record of an open project, or a minimal one holding its name. */
export function projectBusiness(project: ProjectMetadata): AnyBusinessRecord {
  if (typeof project.business === "object" && project.business !== null) return project.business;
  return { name: project.businessName } satisfies BusinessRecord;
}

function pipelineInstruction(general: string) {
  return (problem: BuildProblem) => (isMissingFileProblem(problem) ? MISSING_FILE_INSTRUCTION : general);
}

/**
 * The problem for the user inside a sentence that goes on after it: its own
 * closing full stop is dropped, so "…on line 3. Asking" does not read
 * "…on line 3.. Asking".
 */
const inSentence = (problem: BuildProblem) => problemForUser(problem).replace(/\.+$/, "");

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function emptyData(): StudioData {
  return {
    projectId: null,
    project: null,
    stage: "idle",
    steps: freshSteps(),
    logs: [],
    error: null,
    tree: [],
    fileCache: {},
    dirtyPaths: [],
    openPath: null,
    previewRunning: false,
    previewBooting: false,
    previewUrl: null,
    previewEpoch: 0,
    deviceWidth: null,
    chat: [],
    chatBusy: false,
    chatRepairing: false,
    buildProblem: null,
    canUndo: false,
    versions: [],
    historyMore: false,
    historyError: null,
    rebuilding: false,
    stopping: false,
    deploying: false,
    deployment: null,
    factWarnings: [],
    run: null,
    drafts: {},
    draftChoice: null,
    pictureProgress: null,
    storedPictures: new Map(),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asBuildResult(value: unknown): BuildResult {
  const record = isRecord(value) ? value : {};
  return {
    success: record.success === true,
    durationMs: typeof record.durationMs === "number" ? record.durationMs : 0,
    stdout: typeof record.stdout === "string" ? record.stdout : "",
    stderr: typeof record.stderr === "string" ? record.stderr : "",
    ...(typeof record.errorSummary === "string" ? { errorSummary: record.errorSummary } : {}),
  };
}

function asInstallResult(value: unknown): InstallResult {
  const record = isRecord(value) ? value : {};
  return {
    packageManager: typeof record.packageManager === "string" ? record.packageManager : "",
    durationMs: typeof record.durationMs === "number" ? record.durationMs : 0,
    log: typeof record.log === "string" ? record.log : "",
  };
}

// ---------------------------------------------------------------------------
// The store

export function createStudioStore(deps: StudioDeps = {}): StudioStore {
  // Whatever runs the commands, failures reach the store converted once, as
  // the screens' own client converts them.
  const client = deps.invoke ? createCommandClient({ invoke: deps.invoke }) : desktopClient;
  const invoke = client.invoke;
  // The client's `call` checks each command's arguments against the command
  // contract; its optional-arguments overload does not take a generic name,
  // hence this one typed view of it.
  const typedCall = client.call as <C extends CommandName>(command: C, args: CommandArgs<C>) => Promise<CommandResult<C>>;
  const askAi = deps.askAi ?? defaultAskAi;
  const generateSite = deps.generateSite ?? defaultGenerateSite;
  const now = deps.now ?? (() => Date.now());
  const isoNow = () => new Date(now()).toISOString();

  // State outside the published store. Only the store's actions touch it,
  // on the interface's one event loop.
  //
  // `run` is the run in progress or the last one (also published as the
  // store's `run`); its log lines are `runLog`, its failure `runError`, and
  // the chat messages it has added but not yet finished are `liveChat`, so
  // that opening its project again shows them all. A project opened while
  // no run of it is known has a log of its own, `viewLog`.
  let run: Run | null = null;
  let runCount = 0;
  let runLog: string[] = [];
  let runError: AppError | null = null;
  let liveChat: ChatMessage[] = [];
  let viewLog: string[] = [];
  // The last output of the projects looked at before, so that opening one
  // again shows what its last build said instead of an empty panel. Kept for
  // a few projects only: a long session opens many.
  const lastLogs = new Map<string, string[]>();
  const rememberLog = (projectId: string | null, lines: readonly string[]) => {
    if (projectId === null || lines.length === 0) return;
    lastLogs.delete(projectId);
    lastLogs.set(projectId, [...lines]);
    while (lastLogs.size > REMEMBERED_LOGS) lastLogs.delete(lastLogs.keys().next().value as string);
  };
  let controller = new AbortController();
  // Unsaved editor texts by project, for as long as the window is open, so
  // that looking at another project loses none. Undo levels are read from
  // each project's history, which outlives the window.
  const draftsByProject = new Map<string, Map<string, string>>();
  // The action that waits for the answer to `draftChoice`.
  let afterDrafts: (() => Promise<void>) | null = null;

  return createStore<StudioState>()((set, get) => {
    // -- commands ---------------------------------------------------------

    async function call<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandResult<C>> {
      try {
        return await typedCall(command, args);
      } catch (failure) {
        // The desktop command client delivers AppErrors, converted and
        // reworded already; another runner (the headless core, a test's
        // fake) delivers the core's raw error object, which is converted
        // here the same way.
        if (failure instanceof AppError) throw failure;
        const error = toAppError(fromCoreError(failure));
        if (command === "install_dependencies" || command === "build_project") {
          throw rewordBuildFailure(error, command === "install_dependencies" ? "install" : "build");
        }
        throw error;
      }
    }
    const quietly = async <C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandResult<C> | undefined> => {
      try {
        return await call(command, args);
      } catch {
        // The callers' failures that the store ignores by design.
        return undefined;
      }
    };

    // -- the view and the run ------------------------------------------------

    /** True when the store shows `projectId` (null: the view of a generation that has no project yet). */
    const viewing = (projectId: string | null) => get().projectId === projectId;

    /** Sets view fields of `projectId` only while that project is the one shown. */
    function setOn(projectId: string | null, partial: Partial<StudioData>): void {
      if (viewing(projectId)) set(partial);
    }

    /** Publishes `next` as the run and the view fields derived from it. */
    function publishRun(next: Run | null, extra: Partial<StudioData> = {}): void {
      run = next;
      const state = get();
      const projectId = extra.projectId !== undefined ? extra.projectId : state.projectId;
      const project = extra.project !== undefined ? extra.project : state.project;
      set({ ...extra, run, ...viewOf(run, projectId, project?.status) });
    }

    /** Applies a transition to the run in progress; without one it does nothing. */
    function updateRun(change: (current: Run) => Run): void {
      if (isActive(run)) publishRun(change(run));
    }

    /** Starts a run unless another is in progress; null when refused. */
    function startRunOf(kind: RunKind, projectId: string | null, stage: Stage, freshLog = false): Run | null {
      if (!canStart(run)) return null;
      runCount += 1;
      controller = new AbortController();
      // A change to the open project goes on with the log the user is
      // reading; a generation starts a log of its own.
      if (run !== null) rememberLog(run.projectId, runLog);
      runLog = freshLog || !viewing(projectId) ? [] : [...get().logs];
      runError = null;
      liveChat = [];
      const next = beginRun(runCount, kind, projectId, stage);
      publishRun(next, viewing(projectId) ? { logs: [...runLog] } : {});
      return next;
    }

    /** Ends the run in progress; `stage` is the stage of a run that did its work. */
    function finishRun(end: RunEnd, stage?: Stage): void {
      if (!isActive(run)) return;
      // Workers of a failed or stopped run that are still waiting for the
      // AI service stop at their next check instead of writing on.
      if (end !== "done") controller.abort();
      liveChat = [];
      publishRun(finish(run, end, stage));
    }

    const setStep = (id: StepId, status: StepStatus, detail?: string) => updateRun((current) => withStep(current, id, status, detail));
    const setStage = (stage: Stage) => updateRun((current) => atStage(current, stage));

    // -- the log -----------------------------------------------------------------

    function logLines(text: string): string[] {
      return String(text)
        .split(/\r?\n/)
        .map((line) => line.replace(/\s+$/, ""))
        .filter((line) => line !== "");
    }

    /**
     * Appends to the log of `projectId`: the run's when the run belongs to
     * it, else the open project's own; lines for a project that is neither
     * have nowhere to be shown and are dropped.
     */
    function logFor(projectId: string | null, text: string): void {
      const lines = logLines(text);
      if (lines.length === 0) return;
      if (run !== null && run.projectId === projectId) {
        runLog.push(...lines);
        if (runLog.length > MAX_LOG_LINES) runLog = runLog.slice(-MAX_LOG_LINES);
        setOn(projectId, { logs: [...runLog] });
      } else if (viewing(projectId)) {
        viewLog.push(...lines);
        if (viewLog.length > MAX_LOG_LINES) viewLog = viewLog.slice(-MAX_LOG_LINES);
        set({ logs: [...viewLog] });
      }
    }

    function appendLog(text: string): void {
      logFor(get().projectId, text);
    }

    const stopRequested = () => (isActive(run) && run.stopping) || controller.signal.aborted;
    function failIfStopped(): void {
      if (stopRequested()) throw stoppedError();
    }

    /** Ends the run as stopped, with the stopped failure on its project. */
    function markStopped(projectId: string | null): void {
      runError = stoppedError();
      setOn(projectId, { error: runError });
      finishRun("stopped");
    }

    /** Ends the run as failed with `error` on its project. */
    function markFailed(projectId: string | null, error: AppError): void {
      runError = error;
      setOn(projectId, { error });
      finishRun("failed");
    }

    /** The view of a new generation: nothing of the project shown before. */
    function showNewGeneration(): void {
      viewLog = [];
      const { deviceWidth, previewEpoch } = get();
      set({ ...emptyData(), run, deviceWidth, previewEpoch });
    }

    function logBuild(projectId: string, build: BuildResult): void {
      logFor(projectId, build.stdout);
      if (build.stderr.trim() !== "") logFor(projectId, build.stderr);
    }

    function storeProject(project: ProjectMetadata): void {
      if (!viewing(project.id)) return;
      set({ project, deployment: project.deployment ?? null });
      publishRun(run);
    }

    async function updateProject(projectId: string, patch: Record<string, unknown>): Promise<ProjectMetadata> {
      const updated = (await call("update_project", { projectId, patch })) as ProjectMetadata;
      if (isRecord(updated)) storeProject(updated);
      return updated;
    }

    async function refreshTree(projectId: string): Promise<FileTreeEntry[]> {
      try {
        const tree = (await call("list_project_files", { projectId })) as FileTreeEntry[];
        const list = Array.isArray(tree) ? tree : [];
        setOn(projectId, { tree: list });
        return list;
      } catch (failure) {
        logFor(projectId, `Could not refresh the file list: ${toAppError(failure).message}`);
        return viewing(projectId) ? get().tree : [];
      }
    }

    const readFile = async (projectId: string, path: string) => {
      const text = await call("read_project_file", { projectId, path });
      if (typeof text !== "string") throw new AppError({ message: textRef("errors.store.fileUnreadable", { path }), kind: "filesystem" });
      return text;
    };

    function cacheTexts(projectId: string, files: readonly PlanFile[], deleted: readonly string[] = []): void {
      if (!viewing(projectId)) return;
      const cache = { ...get().fileCache };
      for (const file of files) cache[file.path] = file.content;
      for (const path of deleted) delete cache[path];
      set({ fileCache: cache });
    }

    // -- unsaved editor texts and undo levels ------------------------------------

    function draftsOf(projectId: string): Map<string, string> {
      let drafts = draftsByProject.get(projectId);
      if (drafts === undefined) {
        drafts = new Map();
        draftsByProject.set(projectId, drafts);
      }
      return drafts;
    }

    function publishDrafts(projectId: string): void {
      const drafts = draftsOf(projectId);
      setOn(projectId, { drafts: Object.fromEntries(drafts), dirtyPaths: [...drafts.keys()] });
    }

    // -- the history ------------------------------------------------------------

    /** Reads the first page of the history of `projectId` into the view, when it is the one shown. */
    async function readHistory(projectId: string, after: string | null = null): Promise<void> {
      let page: VersionSummary[];
      try {
        const answer = await call("list_versions", { projectId, limit: HISTORY_PAGE, ...(after === null ? {} : { after }) });
        page = Array.isArray(answer) ? answer : [];
      } catch (failure) {
        // A damaged history is shown in the History panel; everything else
        // in the studio goes on without it, Undo included (it has nothing
        // to offer).
        const error = toAppError(failure);
        // Logged once, not again after every change while it stays damaged.
        if (!viewing(projectId) || get().historyError?.message !== error.message) logFor(projectId, error.message);
        setOn(projectId, { historyError: error, ...(after === null ? { versions: [], canUndo: false, historyMore: false } : {}) });
        return;
      }
      if (!viewing(projectId)) return;
      const versions = after === null ? page : [...get().versions, ...page];
      set({ versions, historyMore: page.length === HISTORY_PAGE, historyError: null, canUndo: undoLevels(versions).length > 0 });
    }

    async function loadHistory(more = false): Promise<void> {
      const { projectId, versions } = get();
      if (projectId === null) return;
      const last = versions[versions.length - 1];
      await readHistory(projectId, more && last !== undefined ? last.id : null);
    }

    /**
     * Records the project's files as a version, once a change has reached
     * them. A failure is logged and ends nothing: the change is on disk and
     * the next version will hold it.
     */
    async function recordVersion(projectId: string, message: string, kind: VersionKind): Promise<void> {
      try {
        await call("record_version", { projectId, message, kind });
      } catch (failure) {
        logFor(projectId, toAppError(failure).message);
      }
      await readHistory(projectId);
    }

    // -- writing files ------------------------------------------------------

    async function writeProjectFiles(projectId: string, files: readonly PlanFile[], deletions: readonly string[] = []): Promise<FileWriteSummary> {
      const result = (await call("write_project_files", {
        projectId,
        files: files.map(({ path, content }) => ({ path, content })),
        deletions: [...deletions],
      })) as Partial<FileWriteSummary> | null;
      const summary: FileWriteSummary = {
        written: Array.isArray(result?.written) ? result.written : [],
        deleted: Array.isArray(result?.deleted) ? result.deleted : [],
        skipped: Array.isArray(result?.skipped) ? result.skipped : [],
      };
      const removed = summary.deleted.length > 0 ? `, removed ${summary.deleted.length}` : "";
      logFor(projectId, `Wrote ${summary.written.length} file(s)${removed}.`);
      if (summary.skipped.length > 0) {
        logFor(projectId, `Kept the template's ${summary.skipped.join(", ")} — those are fixed by the project template.`);
      }
      const skipped = new Set(summary.skipped);
      cacheTexts(
        projectId,
        files.filter((file) => !skipped.has(file.path)),
        summary.deleted,
      );
      await refreshTree(projectId);
      return summary;
    }

    /** The per-batch writer of a generation: each batch is written as it arrives. */
    function batchWriter(projectId: string, blocked: string[], signal: AbortSignal) {
      return async (batch: PlanFile[]) => {
        // A reply that arrives after its run failed or was stopped is not written.
        if (signal.aborted) return;
        const guarded = withoutUserPictures(batch);
        blocked.push(...guarded.blocked);
        if (guarded.files.length === 0) return;
        const result = (await call("write_project_files", {
          projectId,
          files: guarded.files.map(({ path, content }) => ({ path, content })),
          deletions: [],
        })) as Partial<FileWriteSummary> | null;
        const written = Array.isArray(result?.written) && result.written.length > 0 ? result.written : guarded.files.map((file) => file.path);
        logFor(projectId, `Saved ${guarded.files.length} file(s) so far: ${written.join(", ")}.`);
        cacheTexts(projectId, guarded.files);
      };
    }

    function logGenerationNotes(projectId: string, result: GenerateSiteResult, blocked: readonly string[]): void {
      const unsafe = [...result.rejectedPaths, ...blocked];
      if (unsafe.length > 0) logFor(projectId, `Blocked ${unsafe.length} unsafe path(s): ${unsafe.join(", ")}`);
      for (const warning of result.warnings) logFor(projectId, warning);
    }

    // -- the fact check ------------------------------------------------------

    function checkSiteFacts(projectId: string, files: SourceFiles, business: AnyBusinessRecord): void {
      const checked: Record<string, string> = {};
      for (const [path, text] of Object.entries(files)) if (isCheckedFile(path)) checked[path] = text;
      const warnings = checkFacts(checked, business);
      for (const warning of warnings) logFor(projectId, factLogLine(warning));
      setOn(projectId, { factWarnings: warnings });
    }

    // -- install, build and repair ---------------------------------------------

    async function installAndBuild(projectId: string, pendingInstall?: Promise<InstallResult>): Promise<BuildResult> {
      failIfStopped();
      setStage("installing");
      setStep("installing", "running");
      setStep("writing", "success");
      let install: InstallResult;
      try {
        install = pendingInstall !== undefined ? await pendingInstall : asInstallResult(await call("install_dependencies", { projectId }));
      } catch (failure) {
        failIfStopped();
        const error = toAppError(failure);
        setStep("installing", "error", error.message);
        throw error;
      }
      failIfStopped();
      logFor(projectId, install.log);
      setStep("installing", "success", `${install.packageManager} · ${Math.round(install.durationMs / 1000)}s`);

      setStage("building");
      setStep("building", "running");
      failIfStopped();
      const build = asBuildResult(await call("build_project", { projectId }));
      failIfStopped();
      logBuild(projectId, build);
      if (build.success) setStep("building", "success", `${Math.round(build.durationMs / 1000)}s`);
      else setStep("building", "error");
      return build;
    }

    async function gatherSources(projectId: string): Promise<{ tree: FileTreeEntry[]; files: Record<string, string> }> {
      const tree = await refreshTree(projectId);
      const { fileCache, dirtyPaths } = viewing(projectId) ? get() : { fileCache: {}, dirtyPaths: [] };
      const files = await collectProjectSources(tree, (path) => readFile(projectId, path), fileCache, dirtyPaths);
      // Corvane writes the head's search-engine region from the record after
      // every write; the AI is not asked to edit it, so it never sees it.
      const page = files["index.html"];
      if (page !== undefined) files["index.html"] = withoutSiteFacts(page);
      return { tree, files };
    }

    function memoryDeps(projectId: string): MemoryDeps {
      return {
        writeFiles: (id, files) => writeProjectFiles(id, files),
        readFile,
        log: (text) => logFor(projectId, text),
        askAi,
        now: () => new Date(now()),
      };
    }

    async function repairBuild(
      projectId: string,
      business: AnyBusinessRecord,
      firstBuild: BuildResult,
      options: RepairOptions,
    ): Promise<RepairOutcome> {
      let build = firstBuild;
      let attempts = 0;
      let previous: string | null = null;
      while (!build.success && attempts < MAX_REPAIR_ATTEMPTS) {
        failIfStopped();
        const problem = summarizeBuild(build);
        attempts += 1;
        const repeat = previous !== null && problem.message === previous;
        previous = problem.message;
        setOn(projectId, { buildProblem: problem });
        setStage("fixing");
        setStep("fixing", "running", `attempt ${attempts}/${MAX_REPAIR_ATTEMPTS}`);
        logFor(projectId, `Build failed: ${inSentence(problem)}. Asking the AI to fix it (attempt ${attempts}/${MAX_REPAIR_ATTEMPTS}).`);
        options.onAttempt?.(attempts, problem);
        if (repeat) {
          logFor(projectId, "The build reported the same problem twice; stopping the automatic repair.");
          break;
        }
        try {
          const { files } = await gatherSources(projectId);
          const map = buildProjectMap(files, business);
          const memory = await ensureProjectMemory(projectId, files, map, business, memoryDeps(projectId));
          const instruction = typeof options.instruction === "string" ? options.instruction : options.instruction(problem);
          const style = viewing(projectId) ? (get().project?.style ?? null) : null;
          const edit = await requestEdit({
            business,
            instruction,
            files,
            inventory: map,
            memory,
            buildError: buildOutputForAi(build),
            attempt: attempts,
            style,
            signal: controller.signal,
            askAi,
          });
          const guarded = withoutUserPictures(edit.plan.files, edit.plan.deletions ?? []);
          const ignored = [...edit.rejectedPaths, ...guarded.blocked];
          if (ignored.length > 0) logFor(projectId, `Ignored ${ignored.length} unsafe path(s) from the repair.`);
          await writeProjectFiles(projectId, guarded.files, guarded.deletions);
          if (options.recordRepairs === true) await recordVersion(projectId, `Repaired the build (attempt ${attempts})`, "repair");
        } catch (failure) {
          failIfStopped();
          const error = toAppError(failure, FALLBACK.repair);
          logFor(projectId, `The repair could not be applied: ${error.message}`);
          options.onRepairFailure?.(error);
          return { build, problem, attempts };
        }
        await quietly("update_project", { projectId, patch: { fixAttempts: attempts } });
        setStage("building");
        setStep("fixing", "pending");
        build = asBuildResult(await call("build_project", { projectId }));
        failIfStopped();
        logBuild(projectId, build);
        if (build.success) {
          setStep("building", "success", `repaired on attempt ${attempts}`);
          setStep("fixing", "success", `resolved on attempt ${attempts}`);
          setOn(projectId, { buildProblem: null, error: null });
          return { build, problem: null, attempts };
        }
        setStep("building", "error");
      }
      if (build.success) return { build, problem: null, attempts };
      const problem = summarizeBuild(build);
      setOn(projectId, { buildProblem: problem });
      return { build, problem, attempts };
    }

    async function buildWithRepair(projectId: string, business: AnyBusinessRecord, pendingInstall?: Promise<InstallResult>): Promise<BuildResult> {
      const first = await installAndBuild(projectId, pendingInstall);
      const outcome = await repairBuild(projectId, business, first, { instruction: pipelineInstruction(PIPELINE_REPAIR_INSTRUCTION) });
      if (!outcome.build.success) {
        setStep("fixing", "error", `still failing after ${plural(outcome.attempts, "attempt")}`);
        throw stillNotBuildingError(outcome.attempts, MAX_REPAIR_ATTEMPTS);
      }
      return outcome.build;
    }

    // -- preview ------------------------------------------------------------------

    /**
     * (Re)starts the preview of `projectId`. Within a run it is the run's
     * `starting` step; it never changes the stage, which the run's end
     * decides (a repair that failed must not end "Ready").
     */
    async function startPreviewOf(projectId: string, inRun: boolean): Promise<void> {
      setOn(projectId, { previewBooting: true });
      if (inRun) setStep("starting", "running");
      await quietly("stop_dev_server", { projectId });
      let started: PreviewStart;
      try {
        started = (await call("start_dev_server", { projectId })) as PreviewStart;
      } catch (failure) {
        setOn(projectId, { previewBooting: false, previewRunning: false });
        if (inRun) setStep("starting", "error");
        throw toAppError(failure, FALLBACK.preview);
      }
      if (inRun) setStep("starting", "success", started.url);
      logFor(projectId, `Preview server listening on ${started.url} (pid ${started.pid ?? "?"}).`);
      if (!viewing(projectId)) return;
      set({ previewRunning: true, previewUrl: started.url, previewBooting: false, previewEpoch: get().previewEpoch + 1 });
    }

    async function startPreview(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      await startPreviewOf(projectId, false);
    }

    async function stopPreview(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      try {
        await call("stop_dev_server", { projectId });
        setOn(projectId, { previewRunning: false, previewUrl: null });
        logFor(projectId, "Preview server stopped.");
      } catch (failure) {
        logFor(projectId, `Could not stop the preview server: ${toAppError(failure).message}`);
      }
    }

    async function startPreviewLogged(projectId: string): Promise<void> {
      try {
        await startPreviewOf(projectId, true);
      } catch (failure) {
        logFor(projectId, `Preview did not start: ${toAppError(failure).message}`);
        setStep("starting", "error");
      }
    }

    // -- the generation core ---------------------------------------------------

    interface CoreInput {
      project: ProjectMetadata;
      business: AnyBusinessRecord;
      style: string | null;
      instructions: string | null;
      typescript: boolean;
      kind: string | null;
      pendingInstall: Promise<InstallResult>;
    }

    async function generationCore(input: CoreInput): Promise<ProjectMetadata> {
      const projectId = input.project.id;
      logFor(
        projectId,
        "Asking the AI to write the site. The site service can take a minute or two to answer the first part; every part is logged below as it arrives.",
      );
      const blocked: string[] = [];
      const result = await generateSite({
        business: input.business,
        style: input.style,
        userInstructions: input.instructions,
        typescript: input.typescript,
        kind: input.kind,
        signal: controller.signal,
        askAi,
        onProgress: (progress) => logFor(projectId, `Part ${progress.step}/${progress.totalSteps} of the site received: ${progress.file}.`),
        onFiles: batchWriter(projectId, blocked, controller.signal),
      });
      failIfStopped();
      const plan = withoutUserPictures(result.plan.files);
      logGenerationNotes(projectId, result, [...new Set([...blocked, ...plan.blocked])]);

      setStep("generating", "success", `${plan.files.length} files`);
      setStep("writing", "running");
      setStage("writing");
      await writeProjectFiles(projectId, plan.files);
      failIfStopped();

      await buildWithRepair(projectId, input.business, input.pendingInstall);
      failIfStopped();
      // The generation is one version, its repairs included.
      await recordVersion(projectId, generationMessage(input.project.businessName, input.style), "generation");
      const written: Record<string, string> = {};
      for (const file of plan.files) written[file.path] = file.content;
      checkSiteFacts(projectId, viewing(projectId) ? get().fileCache : written, input.business);

      setStage("ready");
      setStep("starting", "running");
      await updateProject(projectId, { status: "ready", errorMessage: null });
      await startPreviewLogged(projectId);
      failIfStopped();
      try {
        const fresh = (await call("get_project", { projectId })) as ProjectMetadata;
        storeProject(fresh);
        return fresh;
      } catch {
        return viewing(projectId) ? (get().project ?? input.project) : input.project;
      }
    }

    /** Starts the install at once; its failure is read when the build awaits it. */
    function startInstall(projectId: string): { pending: Promise<InstallResult>; settled: () => boolean } {
      let done = false;
      const pending = call("install_dependencies", { projectId })
        .then(asInstallResult)
        .finally(() => {
          done = true;
        });
      // Awaited later (or never, when the run fails first); a failure that
      // nobody reads must not surface as an unhandled rejection.
      pending.catch(() => undefined);
      return { pending, settled: () => done };
    }

    async function endGeneration(
      failure: unknown,
      fallback: AppError["text"]["message"],
      project: ProjectMetadata | null,
      install: { settled: () => boolean } | null,
    ): Promise<ProjectMetadata | null> {
      const projectId = project?.id ?? null;
      set({ pictureProgress: null });
      // A generation that gave up still leaves what it wrote as a version,
      // so the next change can be undone back to it.
      if (project !== null) await recordVersion(project.id, `${generationMessage(project.businessName, project.style)} (unfinished)`, "generation");
      if (stopRequested() || isCancelled(failure)) {
        markStopped(projectId);
        // An install that started after the stop was asked for was not
        // running when the core was told to stop it; stop it now.
        if (project !== null && install !== null && !install.settled()) await quietly("cancel_project_process", { projectId: project.id });
        return project;
      }
      const error = toAppError(failure, fallback);
      if (project !== null) {
        try {
          await updateProject(project.id, { status: "failed", errorMessage: error.message });
        } catch {
          // The metadata only mirrors the failure; the run fails all the same.
          storeProject({ ...project, status: "failed", errorMessage: error.message });
        }
      }
      // The step that was running when the failure came is the one marked
      // failed; the steps that had finished keep their outcome.
      markFailed(projectId, error);
      return viewing(projectId) ? (get().project ?? project) : project;
    }

    async function createProject(args: CommandArgs<"create_project">): Promise<ProjectMetadata> {
      const project = (await call("create_project", args)) as ProjectMetadata;
      // The view follows the generation only while it still shows it (the
      // user may have opened another project meanwhile).
      const following = isActive(run) && viewing(run.projectId);
      if (isActive(run)) {
        const next = onProject(run, project.id);
        publishRun(next, following ? { projectId: project.id, project, deployment: project.deployment ?? null } : {});
      }
      logFor(project.id, `Project created at ${project.id}, from the shared template.`);
      return project;
    }

    async function generate(options: GenerateOptions): Promise<ProjectMetadata | null> {
      // Refused before the view is touched: a generation in progress stays shown.
      if (!canStart(run)) return null;
      if (options.follow !== false || get().projectId === null) showNewGeneration();
      startRunOf("generation", null, "generating", true);
      let project: ProjectMetadata | null = null;
      let install: ReturnType<typeof startInstall> | null = null;
      try {
        project = await createProject({
          businessName: options.business.name,
          projectName: null,
          style: options.style ?? null,
          business: options.business,
        });
        await quietly("clear_conversation", { projectId: project.id });
        install = startInstall(project.id);
        const done = await generationCore({
          project,
          business: options.business,
          style: options.style ?? null,
          instructions: options.instructions ?? null,
          typescript: options.typescript ?? false,
          kind: options.kind ?? null,
          pendingInstall: install.pending,
        });
        finishRun("done", "ready");
        return done;
      } catch (failure) {
        return endGeneration(failure, FALLBACK.website, project, install);
      }
    }

    interface BuilderRun {
      name: string;
      emptyName: "errors.store.shopNameRequired" | "errors.store.portfolioNameRequired";
      fallback: AppError["text"]["message"];
      style: string | null;
      instructions: string | null;
      typescript: boolean;
      kind: string;
      pictures: PictureToImport[];
      record: (urls: Awaited<ReturnType<typeof importPictures>>) => AnyBusinessRecord;
    }

    async function runBuilder(builder: BuilderRun): Promise<ProjectMetadata | null> {
      if (!canStart(run)) return null;
      const name = builder.name.trim();
      showNewGeneration();
      startRunOf("builder", null, "generating", true);
      if (name === "") {
        markFailed(null, new KeyedError({ messageKey: builder.emptyName, kind: "validation" }));
        return null;
      }
      let project: ProjectMetadata | null = null;
      let install: ReturnType<typeof startInstall> | null = null;
      try {
        project = await createProject({ businessName: name, projectName: null, style: builder.style, business: null });
        install = startInstall(project.id);
        const projectId = project.id;
        const total = builder.pictures.length;
        if (total > 0) set({ pictureProgress: { done: 0, total } });
        const urls = await importPictures(invoke, projectId, builder.pictures, {
          sendFile: deps.sendPictureFile !== undefined ? deps.sendPictureFile : deps.invoke ? null : pictureFileSender(),
          onImported: ({ file, done, originalBytes, storedBytes }) => {
            const storedPictures = new Map(get().storedPictures);
            storedPictures.set(file, { originalBytes, storedBytes });
            set({ pictureProgress: { done, total }, storedPictures });
            logFor(projectId, `Picture ${done} of ${total} added: ${file.name} (${originalBytes} bytes, ${storedBytes} stored).`);
          },
        });
        set({ pictureProgress: null });
        failIfStopped();
        // The user's own pictures are a version of their own, before the
        // generation that builds the page around them.
        if (builder.pictures.length > 0) {
          await recordVersion(project.id, builder.pictures.length === 1 ? "Added 1 picture" : `Added ${builder.pictures.length} pictures`, "picture");
        }
        const business = builder.record(urls);
        project = await updateProject(project.id, { business });
        await quietly("clear_conversation", { projectId: project.id });
        const done = await generationCore({
          project,
          business,
          style: builder.style,
          instructions: builder.instructions,
          typescript: builder.typescript,
          kind: builder.kind,
          pendingInstall: install.pending,
        });
        finishRun("done", "ready");
        return done;
      } catch (failure) {
        return endGeneration(failure, builder.fallback, project, install);
      }
    }

    function galleryPictures(logo: PictureFile | null | undefined, pictures: readonly PictureFile[] | undefined): PictureToImport[] {
      return [
        ...(logo ? [{ kind: "logo" as const, index: 0, file: logo }] : []),
        ...(pictures ?? []).map((file, i) => ({ kind: "hero" as const, index: i + 1, file })),
      ];
    }

    function generateStorefront(options: StorefrontOptions): Promise<ProjectMetadata | null> {
      const products = options.details.products ?? [];
      const pictures = [
        ...galleryPictures(options.logo, options.pictures),
        ...(options.productPictures ?? []).flatMap((file, i) => (file ? [{ kind: "product" as const, index: i + 1, file }] : [])),
      ];
      return runBuilder({
        name: options.details.name ?? "",
        emptyName: "errors.store.shopNameRequired",
        fallback: FALLBACK.shop,
        style: options.style ?? null,
        instructions: options.instructions ?? null,
        typescript: options.typescript ?? false,
        kind: "ecommerce",
        pictures,
        record: (urls) => {
          const record: ShopRecord = {
            ...options.details,
            name: options.details.name.trim(),
            kind: "ecommerce",
            products: products.map((product, i) => (urls.product[i] ? { ...product, image: urls.product[i] } : { ...product })),
          };
          if (urls.logo !== undefined) record.logo = urls.logo;
          if (urls.hero.length > 0) record.images = urls.hero;
          if (products.length === 0) delete record.products;
          return record;
        },
      });
    }

    function generatePortfolio(options: PortfolioOptions): Promise<ProjectMetadata | null> {
      const works = options.details.works ?? [];
      const pictures = [
        ...galleryPictures(options.logo, options.pictures),
        ...(options.workPictures ?? []).flatMap((file, i) => (file ? [{ kind: "work" as const, index: i + 1, file }] : [])),
      ];
      return runBuilder({
        name: options.details.name ?? "",
        emptyName: "errors.store.portfolioNameRequired",
        fallback: FALLBACK.portfolio,
        style: options.style ?? null,
        instructions: options.instructions ?? null,
        typescript: options.typescript ?? false,
        kind: options.kind,
        pictures,
        record: (urls) => {
          const record: PortfolioRecord = {
            ...options.details,
            name: options.details.name.trim(),
            kind: options.kind,
            works: works.map((work, i) => (urls.work[i] ? { ...work, image: urls.work[i] } : { ...work })),
          };
          if (urls.logo !== undefined) record.logo = urls.logo;
          if (urls.hero.length > 0) record.images = urls.hero;
          if (works.length === 0) delete record.works;
          return record;
        },
      });
    }

    // -- stopping and run bookkeeping ----------------------------------------------

    async function stopBuild(): Promise<void> {
      // A deploy is not stopped from here: the Vercel tool finishes or fails on its own.
      if (!isActive(run) || run.stopping || run.kind === "deploy") return;
      const projectId = run.projectId;
      updateRun(askStop);
      logFor(projectId, "Stopping the build…");
      controller.abort();
      if (projectId === null) return;
      const stopped = await quietly("cancel_project_process", { projectId });
      if (stopped === true) logFor(projectId, "Stopped the process that was running.");
    }

    function clearRun(): void {
      // A run in progress is never hidden: the screens that clear show it instead.
      if (isActive(run)) return;
      runLog = [];
      viewLog = [];
      runError = null;
      publishRun(null, { projectId: null, logs: [], error: null });
    }

    async function showRun(): Promise<void> {
      if (run === null || viewing(run.projectId)) return;
      if (run.projectId !== null) {
        await loadProject(run.projectId);
        return;
      }
      // A generation that has not created its project yet.
      const { deviceWidth, previewEpoch } = get();
      set({ ...emptyData(), deviceWidth, previewEpoch, logs: [...runLog], error: runError });
      publishRun(run);
    }

    function reset(): void {
      if (isActive(run)) controller.abort();
      run = null;
      runLog = [];
      viewLog = [];
      runError = null;
      liveChat = [];
      draftsByProject.clear();
      afterDrafts = null;
      controller = new AbortController();
      set(emptyData());
    }

    // -- loading a project and the editor -------------------------------------------

    /** The stored conversation with the messages the run in progress has not finished yet. */
    function withLiveChat(projectId: string, stored: ChatMessage[]): ChatMessage[] {
      if (!isActive(run) || run.projectId !== projectId || liveChat.length === 0) return stored;
      const live = new Map(liveChat.map((message) => [message.id, message]));
      const merged = stored.map((message) => live.get(message.id) ?? message);
      const known = new Set(stored.map((message) => message.id));
      return [...merged, ...liveChat.filter((message) => !known.has(message.id))];
    }

    /**
     * Opens a project, or reads the open one again (the file panel's
     * refresh). A run of the project, in progress or the last one, is
     * shown as it stands, never reset; unsaved editor texts stay.
     */
    async function loadProject(projectId: string): Promise<void> {
      const different = projectId !== get().projectId;
      const ownRun = run !== null && run.projectId === projectId;
      const shown = get().projectId;
      if (shown !== null && shown !== projectId && !(run !== null && run.projectId === shown)) rememberLog(shown, viewLog);
      if (!ownRun) viewLog = [...(lastLogs.get(projectId) ?? [])];
      const drafts = draftsOf(projectId);
      set({
        projectId,
        error: ownRun ? runError : null,
        logs: ownRun ? [...runLog] : [...viewLog],
        fileCache: {},
        drafts: Object.fromEntries(drafts),
        dirtyPaths: [...drafts.keys()],
        ...(different ? { canUndo: false, versions: [], historyMore: false, historyError: null } : {}),
        draftChoice: null,
        ...(different
          ? {
              project: null,
              chat: [],
              tree: [],
              previewRunning: false,
              previewBooting: false,
              previewUrl: null,
              buildProblem: null,
              chatRepairing: false,
              deployment: null,
              openPath: null,
              factWarnings: [],
            }
          : {}),
      });
      afterDrafts = null;
      publishRun(run);
      let project: ProjectMetadata;
      try {
        project = (await call("get_project", { projectId })) as ProjectMetadata;
      } catch (failure) {
        setOn(projectId, { error: toAppError(failure, FALLBACK.open) });
        return;
      }
      if (!viewing(projectId)) return;
      storeProject(project);
      // The conversation, the file tree, the history and the preview's state
      // are independent reads that the core answers on its worker pool, so
      // they are asked for together: one after another, a large project's
      // studio waited for each answer in turn before showing its tree.
      const chatRead = (async () => {
        try {
          const chat = (await call("get_conversation", { projectId })) as ChatMessage[];
          setOn(projectId, { chat: withLiveChat(projectId, Array.isArray(chat) ? chat : []) });
        } catch (failure) {
          logFor(projectId, `The conversation could not be loaded: ${toAppError(failure).message}`);
        }
      })();
      const serverRead = quietly("get_dev_server_state", { projectId });
      await Promise.all([chatRead, refreshTree(projectId), readHistory(projectId)]);
      const server = (await serverRead) as DevServerState | null | undefined;
      if (viewing(projectId) && isRecord(server) && server.running === true && typeof server.url === "string") {
        set({ previewRunning: true, previewUrl: server.url });
        // A preview server still running from before has its own output,
        // which is the best account of the project when no run of this
        // window has one.
        const serverLines = Array.isArray(server.logs) ? server.logs.filter((line): line is string => typeof line === "string") : [];
        if (!ownRun && viewLog.length === 0 && serverLines.length > 0) logFor(projectId, serverLines.join("\n"));
      }
      // The file open in the editor is read again, since the cache was emptied.
      const openPath = viewing(projectId) ? get().openPath : null;
      if (openPath !== null) {
        try {
          const text = await readFile(projectId, openPath);
          setOn(projectId, { fileCache: { ...get().fileCache, [openPath]: text } });
        } catch {
          // A file that went away meanwhile: the editor shows nothing open.
          if (viewing(projectId) && get().openPath === openPath && !draftsOf(projectId).has(openPath)) set({ openPath: null });
        }
      }
    }

    async function openFile(path: string): Promise<void> {
      const { projectId, fileCache } = get();
      if (projectId === null) return;
      if (Object.prototype.hasOwnProperty.call(fileCache, path)) {
        set({ openPath: path });
        return;
      }
      try {
        const text = await readFile(projectId, path);
        setOn(projectId, { fileCache: { ...get().fileCache, [path]: text }, openPath: path });
      } catch (failure) {
        setOn(projectId, { error: toAppError(failure, FALLBACK.fileOpen) });
      }
    }

    function setUnsavedText(path: string, text: string | null): void {
      const { projectId } = get();
      if (projectId === null) return;
      const drafts = draftsOf(projectId);
      if (text === null) drafts.delete(path);
      else drafts.set(path, text);
      publishDrafts(projectId);
    }

    async function saveOpenFile(text: string): Promise<void> {
      const { projectId, openPath } = get();
      if (projectId === null || openPath === null) return;
      if (!(await saveText(projectId, openPath, text))) return;
      logFor(projectId, `Saved ${openPath}.`);
    }

    /** Writes one editor text; true when it reached the disk. */
    async function saveText(projectId: string, path: string, text: string): Promise<boolean> {
      try {
        await call("write_project_file", { projectId, path, content: text });
      } catch (failure) {
        setOn(projectId, { error: toAppError(failure, FALLBACK.fileSave) });
        return false;
      }
      const drafts = draftsOf(projectId);
      // Text typed while the save was on its way stays unsaved.
      if (drafts.get(path) === text) drafts.delete(path);
      setOn(projectId, { fileCache: { ...get().fileCache, [path]: text } });
      publishDrafts(projectId);
      await recordVersion(projectId, `Saved ${path}`, "save");
      return true;
    }

    /**
     * Runs `action` at once when the open project has no unsaved editor
     * text; otherwise asks first (`draftChoice`), and `resolveDrafts` goes
     * on with it.
     */
    function unlessDrafts(kind: RunKind, action: () => Promise<void>): Promise<void> {
      const { projectId, dirtyPaths } = get();
      if (projectId === null || dirtyPaths.length === 0) return action();
      afterDrafts = action;
      const choice: DraftChoice = { action: kind, paths: [...dirtyPaths] };
      set({ draftChoice: choice });
      return Promise.resolve();
    }

    async function resolveDrafts(choice: "save" | "discard" | "cancel"): Promise<void> {
      const { projectId, draftChoice } = get();
      const action = afterDrafts;
      afterDrafts = null;
      set({ draftChoice: null });
      if (projectId === null || draftChoice === null || action === null || choice === "cancel") return;
      const drafts = draftsOf(projectId);
      if (choice === "discard") {
        drafts.clear();
        publishDrafts(projectId);
      } else {
        for (const [path, text] of [...drafts]) {
          // A save that fails keeps its text and the action waits for the user.
          if (!(await saveText(projectId, path, text))) return;
          logFor(projectId, `Saved ${path}.`);
        }
      }
      await action();
    }

    // -- chat -------------------------------------------------------------------------

    /** Adds a message to the chat of `projectId`; a run keeps it until it ends, so reopening shows it. */
    function addMessage(projectId: string, message: ChatMessage): void {
      if (isActive(run) && run.projectId === projectId) liveChat = [...liveChat, message];
      setOn(projectId, { chat: [...get().chat, message] });
    }

    function replaceMessage(projectId: string, id: string, message: ChatMessage): void {
      if (isActive(run) && run.projectId === projectId) liveChat = liveChat.map((item) => (item.id === id ? message : item));
      setOn(projectId, { chat: get().chat.map((item) => (item.id === id ? message : item)) });
    }

    async function saveMessages(projectId: string, messages: readonly ChatMessage[]): Promise<void> {
      const stored = messages.map(({ pending: _pending, error: _error, ...rest }) => rest);
      try {
        await call("append_conversation_messages", { projectId, messages: stored });
      } catch (failure) {
        logFor(projectId, `The conversation could not be saved: ${toAppError(failure).message}`);
      }
    }

    function assistant(content: string, extra: Partial<ChatMessage> = {}): ChatMessage {
      return { id: nextMessageId(now()), role: "assistant", content, createdAt: isoNow(), ...extra };
    }

    function failureText(error: AppError): string {
      return error.hint === undefined || error.hint === "" ? error.message : `${error.message}\n${error.hint}`;
    }

    /** After a chat action failed: a requested stop ends the run as stopped, anything else as failed. */
    function endAfterFailure(projectId: string, failure: unknown): void {
      if (stopRequested() || isCancelled(failure)) markStopped(projectId);
      else finishRun("failed");
    }

    function settleRepairMessages(projectId: string): void {
      const settle = (message: ChatMessage) => (message.pending === true && message.id.startsWith("repair-") ? { ...message, pending: false } : message);
      liveChat = liveChat.map(settle);
      setOn(projectId, { chat: get().chat.map(settle) });
    }

    function repairMessage(projectId: string, text: string): void {
      setOn(projectId, { chatRepairing: true });
      addMessage(projectId, { ...assistant(text, { pending: true }), id: `repair-${nextMessageId(now())}` });
    }

    /** The open project, when an action may start on it now. */
    function startable(): { projectId: string; project: ProjectMetadata } | null {
      const { projectId, project } = get();
      if (projectId === null || project === null || project.id !== projectId || !canStart(run)) return null;
      return { projectId, project };
    }

    function sendInstruction(text: string): Promise<void> {
      const instruction = String(text ?? "").trim();
      if (instruction === "" || startable() === null) return Promise.resolve();
      return unlessDrafts("chat", () => runInstruction(instruction));
    }

    async function runInstruction(instruction: string): Promise<void> {
      const open = startable();
      if (open === null) return;
      const { projectId, project } = open;
      if (startRunOf("chat", projectId, get().stage) === null) return;
      const started = now();
      const business = projectBusiness(project);
      const userMessage: ChatMessage = { id: nextMessageId(started), role: "user", content: instruction, createdAt: isoNow() };
      const placeholder = assistant("Working on it…", { pending: true });
      addMessage(projectId, userMessage);
      addMessage(projectId, placeholder);
      await saveMessages(projectId, [userMessage]);

      let answer: ChatMessage;
      try {
        const openPath = viewing(projectId) ? get().openPath : null;
        const focus = openPath === null ? [] : [openPath];
        const { files } = await gatherSources(projectId);
        const map = buildProjectMap(files, business, focus);
        const memory = await ensureProjectMemory(projectId, files, map, business, memoryDeps(projectId));
        const edit = await requestEdit({
          business,
          instruction,
          files,
          focusPaths: focus,
          inventory: map,
          memory,
          style: project.style ?? null,
          signal: controller.signal,
          askAi,
        });
        const returnedMemory = edit.plan.files.find((file) => file.path === "PROJECT.md")?.content ?? null;
        const guarded = withoutUserPictures(edit.plan.files.filter((file) => file.path !== "PROJECT.md"), edit.plan.deletions ?? []);
        const unsafe = [...edit.rejectedPaths, ...guarded.blocked];
        if (unsafe.length > 0) logFor(projectId, `Blocked ${unsafe.length} unsafe path(s): ${unsafe.join(", ")}`);

        const summary = await writeProjectFiles(projectId, guarded.files, guarded.deletions);
        const written = summary.written.length > 0 ? summary.written : guarded.files.map((file) => file.path);
        const after: Record<string, string> = { ...files };
        for (const file of guarded.files) after[file.path] = file.content;
        for (const path of summary.deleted) delete after[path];
        try {
          await recordChangeInMemory(
            projectId,
            memory,
            { summary: edit.plan.summary ?? instruction, paths: written, returnedMemory },
            after,
            memoryDeps(projectId),
          );
        } catch (failure) {
          logFor(projectId, `PROJECT.md could not be updated: ${toAppError(failure).message}`);
        }
        checkSiteFacts(projectId, after, business);

        setStage("building");
        // The change and its memory note are one version, named by the
        // instruction; Undo takes it back. The core records it while it
        // builds (both only read the files) and answers once both are done,
        // so the change's path does not wait for the version and no later
        // write comes before it.
        let built: unknown;
        try {
          built = await call("build_project", { projectId, version: { message: instruction, kind: "chat" } });
        } finally {
          await readHistory(projectId);
        }
        if (isRecord(built) && typeof built.versionError === "string") logFor(projectId, built.versionError);
        const build = asBuildResult(built);
        logBuild(projectId, build);
        const notes: string[] = [];
        const outcome = await repairBuild(projectId, business, build, {
          instruction: pipelineInstruction(EDIT_REPAIR_INSTRUCTION),
          recordRepairs: true,
          onAttempt: (attempt, problem) =>
            repairMessage(projectId, `That change did not build — ${inSentence(problem)}. Trying to fix it (attempt ${attempt} of ${MAX_REPAIR_ATTEMPTS})…`),
          onRepairFailure: (failure) => notes.push(`I could not fix it automatically: ${failure.message}`),
        });
        const headline = edit.plan.summary ?? `Updated ${written.length} file(s).`;
        const problemText = outcome.problem === null ? null : problemForUser(outcome.problem);
        const content = outcome.build.success
          ? [headline, ...(written.length > 0 ? ["", ...written.map((path) => `• ${path}`)] : [])].join("\n")
          : [
              headline,
              "",
              "⚠ The site does not build yet.",
              problemText ?? "The build reported an error.",
              ...notes,
              "",
              "Use “Fix build” to keep trying, or “Undo” to put the page back as it was.",
            ].join("\n");
        answer = {
          id: placeholder.id,
          role: "assistant",
          content,
          createdAt: placeholder.createdAt,
          files: written,
          elapsedMs: now() - started,
          ...(outcome.build.success ? {} : { error: problemText ?? "The build reported an error." }),
        };
        settleRepairMessages(projectId);
        replaceMessage(projectId, placeholder.id, answer);
        const ok = outcome.build.success;
        setOn(projectId, {
          chatRepairing: false,
          previewEpoch: get().previewEpoch + 1,
          ...(ok
            ? { buildProblem: null, error: null }
            : {
                buildProblem: outcome.problem,
                error: new KeyedError({ messageKey: "errors.project.brokenAfterChange", kind: "process", titleKey: "errors.project.phaseTitles.build" }),
              }),
        });
        await saveMessages(projectId, [answer]);
        logFor(projectId, `Change applied in ${((now() - started) / 1000).toFixed(1)}s (${ok ? "build ok" : "build failed"}).`);
        // The run ends once its answer is stored, so that every write of a
        // run happens while it is the run in progress.
        finishRun("done", ok ? "ready" : "failed");
      } catch (failure) {
        const error = toAppError(failure, FALLBACK.change);
        logFor(projectId, error.message);
        answer = {
          id: placeholder.id,
          role: "assistant",
          content: "I could not apply that change.",
          createdAt: placeholder.createdAt,
          error: failureText(error),
        };
        settleRepairMessages(projectId);
        replaceMessage(projectId, placeholder.id, answer);
        setOn(projectId, { chatRepairing: false });
        await saveMessages(projectId, [answer]);
        endAfterFailure(projectId, failure);
      }
    }

    function fixBuild(): Promise<void> {
      if (startable() === null) return Promise.resolve();
      return unlessDrafts("fix", runFix);
    }

    async function runFix(): Promise<void> {
      const open = startable();
      if (open === null) return;
      const { projectId, project } = open;
      if (startRunOf("fix", projectId, "building") === null) return;
      const started = now();
      const business = projectBusiness(project);
      const message = assistant("Checking the build…", { pending: true });
      addMessage(projectId, message);
      try {
        const build = asBuildResult(await call("build_project", { projectId }));
        logBuild(projectId, build);
        if (build.success) {
          const done: ChatMessage = { ...message, pending: false, content: "The build is fine now — nothing needed fixing.", elapsedMs: now() - started };
          delete done.pending;
          replaceMessage(projectId, message.id, done);
          setOn(projectId, { chatRepairing: false, buildProblem: null, error: null });
          await saveMessages(projectId, [done]);
          finishRun("done", "ready");
          return;
        }
        const outcome = await repairBuild(projectId, business, build, {
          instruction: pipelineInstruction(PIPELINE_REPAIR_INSTRUCTION),
          recordRepairs: true,
          onAttempt: (attempt, problem) =>
            repairMessage(projectId, `The build failed — ${inSentence(problem)}. Trying to fix it (attempt ${attempt} of ${MAX_REPAIR_ATTEMPTS})…`),
        });
        const problemText = outcome.problem === null ? "" : problemForUser(outcome.problem);
        const final: ChatMessage = outcome.build.success
          ? { id: message.id, role: "assistant", createdAt: message.createdAt, content: "Fixed it — the site builds again.", elapsedMs: now() - started }
          : {
              id: message.id,
              role: "assistant",
              createdAt: message.createdAt,
              content: [
                "I could not fix the build.",
                problemText,
                "Use “Undo” to put the page back as it was before the last change, then ask for it again in smaller pieces.",
              ]
                .filter((line) => line !== "")
                .join("\n"),
              elapsedMs: now() - started,
              ...(problemText === "" ? {} : { error: problemText }),
            };
        settleRepairMessages(projectId);
        replaceMessage(projectId, message.id, final);
        setOn(projectId, { chatRepairing: false, previewEpoch: get().previewEpoch + 1 });
        await saveMessages(projectId, [final]);
        try {
          await startPreviewOf(projectId, false);
        } catch {
          // The answer is in place; a preview that does not restart shows its own state.
        }
        // The stage says what the build says: a repair that did not mend it ends "Failed".
        finishRun("done", outcome.build.success ? "ready" : "failed");
      } catch (failure) {
        const error = toAppError(failure, FALLBACK.repair);
        logFor(projectId, error.message);
        const final: ChatMessage = { id: message.id, role: "assistant", createdAt: message.createdAt, content: "I could not fix the build.", error: failureText(error) };
        settleRepairMessages(projectId);
        replaceMessage(projectId, message.id, final);
        setOn(projectId, { chatRepairing: false });
        await saveMessages(projectId, [final]);
        endAfterFailure(projectId, failure);
      }
    }

    function undoLastChange(): Promise<void> {
      const open = startable();
      if (open === null || undoLevels(get().versions).length === 0) return Promise.resolve();
      return unlessDrafts("undo", runUndo);
    }

    /**
     * Undo restores the version before the last change (a chat change, a
     * rebuild or a restore) and records that as a version which names the
     * change it took back, so the next Undo reaches one change further.
     */
    async function runUndo(): Promise<void> {
      const open = startable();
      if (open === null) return;
      const { projectId } = open;
      await readHistory(projectId);
      const level = undoLevels(get().versions)[0];
      if (level === undefined || !viewing(projectId)) return;
      if (startRunOf("undo", projectId, get().stage) === null) return;
      const started = now();
      const text = `Put back your page as it was before “${undoLabel(level.label)}”.`;
      try {
        await call("restore_version", { projectId, versionId: level.beforeId, undoes: level.versionId, message: `Put back the page as it was before “${level.label}”` });
      } catch (failure) {
        logFor(projectId, `Could not undo the last change: ${toAppError(failure).message}`);
        await readHistory(projectId);
        finishRun("failed");
        return;
      }
      await afterRestore(projectId, assistant(text, { elapsedMs: now() - started }));
    }

    function restoreVersion(versionId: string): Promise<void> {
      if (startable() === null) return Promise.resolve();
      return unlessDrafts("undo", () => runRestore(versionId));
    }

    async function runRestore(versionId: string): Promise<void> {
      const open = startable();
      if (open === null) return;
      const { projectId } = open;
      const target = get().versions.find((version) => version.id === versionId);
      if (startRunOf("undo", projectId, get().stage) === null) return;
      const started = now();
      let restored: VersionSummary;
      try {
        restored = (await call("restore_version", {
          projectId,
          versionId,
          ...(target === undefined ? {} : { message: restoreMessage(target) }),
        })) as VersionSummary;
      } catch (failure) {
        const error = toAppError(failure);
        logFor(projectId, `Could not restore that version: ${error.message}`);
        setOn(projectId, { error });
        await readHistory(projectId);
        finishRun("failed");
        return;
      }
      await afterRestore(projectId, assistant(`${restored.message}.`, { elapsedMs: now() - started }));
    }

    /** After a restore has put files back: the editor, the chat, the history, then a build and the preview. */
    async function afterRestore(projectId: string, message: ChatMessage): Promise<void> {
      // Files changed under the editor: its cache is read again from disk.
      setOn(projectId, { fileCache: {} });
      await refreshTree(projectId);
      const openPath = viewing(projectId) ? get().openPath : null;
      if (openPath !== null) {
        try {
          const text = await readFile(projectId, openPath);
          setOn(projectId, { fileCache: { ...get().fileCache, [openPath]: text } });
        } catch {
          setOn(projectId, { openPath: null });
        }
      }
      await readHistory(projectId);
      addMessage(projectId, message);
      await saveMessages(projectId, [message]);

      setStage("building");
      let build: BuildResult;
      try {
        build = asBuildResult(await call("build_project", { projectId }));
      } catch (failure) {
        logFor(projectId, toAppError(failure).message);
        finishRun("failed");
        return;
      }
      logBuild(projectId, build);
      if (build.success) {
        setOn(projectId, { buildProblem: null, error: null, previewEpoch: get().previewEpoch + 1 });
        try {
          await startPreviewOf(projectId, false);
        } catch {
          // The undo is done; the preview shows its own state.
        }
        finishRun("done", "ready");
        return;
      }
      const problem = summarizeBuild(build);
      setOn(projectId, { buildProblem: problem });
      await saveMessages(projectId, [
        {
          ...message,
          content: `${message.content}\n\n⚠ The site still does not build: ${inSentence(problem)}. Use “Fix build” to keep trying.`,
          error: problemForUser(problem),
        },
      ]);
      finishRun("done", "failed");
    }

    async function clearChat(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      // A change in progress still has its answer to write into the conversation.
      if (isActive(run) && run.projectId === projectId) return;
      set({ chat: [] });
      try {
        await call("clear_conversation", { projectId });
        logFor(projectId, "Conversation cleared.");
      } catch (failure) {
        logFor(projectId, `The conversation could not be cleared: ${toAppError(failure).message}`);
      }
    }

    async function rebuildProject(): Promise<void> {
      const open = startable();
      if (open === null) return;
      const { projectId, project } = open;
      if (typeof project.business !== "object" || project.business === null) return;
      const { dirtyPaths } = get();
      if (dirtyPaths.length > 0) {
        addMessage(projectId, assistant(`Save your edit to ${dirtyPaths[0]} first. It is only in the editor, so starting again would lose it.`));
        return;
      }
      const business = project.business;
      const started = now();
      if (startRunOf("rebuild", projectId, "generating") === null) return;
      setOn(projectId, { chatRepairing: false, buildProblem: null, error: null });
      logFor(projectId, "Rebuilding the page from scratch.");
      await quietly("clear_conversation", { projectId });
      setOn(projectId, { chat: [], fileCache: {}, openPath: null });
      try {
        const tree = await refreshTree(projectId);
        const remove: string[] = [];
        for (const path of treeFiles(tree)) {
          if (isToolchainFile(path)) logFor(projectId, `Kept ${path} — the build needs it.`);
          else if (isKeptByRebuild(path)) logFor(projectId, `Kept ${path} — not a file the AI can rebuild.`);
          else remove.push(path);
        }
        // The page as it is now is the newest version already, unless a
        // change reached the files without being recorded; that is kept too.
        await recordVersion(projectId, "Kept the page before rebuilding it", "other");
        logFor(projectId, `Kept a copy of ${remove.length} file(s) so this can be undone.`);
        if (remove.length > 0) {
          await writeProjectFiles(projectId, [], remove);
          logFor(projectId, `Removed ${remove.length} file(s).`);
        }
        await quietly("delete_project_file", { projectId, path: "PROJECT.md" });
        failIfStopped();

        setStep("generating", "success");
        setStep("writing", "running");
        setStage("writing");
        const blocked: string[] = [];
        const kind = resolveSiteKind(business);
        const result = await generateSite({
          business,
          style: project.style ?? null,
          typescript: false,
          kind,
          signal: controller.signal,
          askAi,
          onProgress: (progress) => logFor(projectId, `Part ${progress.step}/${progress.totalSteps} of the site received: ${progress.file}.`),
          onFiles: batchWriter(projectId, blocked, controller.signal),
        });
        failIfStopped();
        const plan = withoutUserPictures(result.plan.files);
        logGenerationNotes(projectId, result, [...new Set([...blocked, ...plan.blocked])]);
        await writeProjectFiles(projectId, plan.files);
        failIfStopped();

        await buildWithRepair(projectId, business);
        failIfStopped();
        const written: Record<string, string> = {};
        for (const file of plan.files) written[file.path] = file.content;
        checkSiteFacts(projectId, viewing(projectId) ? get().fileCache : written, business);
        setStage("ready");
        setStep("starting", "running");
        await quietly("update_project", { projectId, patch: { status: "ready", errorMessage: null, fixAttempts: 0 } });
        await startPreviewLogged(projectId);
        try {
          const fresh = (await call("get_project", { projectId })) as ProjectMetadata;
          storeProject(fresh);
        } catch {
          // The old metadata stays.
        }
        const what = kind === "ecommerce" ? "your shop page" : kind === "local-business" ? "your page" : "your portfolio";
        const source = kind === "local-business" ? "your business details" : "the details you entered";
        const kept = kind === "local-business" ? "" : " Your pictures were kept.";
        await recordVersion(projectId, "Rebuilt the page from scratch", "rebuild");
        const done = assistant(
          `Built ${what} again from scratch — ${result.plan.files.length} files, from ${source}.${kept} Everything the old page had is one click away on Undo.`,
          { elapsedMs: now() - started },
        );
        addMessage(projectId, done);
        await saveMessages(projectId, [done]);
        finishRun("done", "ready");
      } catch (failure) {
        // What the rebuild removed and wrote so far is one version, so Undo
        // brings the old page back.
        await recordVersion(projectId, "Rebuilt the page from scratch (unfinished)", "rebuild");
        if (stopRequested() || isCancelled(failure)) {
          logFor(projectId, "Rebuild stopped.");
          const stoppedMessage = assistant(
            "Stopped the rebuild. Your previous version is still here, so press Undo if you want it back exactly as it was.",
          );
          addMessage(projectId, stoppedMessage);
          await saveMessages(projectId, [stoppedMessage]);
          markStopped(projectId);
        } else {
          const error = toAppError(failure, FALLBACK.rebuild);
          logFor(projectId, `Rebuild failed: ${error.message}`);
          await quietly("update_project", { projectId, patch: { status: "failed", errorMessage: error.message } });
          const failed = assistant(`I could not rebuild the page: ${error.message} Your previous version is still here — press Undo to be sure of it.`);
          addMessage(projectId, failed);
          await saveMessages(projectId, [failed]);
          markFailed(projectId, error);
        }
      } finally {
        // Whatever happened above, the run is over when the action is.
        finishRun("failed");
      }
    }

    // -- deployment ---------------------------------------------------------------------

    function beginDeploy(): { projectId: string; runId: number } | null {
      const open = startable();
      if (open === null) return null;
      const started = startRunOf("deploy", open.projectId, get().stage);
      if (started === null) return null;
      set({ deployment: { status: "deploying" } });
      return { projectId: open.projectId, runId: started.id };
    }

    function endDeploy(
      runId: number,
      projectId: string,
      outcome: { deployment: NonNullable<ProjectMetadata["deployment"]>; error?: AppError; log?: string },
    ): void {
      if (outcome.log !== undefined) logFor(projectId, outcome.log);
      setOn(projectId, { deployment: outcome.deployment, ...(outcome.error === undefined ? {} : { error: outcome.error }) });
      if (isActive(run) && run.id === runId) finishRun(outcome.error === undefined ? "done" : "failed");
    }

    return {
      ...emptyData(),
      generate,
      runFailure: () => (run !== null && run.end === "failed" ? runError : null),
      generateStorefront,
      generatePortfolio,
      stopBuild,
      clearRun,
      showRun,
      reset,
      appendLog,
      startPreview,
      stopPreview,
      refreshPreview: () => set({ previewEpoch: get().previewEpoch + 1 }),
      setDeviceWidth: (width) => set({ deviceWidth: width }),
      loadProject,
      openFile,
      setUnsavedText,
      saveOpenFile,
      resolveDrafts,
      sendInstruction,
      fixBuild,
      undoLastChange,
      restoreVersion,
      loadHistory,
      clearChat,
      rebuildProject,
      beginDeploy,
      endDeploy,
      writeProjectFiles,
      installAndBuild,
      repairBuild,
      buildWithRepair,
    };
  });
}

/** The interface's one studio store, over the desktop command client. */
export const studioStore: StudioStore = createStudioStore();

export type { Stage };
