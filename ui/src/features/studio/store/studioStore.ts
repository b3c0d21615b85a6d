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
// One run at a time: there is one store, so one cancellation controller, one
// log and one undo stack. Log lines, chat texts and step details are fixed
// English; failures shown on screens carry text keys (see errors.ts).

import { createStore, type StoreApi } from "zustand/vanilla";
import type { AnyBusinessRecord, BusinessRecord, PortfolioKind, PortfolioRecord, PortfolioWork, ShopProduct, ShopRecord } from "../engine/records";
import { AppError, fromCoreError, isCancelled, rewordBuildFailure, toAppError } from "../../../core/errors";
import { askAi as defaultAskAi, type AskAi } from "../engine/aiClient";
import { buildProjectMap, collectProjectSources, requestEdit, type SourceFiles } from "../engine/editRequest";
import type { PlanFile } from "../engine/filePlan";
import { generateSite as defaultGenerateSite, type GenerateSiteInput, type GenerateSiteResult } from "../engine/generateSite";
import { createCommandClient, desktopClient, type InvokeCommand } from "../../../core/client";
import type { CommandArgs, CommandName, CommandResult } from "../../../core/commandMap";
import type { FileTreeEntry, FileWriteSummary } from "../engine/projectFiles";
import { ensureProjectMemory, recordChangeInMemory, type MemoryDeps } from "../engine/projectMemory";
import { resolveSiteKind } from "../engine/prompts";
import { buildOutputForAi, isMissingFileProblem, problemForUser, summarizeBuild, type BuildProblem } from "./buildProblem";
import { KeyedError, stillNotBuildingError, stoppedError } from "./errors";
import { checkFacts, factLogLine, isCheckedFile } from "./factCheck";
import { isEditableText, isKeptByRebuild, isToolchainFile, treeFiles, withoutUserPictures } from "./files";
import { importPictures, type PictureFile, type PictureToImport } from "./pictures";
import {
  STEP_IDS,
  isBusyStage,
  type BuildResult,
  type ChatMessage,
  type DevServerState,
  type GenerateOptions,
  type InstallResult,
  type PreviewStart,
  type ProjectMetadata,
  type Stage,
  type Step,
  type StepId,
  type StepStatus,
  type StudioData,
} from "./types";

// ---------------------------------------------------------------------------
// Limits and fixed texts

export const MAX_REPAIR_ATTEMPTS = 6;
export const MAX_LOG_LINES = 500;
export const MAX_UNDO_LEVELS = 10;
export const UNDO_LABEL_LIMIT = 60;

export const PIPELINE_REPAIR_INSTRUCTION =
  "The project does not build. Fix the build error with the smallest possible change. Do not redesign the page.";
export const EDIT_REPAIR_INSTRUCTION = "The edit broke the build. Fix it with the smallest possible change.";
export const MISSING_FILE_INSTRUCTION =
  "A file this page imports does not exist, so the build stops before it starts. Write that file with the component the page expects. Do not delete the import, do not remove the section, and do not redesign the page.";
export const REBUILD_LABEL = "rebuild the page from scratch";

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
}

export interface StudioActions {
  // Runs (one at a time).
  generate(options: GenerateOptions): Promise<ProjectMetadata | null>;
  generateStorefront(options: StorefrontOptions): Promise<ProjectMetadata | null>;
  generatePortfolio(options: PortfolioOptions): Promise<ProjectMetadata | null>;
  stopBuild(): Promise<void>;
  clearRun(): void;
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
  // Chat.
  sendInstruction(instruction: string): Promise<void>;
  fixBuild(): Promise<void>;
  undoLastChange(): Promise<void>;
  clearChat(): Promise<void>;
  rebuildProject(): Promise<void>;
  // Deployment state, recorded by the deploy panel.
  setDeploymentState(deploying: boolean, deployment?: ProjectMetadata["deployment"] | null): void;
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
export function freshSteps(): Step[] {
  return STEP_IDS.map((id) => ({ id, status: "pending" as StepStatus }));
}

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
    rebuilding: false,
    stopping: false,
    deploying: false,
    deployment: null,
    factWarnings: [],
  };
}

interface UndoSnapshot {
  label: string;
  /** Path to the text before the change, or null for a file that did not exist. */
  files: Record<string, string | null>;
  /** A rebuild's snapshot records every editable file the page had. */
  rebuild: boolean;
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

  // State outside the published store: the log buffer, the undo stack and
  // the current run's cancellation controller. Only the store's actions
  // touch them, on the interface's one event loop.
  let logBuffer: string[] = [];
  let undoStack: UndoSnapshot[] = [];
  let controller = new AbortController();
  // Unsaved editor texts, kept apart from the cache (which holds what is on
  // disk) so that discarding an edit needs nothing from the store.
  const unsaved = new Map<string, string>();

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

