// Types of the fake core (fakeCore.mjs), for the TypeScript tests.

export interface FakeCoreCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeCore {
  root: string;
  calls: FakeCoreCall[];
  /** Project id to its stored messages. */
  conversations: Map<string, Array<Record<string, unknown>>>;
  hooks: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;
  /** Wraps every command, to watch or delay it; null runs them as they are. */
  around: ((command: string, args: Record<string, unknown>, run: () => Promise<unknown>) => Promise<unknown>) | null;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  projectDir(projectId: string): string;
  fileText(projectId: string, path: string): Promise<string | null>;
  fileBytes(projectId: string, path: string): Promise<Uint8Array | null>;
  allTexts(projectId: string): Promise<Record<string, string>>;
  /** Messages of the versions of a project, oldest first. */
  versionMessages(projectId: string): string[];
  dispose(): Promise<void>;
}

export declare function createFakeCore(): Promise<FakeCore>;
