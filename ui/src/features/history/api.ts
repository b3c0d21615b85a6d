// The core commands of the History panel that are not studio actions.

import { desktopClient } from "../../core/client";
import type { VersionFileDiff } from "../../core/types";

export const historyApi = {
  /** What version `versionId` changed, file by file. */
  async diff(projectId: string, versionId: string): Promise<VersionFileDiff[]> {
    const value: unknown = await desktopClient.call("get_version_diff", { projectId, versionId });
    return Array.isArray(value) ? (value as VersionFileDiff[]) : [];
  },
};
