// The core commands of the projects screen.

import { desktopClient } from "../../core/client";
import type { ProjectMetadata } from "../studio/store";

function isProject(value: unknown): value is ProjectMetadata {
  return typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";
}

export const projectsApi = {
  /** The workspace's projects in the core's order; entries that are not projects are left out. */
  async list(): Promise<ProjectMetadata[]> {
    const value: unknown = await desktopClient.call("list_projects");
    return Array.isArray(value) ? value.filter(isProject) : [];
  },
  remove: (projectId: string) => desktopClient.call("delete_project", { projectId }),
  openWorkspaceFolder: () => desktopClient.call("open_workspace_folder"),
};