    // -- small state helpers ------------------------------------------------

    function appendLog(text: string): void {
      const lines = String(text)
        .split(/\r?\n/)
        .map((line) => line.replace(/\s+$/, ""))
        .filter((line) => line !== "");
      if (lines.length === 0) return;
      logBuffer.push(...lines);
      if (logBuffer.length > MAX_LOG_LINES) logBuffer = logBuffer.slice(-MAX_LOG_LINES);
      set({ logs: [...logBuffer] });
    }

    function setStep(id: StepId, status: StepStatus, detail?: string): void {
      set({
        steps: get().steps.map((step) =>
          step.id === id ? (detail === undefined ? { id, status } : { id, status, detail }) : step,
        ),
      });
    }

    const stopRequested = () => get().stopping || controller.signal.aborted;
    function failIfStopped(): void {
      if (stopRequested()) throw stoppedError();
    }

    function markStopped(): void {
      set({
        error: stoppedError(),
        stage: "stopped",
        stopping: false,
        steps: get().steps.map((step) => (step.status === "running" ? { id: step.id, status: "error", detail: "stopped" } : step)),
      });
    }

    function startRun(): void {
      logBuffer = [];
      undoStack = [];
      unsaved.clear();
      controller = new AbortController();
      const { deviceWidth, previewEpoch } = get();
      set({ ...emptyData(), deviceWidth, previewEpoch });
    }

    function logBuild(build: BuildResult): void {
      appendLog(build.stdout);
      if (build.stderr.trim() !== "") appendLog(build.stderr);
    }

    function storeProject(project: ProjectMetadata): void {
      set({ project, deployment: project.deployment ?? null });
    }

    async function updateProject(projectId: string, patch: Record<string, unknown>): Promise<ProjectMetadata> {
      const updated = (await call("update_project", { projectId, patch })) as ProjectMetadata;
      if (get().projectId === projectId && isRecord(updated)) storeProject(updated);
      return updated;
    }

    async function refreshTree(projectId: string): Promise<FileTreeEntry[]> {
      try {
        const tree = (await call("list_project_files", { projectId })) as FileTreeEntry[];
        const list = Array.isArray(tree) ? tree : [];
        if (get().projectId === projectId) set({ tree: list });
        return list;
      } catch (failure) {
        appendLog(`Could not refresh the file list: ${toAppError(failure).message}`);
        return get().tree;
      }
    }

    const readFile = async (projectId: string, path: string) => {
      const text = await call("read_project_file", { projectId, path });
      if (typeof text !== "string") throw new AppError({ message: `${path} could not be read.`, kind: "filesystem" });
      return text;
    };

    function cacheTexts(files: readonly PlanFile[], deleted: readonly string[] = []): void {
      const cache = { ...get().fileCache };
      for (const file of files) cache[file.path] = file.content;
      for (const path of deleted) delete cache[path];
      set({ fileCache: cache });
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
      appendLog(`Wrote ${summary.written.length} file(s)${removed}.`);
      if (summary.skipped.length > 0) {
        appendLog(`Kept the template's ${summary.skipped.join(", ")} — those are fixed by the project template.`);
      }
      const skipped = new Set(summary.skipped);
      cacheTexts(
        files.filter((file) => !skipped.has(file.path)),
        summary.deleted,
      );
      await refreshTree(projectId);
      return summary;
    }

    /** The per-batch writer of a generation: each batch is written as it arrives. */
    function batchWriter(projectId: string, blocked: string[]) {
      return async (batch: PlanFile[]) => {
        const guarded = withoutUserPictures(batch);
        blocked.push(...guarded.blocked);
        if (guarded.files.length === 0) return;
        const result = (await call("write_project_files", {
          projectId,
          files: guarded.files.map(({ path, content }) => ({ path, content })),
          deletions: [],
        })) as Partial<FileWriteSummary> | null;
        const written = Array.isArray(result?.written) && result.written.length > 0 ? result.written : guarded.files.map((file) => file.path);
        appendLog(`Saved ${guarded.files.length} file(s) so far: ${written.join(", ")}.`);
        cacheTexts(guarded.files);
      };
    }

    function logGenerationNotes(result: GenerateSiteResult, blocked: readonly string[]): void {
      const unsafe = [...result.rejectedPaths, ...blocked];
      if (unsafe.length > 0) appendLog(`Blocked ${unsafe.length} unsafe path(s): ${unsafe.join(", ")}`);
      for (const warning of result.warnings) appendLog(warning);
    }

    // -- the fact check ------------------------------------------------------

