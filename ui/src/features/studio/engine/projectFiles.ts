// The project-file commands of the core, with the argument names exactly as
// the core expects them, over an injectable command runner.

import { desktopInvoke, runCommand, type InvokeCommand } from "./invoke";

/** One node of `list_project_files`. */
export interface FileTreeEntry {
  name: string;
  path: string;
  type: "file" | "directory";
  children?: FileTreeEntry[];
  size?: number;
}

/** The result of `write_project_files`. */
export interface FileWriteSummary {
  written: string[];
  deleted: string[];
  skipped: string[];
}

export interface FilePayload {
  path: string;
  content: string;
}

export interface ProjectFileCommands {
  list(projectId: string): Promise<FileTreeEntry[]>;
  read(projectId: string, path: string): Promise<string>;
  write(projectId: string, files: readonly FilePayload[], deletions?: readonly string[]): Promise<FileWriteSummary>;
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

export function projectFileCommands(invoke: InvokeCommand = desktopInvoke): ProjectFileCommands {
  return {
    async list(projectId) {
      const result = await runCommand(invoke, "list_project_files", { projectId });
      return Array.isArray(result) ? (result as FileTreeEntry[]) : [];
    },
    async read(projectId, path) {
      const result = await runCommand(invoke, "read_project_file", { projectId, path });
      if (typeof result !== "string") throw new TypeError(`read_project_file answered ${typeof result} for ${path}`);
      return result;
    },
    async write(projectId, files, deletions = []) {
      const result = (await runCommand(invoke, "write_project_files", {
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
