// Deploying a queued site once it is ready, through the studio's own deploy
// action (the same run, the same record of the deployment), with the name
// the deploy panel would offer and the team chosen for the batch.

import { desktopClient } from "../../core/client";
import { toAppError } from "../../core/errors";
import { deployOpenProject } from "../deploy/deployAction";
import { initialProjectName, vercelProjectName } from "../deploy/rules";
import { studioStore, type ProjectMetadata } from "../studio/store";
import type { DeployProject } from "./queueRunner";

export const deployQueued: DeployProject = async (projectId, team) => {
  try {
    // The deploy action works on the project the studio has open; a queued
    // site is the one its generation left open, unless the user opened
    // another meanwhile.
    if (studioStore.getState().projectId !== projectId) await studioStore.getState().loadProject(projectId);
    const project = studioStore.getState().project;
    const projectName = vercelProjectName(initialProjectName(project?.deployment ?? null, project?.businessName));
    await deployOpenProject({ projectName, scope: team, scopeName: null });
    const stored = (await desktopClient.invoke("get_project", { projectId })) as ProjectMetadata | null;
    const deployment = stored?.deployment;
    if (deployment?.status === "ready" && typeof deployment.url === "string" && deployment.url !== "") return { liveUrl: deployment.url };
    return { cause: deployment?.errorMessage ?? "The site was not deployed." };
  } catch (failure) {
    return { cause: toAppError(failure).message };
  }
};