    function checkSiteFacts(files: SourceFiles, business: AnyBusinessRecord): void {
      const checked: Record<string, string> = {};
      for (const [path, text] of Object.entries(files)) if (isCheckedFile(path)) checked[path] = text;
      const warnings = checkFacts(checked, business);
      for (const warning of warnings) appendLog(factLogLine(warning));
      set({ factWarnings: warnings });
    }

    // -- install, build and repair ---------------------------------------------

    async function installAndBuild(projectId: string, pendingInstall?: Promise<InstallResult>): Promise<BuildResult> {
      failIfStopped();
      set({ stage: "installing" });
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
      appendLog(install.log);
      setStep("installing", "success", `${install.packageManager} · ${Math.round(install.durationMs / 1000)}s`);

      set({ stage: "building" });
      setStep("building", "running");
      failIfStopped();
      const build = asBuildResult(await call("build_project", { projectId }));
      failIfStopped();
      logBuild(build);
      if (build.success) setStep("building", "success", `${Math.round(build.durationMs / 1000)}s`);
      else setStep("building", "error");
      return build;
    }

    async function gatherSources(projectId: string): Promise<{ tree: FileTreeEntry[]; files: Record<string, string> }> {
      const tree = await refreshTree(projectId);
      const { fileCache, dirtyPaths } = get();
      const files = await collectProjectSources(tree, (path) => readFile(projectId, path), fileCache, dirtyPaths);
      return { tree, files };
    }

