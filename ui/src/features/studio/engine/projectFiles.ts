// The project-file commands of the core, with the argument names exactly as
// the core expects them, over an injectable command client (its `invoke`,
// which delivers every failure already converted to an AppError).

import { desktopClient, type InvokeCommand } from "../../../core/client";
import type { FileEntry, FilePayload, FileWriteSummary } from "../../../core/types";

export type { FilePayload, FileWriteSummary } from "../../../core/types";
/** One node of `list_project_files`. */
export type FileTreeEntry = FileEntry;

export interface ProjectFileCommands {
  list(projectId: string): Promise<FileTreeEntry[]>;
  read(projectId: string, path: string): Promise<string>;
  write(projectId: string, files: readonly FilePayload[], deletions?: readonly string[]): Promise<FileWriteSummary>;
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

export function projectFileCommands(invoke: InvokeCommand = desktopClient.invoke): ProjectFileCommands {
  return {
    async list(projectId) {
      const result = await invoke("list_project_files", { projectId });
      return Array.isArray(result) ? (result as FileTreeEntry[]) : [];
    },
    async read(projectId, path) {
      const result = await invoke("read_project_file", { projectId, path });
      if (typeof result !== "string") throw new TypeError(`read_project_file answered ${typeof result} for ${path}`);
      return result;
    },
    async write(projectId, files, deletions = []) {
      const result = (await invoke("write_project_files", {
        projectId,
        files: files.map(({ path, content }) => ({ path, content })),
        deletions: [...deletions],
      })) as Partial<FileWriteSummary> | null;
      return {
        written: isStringList(result?.written) ? result.written : [],
        deleted: isStringList(result?.deleted) ? result.deleted : [],
        skipped: isStringList(result?.skipped) ? result.skipped : [],
      };
    },
  };
}
