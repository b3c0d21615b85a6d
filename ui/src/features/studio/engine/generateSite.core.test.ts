// A whole generation through the real core: the AI stand-in is reached by
// the core's own http_request relay, files are written by its file
// commands, and the result is installed and built with the real vite.
import { afterAll, describe, expect, it } from "vitest";
import { makeSite, siteScript, startFakeAiService } from "../../../../../tests/fakes/ai-service/server.mjs";
import { startHeadlessCore, type HeadlessCore } from "../../../test/headlessCore.mjs";
import { bakery } from "../../../test/records";
import { createAiClient } from "./aiClient";
import { generateSite } from "./generateSite";
import { projectFileCommands } from "./projectFiles";
import { createCommandClient } from "../../../core/client";

const cleanups: Array<() => Promise<void>> = [];
// The headless core finishes its background work (the shared template's
// install in its fresh home) before it exits, which can take longer than
// Vitest's default ten seconds for a hook.
afterAll(async () => {
  for (const cleanup of cleanups.splice(0)) await cleanup();
}, 120_000);

describe("generateSite through the real core", () => {
  it("writes a site that installs and builds with the real toolchain", { timeout: 300_000 }, async () => {
    const service = await startFakeAiService(siteScript(makeSite()));
    cleanups.push(() => service.close());
    const core: HeadlessCore = await startHeadlessCore();
    cleanups.push(() => core.dispose());

    const project = (await core.invoke("create_project", { businessName: bakery.name, style: "modern" })) as { id: string };
    const commands = createCommandClient(core);
    const client = createAiClient({ invoke: commands.invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: async () => {} });
    const files = projectFileCommands(commands.invoke);
    const result = await generateSite({
      business: bakery,
      style: "modern",
      userInstructions: "",
      typescript: false,
      signal: new AbortController().signal,
      askAi: client.askAi,
      onProgress: () => {},
      onFiles: async (batch) => {
        await files.write(project.id, batch);
      },
    });
    expect(result.plan.files.length).toBeGreaterThan(4);
    expect(service.prompts.length).toBeGreaterThan(0);

    const written = (await core.invoke("read_project_file", { projectId: project.id, path: "src/App.jsx" })) as string;
    expect(written).toContain("export default function App()");

    // A failed install is a rejected call, so reaching the next line is the check.
    const install = (await core.invoke("install_dependencies", { projectId: project.id })) as { packageManager: string };
    expect(install.packageManager).toBe("pnpm");
    const build = (await core.invoke("build_project", { projectId: project.id })) as { success: boolean; errorSummary?: string };
    expect(build.errorSummary).toBeUndefined();
    expect(build.success).toBe(true);
  });
});
