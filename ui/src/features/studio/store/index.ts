// The studio store's public surface. Screens read the store with zustand's
// `useStore(studioStore, selector)` and call its actions; they translate the
// stage with `generate.stage.{stage}` and failures that are `KeyedError`s
// with their `messageKey`, `titleKey` and `hintKey`.
//
// Fields (see types.ts, `StudioData`): the open project, the stage and its
// six steps, the log, the last failure, the file tree and editor cache, the
// preview state, the chat with its busy flags, the last build problem, undo
// and rebuild state, deployment state and the fact warnings.
//
// Actions (see studioStore.ts, `StudioActions`): the three generation runs,
// stopping, the preview, loading a project, the editor's open and save, and
// the chat's send, fix, undo, clear and rebuild.

export {
  EDIT_REPAIR_INSTRUCTION,
  MAX_LOG_LINES,
  MAX_REPAIR_ATTEMPTS,
  MAX_UNDO_LEVELS,
  MISSING_FILE_INSTRUCTION,
  PIPELINE_REPAIR_INSTRUCTION,
  REBUILD_LABEL,
  createStudioStore,
  freshSteps,
  nextMessageId,
  projectBusiness,
  studioStore,
  undoLabel,
  type PortfolioDetails,
  type PortfolioOptions,
  type RepairOptions,
  type RepairOutcome,
  type ShopDetails,
  type StorefrontOptions,
  type StudioActions,
  type StudioDeps,
  type StudioState,
  type StudioStore,
} from "./studioStore";
export { STAGES, STEP_IDS, isBusyStage } from "./types";
export { canStart, isActive, showsSteps, type Run, type RunEnd, type RunKind } from "./runModel";
export type {
  BuildResult,
  ChatMessage,
  DraftChoice,
  DeploymentInfo,
  DevServerState,
  GenerateOptions,
  InstallResult,
  ProjectMetadata,
  Stage,
  Step,
  StepId,
  StepStatus,
  StudioData,
} from "./types";
export { problemForUser, summarizeBuild, type BuildProblem } from "./buildProblem";
export { checkFacts, type FactKind, type FactWarning } from "./factCheck";
export { KeyedError, isKeyedError } from "./errors";
export { ImageRejectedError, checkPicture, type PictureFile } from "./pictures";
