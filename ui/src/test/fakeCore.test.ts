import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createFakeCore } from "./fakeCore.mjs";
import { startHeadlessCore } from "./headlessCore.mjs";
import { PATH_CASES } from "./pathCases.mjs";

interface Runner {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  dispose(): Promise<void>;
}

// The same table against the fake and the real core: a rule the fake gets
// wrong, or one the core changes, fails here rather than passing silently in
// the engine's tests that use the fake.
describe.each([
  { core: "the fake core", start: (): Promise<Runner> => createFakeCore() },
  { core: "the headless core", start: (): Promise<Runner> => startHeadlessCore() },
])("project path rules of $core", ({ start }) => {
  let runner: Runner;
  // Files are written only into projects that exist: one per case.
  const projectIds: string[] = [];
  beforeAll(async () => {
    runner = await start();
    for (let i = 0; i < PATH_CASES.length; i++) {
      const project = (await runner.invoke("create_project", { businessName: `case ${i}` })) as { id: string };
      projectIds.push(project.id);
    }
  }, 180_000);
  // The headless core finishes its background template install before it exits.
  afterAll(() => runner.dispose(), 120_000);

  it.each(PATH_CASES.map((entry, index) => ({ ...entry, index })))("$name", async ({ index, files, deletions, result, error }) => {
    const answer = runner
      .invoke("write_project_files", {
        projectId: projectIds[index],
        files: files.map((path) => ({ path, content: "x" })),
        deletions: deletions ?? [],
      })
      .then(
        (value) => ({ result: value }),
        (failure: { kind?: unknown; message?: unknown }) => ({ error: { kind: failure.kind, message: failure.message } }),
      );
    expect(await answer).toEqual(error === undefined ? { result } : { error });
  });
});
