// The studio's deploy action: runs the Vercel deploy for the open project
// and records the outcome as the project's deployment. It lives beside the
// deploy panel, not in the studio store, and works on the store only through
// its published state and its `beginDeploy` and `endDeploy` actions: the
// deploy is one of the store's runs, so it waits for no other and no other
// starts meanwhile, and its outcome lands on the project it started on even
// when another project is open by the time it ends.

import { desktopClient } from "../../core/client";
import { toAppError, type AppError } from "../../core/errors";
import { textFor } from "../../i18n/text";
import { studioStore, type DeploymentInfo, type ProjectMetadata, type StudioStore } from "../studio/store";

export interface DeployRequest {
  projectName: string;
  /** The Vercel scope's slug; null lets the CLI choose. */
  scope: string | null;
  scopeName: string | null;
}

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

const defaultInvoke: Invoke = desktopClient.invoke;

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/**
 * Deploys the open project. Whatever happens, the outcome replaces the
 * project's stored deployment, so a failure no longer shows the previous
 * address as if it were current.
 */
export async function deployOpenProject(
  request: DeployRequest,
  { store = studioStore, invoke = defaultInvoke, now = () => new Date() }: { store?: StudioStore; invoke?: Invoke; now?: () => Date } = {},
): Promise<void> {
  const started = store.getState().beginDeploy();
  if (started === null) return;
  const { projectId, runId } = started;

  let record: DeploymentInfo;
  let error: AppError | undefined;
  let log: string | undefined;
  // The version the deployment comes from: the newest one, recorded first
  // when a change reached the files without being recorded. Without a
  // readable history the deploy goes on and names no version.
  let version: string | undefined;
  try {
    const recorded = (await invoke("record_version", { projectId, message: "Kept the files as deployed", kind: "deploy" })) as {
      version?: { id?: unknown } | null;
    } | null;
    version = text(recorded?.version?.id);
  } catch {
    version = undefined;
  }
  try {
    const answer = (await invoke("vercel_deploy", { projectId, projectName: request.projectName, scope: request.scope })) as Record<string, unknown> | null;
    const url = text(answer?.url);
    record = {
      status: "ready",
      ...(text(answer?.deploymentId) === undefined ? {} : { deploymentId: text(answer?.deploymentId)! }),
      ...(text(answer?.projectId) === undefined ? {} : { projectId: text(answer?.projectId)! }),
      projectName: request.projectName,
      ...(request.scope === null ? {} : { teamId: request.scope }),
      ...(request.scopeName === null ? {} : { teamName: request.scopeName }),
      ...(url === undefined ? {} : { url }),
      deployedAt: now().toISOString(),
      ...(version === undefined ? {} : { version }),
    };
    log = `Deployed to ${url ?? "Vercel"}.`;
  } catch (failure) {
    error = toAppError(failure, textFor("en", "errors.vercel.deployFailed"));
    // The name and team are kept with the failure, so the next attempt starts from them.
    record = {
      status: "error",
      errorMessage: error.message,
      projectName: request.projectName,
      ...(request.scope === null ? {} : { teamId: request.scope }),
      ...(request.scopeName === null ? {} : { teamName: request.scopeName }),
    };
  }

  // The record is stored before the run ends, so that every write of the
  // deploy happens while it is the run in progress.
  try {
    const saved = (await invoke("update_project", { projectId, patch: { deployment: record } })) as ProjectMetadata | null;
    if (saved !== null && typeof saved === "object" && store.getState().projectId === projectId) store.setState({ project: saved });
  } catch {
    // The deploy itself is done; a failed save only means the projects list
    // shows the previous deployment until the next one.
  }
  store.getState().endDeploy(runId, projectId, { deployment: record, ...(error === undefined ? {} : { error }), ...(log === undefined ? {} : { log }) });
}