    function memoryDeps(): MemoryDeps {
      return {
        writeFiles: (projectId, files) => writeProjectFiles(projectId, files),
        readFile,
        log: appendLog,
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
        set({ buildProblem: problem, stage: "fixing" });
        setStep("fixing", "running", `attempt ${attempts}/${MAX_REPAIR_ATTEMPTS}`);
        appendLog(`Build failed: ${inSentence(problem)}. Asking the AI to fix it (attempt ${attempts}/${MAX_REPAIR_ATTEMPTS}).`);
        options.onAttempt?.(attempts, problem);
        if (repeat) {
          appendLog("The build reported the same problem twice; stopping the automatic repair.");
          break;
        }
        try {
          const { files } = await gatherSources(projectId);
          const map = buildProjectMap(files, business);
          const memory = await ensureProjectMemory(projectId, files, map, business, memoryDeps());
          const instruction = typeof options.instruction === "string" ? options.instruction : options.instruction(problem);
          const style = get().project?.style ?? null;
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
          if (ignored.length > 0) appendLog(`Ignored ${ignored.length} unsafe path(s) from the repair.`);
          await writeProjectFiles(projectId, guarded.files, guarded.deletions);
        } catch (failure) {
          failIfStopped();
          const error = toAppError(failure, "The build could not be repaired.");
          appendLog(`The repair could not be applied: ${error.message}`);
          options.onRepairFailure?.(error);
          return { build, problem, attempts };
        }
        if (get().projectId !== null) await quietly("update_project", { projectId, patch: { fixAttempts: attempts } });
        set({ stage: "building" });
        setStep("fixing", "pending");
        build = asBuildResult(await call("build_project", { projectId }));
        failIfStopped();
        logBuild(build);
        if (build.success) {
          setStep("building", "success", `repaired on attempt ${attempts}`);
          setStep("fixing", "success", `resolved on attempt ${attempts}`);
          set({ buildProblem: null, error: null, stage: "ready" });
          return { build, problem: null, attempts };
        }
        setStep("building", "error");
      }
      if (build.success) return { build, problem: null, attempts };
      const problem = summarizeBuild(build);
      set({ buildProblem: problem, stage: "failed" });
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

    async function startPreview(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      set({ previewBooting: true });
      setStep("starting", "running");
      await quietly("stop_dev_server", { projectId });
      let started: PreviewStart;
      try {
        started = (await call("start_dev_server", { projectId })) as PreviewStart;
      } catch (failure) {
        set({ previewBooting: false, previewRunning: false });
        setStep("starting", "error");
        throw toAppError(failure, "The preview server could not be started.");
      }
      if (get().projectId !== projectId) return;
      set({ previewRunning: true, previewUrl: started.url, previewBooting: false, previewEpoch: get().previewEpoch + 1, stage: "ready" });
      setStep("starting", "success", started.url);
      appendLog(`Preview server listening on ${started.url} (pid ${started.pid ?? "?"}).`);
    }

    async function stopPreview(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      try {
        await call("stop_dev_server", { projectId });
        set({ previewRunning: false, previewUrl: null });
        appendLog("Preview server stopped.");
      } catch (failure) {
        appendLog(`Could not stop the preview server: ${toAppError(failure).message}`);
      }
    }

    async function startPreviewLogged(): Promise<void> {
      try {
        await startPreview();
      } catch (failure) {
        appendLog(`Preview did not start: ${toAppError(failure).message}`);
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
      appendLog(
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
        onProgress: (progress) => appendLog(`Part ${progress.step}/${progress.totalSteps} of the site received: ${progress.file}.`),
        onFiles: batchWriter(projectId, blocked),
      });
      failIfStopped();
      const plan = withoutUserPictures(result.plan.files);
      logGenerationNotes(result, [...new Set([...blocked, ...plan.blocked])]);

      setStep("generating", "success", `${plan.files.length} files`);
      setStep("writing", "running");
      set({ stage: "writing" });
      await writeProjectFiles(projectId, plan.files);
      failIfStopped();

      await buildWithRepair(projectId, input.business, input.pendingInstall);
      failIfStopped();
      checkSiteFacts(get().fileCache, input.business);

      set({ stage: "ready" });
      setStep("starting", "running");
      await updateProject(projectId, { status: "ready", errorMessage: null });
      await startPreviewLogged();
      failIfStopped();
      try {
        const fresh = (await call("get_project", { projectId })) as ProjectMetadata;
        if (get().projectId === projectId) storeProject(fresh);
        return fresh;
      } catch {
        return get().project ?? input.project;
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

    async function endRun(
      failure: unknown,
      fallback: string,
      project: ProjectMetadata | null,
      install: { settled: () => boolean } | null,
    ): Promise<ProjectMetadata | null> {
      if (stopRequested() || isCancelled(failure)) {
        markStopped();
        // An install that started after the stop was asked for was not
        // running when the core was told to stop it; stop it now.
        if (project !== null && install !== null && !install.settled()) await quietly("cancel_project_process", { projectId: project.id });
        return project;
      }
      const error = toAppError(failure, fallback);
      set({ error, stage: "failed" });
      setStep("generating", "error");
      if (project !== null) {
        try {
          await updateProject(project.id, { status: "failed", errorMessage: error.message });
        } catch {
          // The run has failed already; the metadata only mirrors it.
          if (get().projectId === project.id) storeProject({ ...project, status: "failed", errorMessage: error.message });
        }
      }
      return get().project ?? project;
    }

    async function createProject(args: CommandArgs<"create_project">): Promise<ProjectMetadata> {
      const project = (await call("create_project", args)) as ProjectMetadata;
      set({ projectId: project.id });
      storeProject(project);
      appendLog(`Project created at ${project.id}, from the shared template.`);
      return project;
    }

    async function generate(options: GenerateOptions): Promise<ProjectMetadata | null> {
      startRun();
      set({ stage: "generating" });
      setStep("generating", "running");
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
        return await generationCore({
          project,
          business: options.business,
          style: options.style ?? null,
          instructions: options.instructions ?? null,
          typescript: options.typescript ?? false,
          kind: options.kind ?? null,
          pendingInstall: install.pending,
        });
      } catch (failure) {
        return endRun(failure, "The website could not be generated.", project, install);
      }
    }

    interface BuilderRun {
      name: string;
      emptyName: string;
      fallback: string;
      style: string | null;
      instructions: string | null;
      typescript: boolean;
      kind: string;
      pictures: PictureToImport[];
      record: (urls: Awaited<ReturnType<typeof importPictures>>) => AnyBusinessRecord;
    }

    async function runBuilder(run: BuilderRun): Promise<ProjectMetadata | null> {
      const name = run.name.trim();
      if (name === "") {
        startRun();
        set({ error: new AppError({ message: run.emptyName, kind: "validation" }), stage: "failed" });
        setStep("generating", "error");
        return null;
      }
      startRun();
      set({ stage: "generating" });
      setStep("generating", "running");
      let project: ProjectMetadata | null = null;
      let install: ReturnType<typeof startInstall> | null = null;
      try {
        project = await createProject({ businessName: name, projectName: null, style: run.style, business: null });
        install = startInstall(project.id);
        const urls = await importPictures(invoke, project.id, run.pictures);
        failIfStopped();
        const business = run.record(urls);
        project = await updateProject(project.id, { business });
        await quietly("clear_conversation", { projectId: project.id });
        return await generationCore({
          project,
          business,
          style: run.style,
          instructions: run.instructions,
          typescript: run.typescript,
          kind: run.kind,
          pendingInstall: install.pending,
        });
      } catch (failure) {
        return endRun(failure, run.fallback, project, install);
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
        emptyName: "Give the shop a name before building.",
        fallback: "The shop page could not be built.",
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
        emptyName: "Give your name, or your studio's name, before building.",
        fallback: "The portfolio could not be built.",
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
      const { stopping, stage, projectId, rebuilding } = get();
      if (stopping || !(isBusyStage(stage) || rebuilding)) return;
      set({ stopping: true });
      appendLog("Stopping the build…");
      controller.abort();
      if (projectId === null) return;
      const stopped = await quietly("cancel_project_process", { projectId });
      if (stopped === true) appendLog("Stopped the process that was running.");
    }

    function clearRun(): void {
      logBuffer = [];
      set({ stage: "idle", steps: freshSteps(), logs: [], error: null, projectId: null, stopping: false });
    }

    function reset(): void {
      logBuffer = [];
      undoStack = [];
      unsaved.clear();
      controller = new AbortController();
      set(emptyData());
    }

    // -- loading a project and the editor -------------------------------------------

    async function loadProject(projectId: string): Promise<void> {
      const different = projectId !== get().projectId;
      if (different) {
        undoStack = [];
        unsaved.clear();
      }
      logBuffer = [];
      set({ projectId, error: null, logs: [], chat: [], fileCache: {}, tree: [], stopping: false });
      if (different) {
        set({
          project: null,
          previewRunning: false,
          previewBooting: false,
          previewUrl: null,
          buildProblem: null,
          canUndo: false,
          deploying: false,
          deployment: null,
          dirtyPaths: [],
          openPath: null,
          factWarnings: [],
        });
      }
      let project: ProjectMetadata;
      try {
        project = (await call("get_project", { projectId })) as ProjectMetadata;
      } catch (failure) {
        if (get().projectId === projectId) set({ error: toAppError(failure, "This project could not be opened.") });
        return;
      }
      if (get().projectId !== projectId) return;
      storeProject(project);
      set({ stage: project.status === "ready" ? "ready" : "idle" });
      try {
        const chat = (await call("get_conversation", { projectId })) as ChatMessage[];
        if (get().projectId === projectId) set({ chat: Array.isArray(chat) ? chat : [] });
      } catch (failure) {
        appendLog(`The conversation could not be loaded: ${toAppError(failure).message}`);
      }
      await refreshTree(projectId);
      const server = (await quietly("get_dev_server_state", { projectId })) as DevServerState | null | undefined;
      if (get().projectId === projectId && isRecord(server) && server.running === true && typeof server.url === "string") {
        set({ previewRunning: true, previewUrl: server.url });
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
        set({ fileCache: { ...get().fileCache, [path]: text }, openPath: path });
      } catch (failure) {
        set({ error: toAppError(failure, "This file could not be opened.") });
      }
    }

    function setUnsavedText(path: string, text: string | null): void {
      if (text === null) unsaved.delete(path);
      else unsaved.set(path, text);
      set({ dirtyPaths: [...unsaved.keys()] });
    }

    async function saveOpenFile(text: string): Promise<void> {
      const { projectId, openPath } = get();
      if (projectId === null || openPath === null) return;
      try {
        await call("write_project_file", { projectId, path: openPath, content: text });
      } catch (failure) {
        set({ error: toAppError(failure, "This file could not be saved.") });
        return;
      }
      unsaved.delete(openPath);
      set({ fileCache: { ...get().fileCache, [openPath]: text }, dirtyPaths: [...unsaved.keys()] });
      appendLog(`Saved ${openPath}.`);
    }

    /** The source for a prompt: on-disk texts, with unsaved editor texts laid over them. */
    async function gatherWithEditor(projectId: string) {
      const gathered = await gatherSources(projectId);
      for (const [path, text] of unsaved) if (isEditableText(path)) gathered.files[path] = text;
      return gathered;
    }

    // -- chat -------------------------------------------------------------------------

    function addMessage(message: ChatMessage): void {
      set({ chat: [...get().chat, message] });
    }

    function replaceMessage(id: string, message: ChatMessage): void {
      set({ chat: get().chat.map((item) => (item.id === id ? message : item)) });
    }

    async function saveMessages(projectId: string, messages: readonly ChatMessage[]): Promise<void> {
      const stored = messages.map(({ pending: _pending, error: _error, ...rest }) => rest);
      try {
        await call("append_conversation_messages", { projectId, messages: stored });
      } catch (failure) {
        appendLog(`The conversation could not be saved: ${toAppError(failure).message}`);
      }
    }

    function assistant(content: string, extra: Partial<ChatMessage> = {}): ChatMessage {
      return { id: nextMessageId(now()), role: "assistant", content, createdAt: isoNow(), ...extra };
    }

    function pushSnapshot(snapshot: UndoSnapshot): void {
      undoStack.push(snapshot);
      if (undoStack.length > MAX_UNDO_LEVELS) undoStack = undoStack.slice(-MAX_UNDO_LEVELS);
      set({ canUndo: undoStack.length > 0 });
    }

    function failureText(error: AppError): string {
      return error.hint === undefined || error.hint === "" ? error.message : `${error.message}\n${error.hint}`;
    }

    /**
     * After a chat action failed: a requested stop ends as stopped, and a
     * stage that a failure left busy (a build command that failed) becomes
     * failed, so that no screen waits for a run that is over.
     */
    function settleStage(failure: unknown): void {
      if (stopRequested() || isCancelled(failure)) markStopped();
      else if (isBusyStage(get().stage)) set({ stage: "failed" });
    }

    function settleRepairMessages(): void {
      set({ chat: get().chat.map((message) => (message.pending === true && message.id.startsWith("repair-") ? { ...message, pending: false } : message)) });
    }

    async function sendInstruction(text: string): Promise<void> {
      const { projectId, project, chatBusy } = get();
      const instruction = String(text ?? "").trim();
      if (projectId === null || project === null || instruction === "" || chatBusy) return;
      const started = now();
      const business = projectBusiness(project);
      const userMessage: ChatMessage = { id: nextMessageId(started), role: "user", content: instruction, createdAt: isoNow() };
      const placeholder = assistant("Working on it…", { pending: true });
      set({ chat: [...get().chat, userMessage, placeholder], chatBusy: true });
      await saveMessages(projectId, [userMessage]);
      controller = new AbortController();

      let answer: ChatMessage;
      try {
        const openPath = get().openPath;
        const focus = openPath === null ? [] : [openPath];
        const { files } = await gatherWithEditor(projectId);
        const map = buildProjectMap(files, business, focus);
        const memory = await ensureProjectMemory(projectId, files, map, business, memoryDeps());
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
        if (unsafe.length > 0) appendLog(`Blocked ${unsafe.length} unsafe path(s): ${unsafe.join(", ")}`);

        const snapshot: UndoSnapshot = { label: instruction, files: {}, rebuild: false };
        for (const path of [...guarded.files.map((file) => file.path), ...guarded.deletions]) {
          if (Object.prototype.hasOwnProperty.call(snapshot.files, path)) continue;
          snapshot.files[path] = Object.prototype.hasOwnProperty.call(get().fileCache, path)
            ? (get().fileCache[path] as string)
            : await readFile(projectId, path).catch(() => null);
        }
        pushSnapshot(snapshot);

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
            memoryDeps(),
          );
        } catch (failure) {
          appendLog(`PROJECT.md could not be updated: ${toAppError(failure).message}`);
        }
        checkSiteFacts(after, business);

        set({ stage: "building" });
        const build = asBuildResult(await call("build_project", { projectId }));
        logBuild(build);
        const notes: string[] = [];
        const outcome = await repairBuild(projectId, business, build, {
          instruction: pipelineInstruction(EDIT_REPAIR_INSTRUCTION),
          onAttempt: (attempt, problem) => {
            set({ chatRepairing: true });
            addMessage({
              ...assistant(
                `That change did not build — ${inSentence(problem)}. Trying to fix it (attempt ${attempt} of ${MAX_REPAIR_ATTEMPTS})…`,
                { pending: true },
              ),
              id: `repair-${nextMessageId(now())}`,
            });
          },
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
        settleRepairMessages();
        replaceMessage(placeholder.id, answer);
        const ok = outcome.build.success;
        set({
          chatBusy: false,
          chatRepairing: false,
          stage: ok ? "ready" : "failed",
          previewEpoch: get().previewEpoch + 1,
          ...(ok
            ? { buildProblem: null, error: null }
            : {
                buildProblem: outcome.problem,
                error: new KeyedError({ messageKey: "errors.project.brokenAfterChange", kind: "process", titleKey: "errors.project.phaseTitles.build" }),
              }),
        });
        await saveMessages(projectId, [answer]);
        appendLog(`Change applied in ${((now() - started) / 1000).toFixed(1)}s (${ok ? "build ok" : "build failed"}).`);
      } catch (failure) {
        const error = toAppError(failure, "The change could not be applied.");
        appendLog(error.message);
        answer = {
          id: placeholder.id,
          role: "assistant",
          content: "I could not apply that change.",
          createdAt: placeholder.createdAt,
          error: failureText(error),
        };
        settleRepairMessages();
        replaceMessage(placeholder.id, answer);
        set({ chatBusy: false, chatRepairing: false });
        settleStage(failure);
        await saveMessages(projectId, [answer]);
      }
    }

    async function fixBuild(): Promise<void> {
      const { projectId, project, chatBusy } = get();
      if (projectId === null || project === null || chatBusy) return;
      const started = now();
      const business = projectBusiness(project);
      const message = assistant("Checking the build…", { pending: true });
      addMessage(message);
      set({ chatBusy: true });
      controller = new AbortController();
      try {
        set({ stage: "building" });
        const build = asBuildResult(await call("build_project", { projectId }));
        logBuild(build);
        if (build.success) {
          const done: ChatMessage = { ...message, pending: false, content: "The build is fine now — nothing needed fixing.", elapsedMs: now() - started };
          delete done.pending;
          replaceMessage(message.id, done);
          set({ chatBusy: false, chatRepairing: false, buildProblem: null, error: null, stage: "ready" });
          await saveMessages(projectId, [done]);
          return;
        }
        const outcome = await repairBuild(projectId, business, build, {
          instruction: pipelineInstruction(PIPELINE_REPAIR_INSTRUCTION),
          onAttempt: (attempt, problem) => {
            set({ chatRepairing: true });
            addMessage({
              ...assistant(
                `The build failed — ${inSentence(problem)}. Trying to fix it (attempt ${attempt} of ${MAX_REPAIR_ATTEMPTS})…`,
                { pending: true },
              ),
              id: `repair-${nextMessageId(now())}`,
            });
          },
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
        settleRepairMessages();
        replaceMessage(message.id, final);
        set({ chatBusy: false, chatRepairing: false, previewEpoch: get().previewEpoch + 1 });
        await saveMessages(projectId, [final]);
        try {
          await startPreview();
        } catch {
          // The answer is in place; a preview that does not restart shows its own state.
        }
      } catch (failure) {
        const error = toAppError(failure, "The build could not be repaired.");
        appendLog(error.message);
        const final: ChatMessage = { id: message.id, role: "assistant", createdAt: message.createdAt, content: "I could not fix the build.", error: failureText(error) };
        settleRepairMessages();
        replaceMessage(message.id, final);
        set({ chatBusy: false, chatRepairing: false });
        settleStage(failure);
        await saveMessages(projectId, [final]);
      }
    }

    async function undoLastChange(): Promise<void> {
      const { projectId } = get();
      if (projectId === null || undoStack.length === 0) return;
      const started = now();
      const snapshot = undoStack.pop() as UndoSnapshot;
      const files: PlanFile[] = [];
      const deletions: string[] = [];
      for (const [path, text] of Object.entries(snapshot.files)) {
        if (text === null) deletions.push(path);
        else files.push({ path, content: text });
      }
      if (snapshot.rebuild) {
        // The files the rebuild created: everything editable that the old
        // page did not have, except unsaved editor work, toolchain files and
        // the user's own pictures.
        const dirty = new Set(get().dirtyPaths);
        for (const path of treeFiles(get().tree)) {
          if (Object.prototype.hasOwnProperty.call(snapshot.files, path)) continue;
          if (dirty.has(path) || isToolchainFile(path) || isKeptByRebuild(path)) continue;
          deletions.push(path);
        }
      }
      set({ canUndo: undoStack.length > 0 });
      try {
        await writeProjectFiles(projectId, files, deletions);
      } catch (failure) {
        undoStack.push(snapshot);
        set({ canUndo: true });
        appendLog(`Could not undo the last change: ${toAppError(failure).message}`);
        return;
      }
      const message = assistant(`Put back your page as it was before “${undoLabel(snapshot.label)}”.`, { elapsedMs: now() - started });
      addMessage(message);
      await saveMessages(projectId, [message]);

      set({ stage: "building" });
      let build: BuildResult;
      try {
        build = asBuildResult(await call("build_project", { projectId }));
      } catch (failure) {
        appendLog(toAppError(failure).message);
        set({ stage: "failed" });
        return;
      }
      logBuild(build);
      if (build.success) {
        set({ stage: "ready", buildProblem: null, error: null, previewEpoch: get().previewEpoch + 1 });
        try {
          await startPreview();
        } catch {
          // The undo is done; the preview shows its own state.
        }
        return;
      }
      const problem = summarizeBuild(build);
      set({ stage: "failed", buildProblem: problem });
      await saveMessages(projectId, [
        {
          ...message,
          content: `${message.content}\n\n⚠ The site still does not build: ${inSentence(problem)}. Use “Fix build” to keep trying.`,
          error: problemForUser(problem),
        },
      ]);
    }

    async function clearChat(): Promise<void> {
      const { projectId } = get();
      if (projectId === null) return;
      set({ chat: [] });
      try {
        await call("clear_conversation", { projectId });
        appendLog("Conversation cleared.");
      } catch (failure) {
        appendLog(`The conversation could not be cleared: ${toAppError(failure).message}`);
      }
    }

    async function rebuildProject(): Promise<void> {
      const { projectId, project, dirtyPaths } = get();
      if (projectId === null || project === null || typeof project.business !== "object" || project.business === null) return;
      if (dirtyPaths.length > 0) {
        addMessage(assistant(`Save your edit to ${dirtyPaths[0]} first. It is only in the editor, so starting again would lose it.`));
        return;
      }
      const business = project.business;
      const started = now();
      set({ rebuilding: true, chatBusy: true, chatRepairing: false, buildProblem: null, error: null, stopping: false, stage: "generating", steps: freshSteps() });
      controller = new AbortController();
      setStep("generating", "running");
      appendLog("Rebuilding the page from scratch.");
      await quietly("clear_conversation", { projectId });
      unsaved.clear();
      set({ chat: [], fileCache: {}, dirtyPaths: [], openPath: null });
      try {
        const tree = await refreshTree(projectId);
        const remove: string[] = [];
        for (const path of treeFiles(tree)) {
          if (isToolchainFile(path)) appendLog(`Kept ${path} — the build needs it.`);
          else if (isKeptByRebuild(path)) appendLog(`Kept ${path} — not a file the AI can rebuild.`);
          else remove.push(path);
        }
        const snapshot: UndoSnapshot = { label: REBUILD_LABEL, files: {}, rebuild: true };
        for (const path of remove) snapshot.files[path] = await readFile(projectId, path).catch(() => null);
        if (Object.keys(snapshot.files).length > 0) pushSnapshot(snapshot);
        appendLog(`Kept a copy of ${remove.length} file(s) so this can be undone.`);
        if (remove.length > 0) {
          await writeProjectFiles(projectId, [], remove);
          appendLog(`Removed ${remove.length} file(s).`);
        }
        await quietly("delete_project_file", { projectId, path: "PROJECT.md" });
        failIfStopped();

        setStep("generating", "success");
        setStep("writing", "running");
        set({ stage: "writing" });
        const blocked: string[] = [];
        const kind = resolveSiteKind(business);
        const result = await generateSite({
          business,
          style: project.style ?? null,
          typescript: false,
          kind,
          signal: controller.signal,
          askAi,
          onProgress: (progress) => appendLog(`Part ${progress.step}/${progress.totalSteps} of the site received: ${progress.file}.`),
          onFiles: batchWriter(projectId, blocked),
        });
        failIfStopped();
        const plan = withoutUserPictures(result.plan.files);
        logGenerationNotes(result, [...new Set([...blocked, ...plan.blocked])]);
        await writeProjectFiles(projectId, plan.files);
        failIfStopped();

        await buildWithRepair(projectId, business);
        failIfStopped();
        checkSiteFacts(get().fileCache, business);
        set({ stage: "ready" });
        setStep("starting", "running");
        await quietly("update_project", { projectId, patch: { status: "ready", errorMessage: null, fixAttempts: 0 } });
        await startPreviewLogged();
        try {
          const fresh = (await call("get_project", { projectId })) as ProjectMetadata;
          if (get().projectId === projectId) storeProject(fresh);
        } catch {
          // The old metadata stays.
        }
        const what = kind === "ecommerce" ? "your shop page" : kind === "local-business" ? "your page" : "your portfolio";
        const source = kind === "local-business" ? "your business details" : "the details you entered";
        const kept = kind === "local-business" ? "" : " Your pictures were kept.";
        const done = assistant(
          `Built ${what} again from scratch — ${result.plan.files.length} files, from ${source}.${kept} Everything the old page had is one click away on Undo.`,
          { elapsedMs: now() - started },
        );
        addMessage(done);
        await saveMessages(projectId, [done]);
      } catch (failure) {
        if (stopRequested() || isCancelled(failure)) {
          markStopped();
          appendLog("Rebuild stopped.");
          const stoppedMessage = assistant(
            "Stopped the rebuild. Your previous version is still here, so press Undo if you want it back exactly as it was.",
          );
          addMessage(stoppedMessage);
          await saveMessages(projectId, [stoppedMessage]);
        } else {
          const error = toAppError(failure, "The page could not be rebuilt.");
          set({ error, stage: "failed" });
          setStep("generating", "error");
          appendLog(`Rebuild failed: ${error.message}`);
          await quietly("update_project", { projectId, patch: { status: "failed", errorMessage: error.message } });
          const failed = assistant(`I could not rebuild the page: ${error.message} Your previous version is still here — press Undo to be sure of it.`);
          addMessage(failed);
          await saveMessages(projectId, [failed]);
        }
      } finally {
        set({ rebuilding: false, chatBusy: false });
      }
    }

    function setDeploymentState(deploying: boolean, deployment?: ProjectMetadata["deployment"] | null): void {
      set(deployment === undefined ? { deploying } : { deploying, deployment });
    }

    return {
      ...emptyData(),
      generate,
      generateStorefront,
      generatePortfolio,
      stopBuild,
      clearRun,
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
      sendInstruction,
      fixBuild,
      undoLastChange,
      clearChat,
      rebuildProject,
      setDeploymentState,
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
