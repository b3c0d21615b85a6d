// Types of the fake core (fakeCore.mjs), for the TypeScript tests.

export interface FakeCoreCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeCore {
  root: string;
  calls: FakeCoreCall[];
  hooks: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  projectDir(projectId: string): string;
  fileText(projectId: string, path: string): Promise<string | null>;
  dispose(): Promise<void>;
}

export declare function createFakeCore(): Promise<FakeCore>;
