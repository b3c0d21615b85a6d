// @vitest-environment node
// The studio store through the real core (`corvane --headless`) with the
// real pnpm and vite: one whole journey checked on disk and over HTTP, and
// stops in the middle of an install and of a build that must leave no child
// process of the run behind.

import { afterAll, describe, expect, it } from "vitest";
import { jsonReply, makeSite, siteScript, startFakeAiService } from "../../../../../tests/fakes/ai-service/server.mjs";
import { ARCHITECTURE_NOTE } from "../../../test/studioHarness";
import { startHeadlessCore, type HeadlessCore } from "../../../test/headlessCore.mjs";
import {
  descendants,
  fileExists as existsSync,
  joinPath as join,
  listFolder as readdirSync,
  projectTree as tree,
  readBytes,
  readText,
  slowPnpm,
  workingIn,
} from "../../../test/nodeTools.mjs";
import type { BusinessRecord } from "../engine/records";
import { createAiClient } from "../engine/aiClient";
import { createStudioStore, type StudioStore } from "./index";

const cleanups: Array<() => Promise<void> | void> = [];
// Stopping the cores and their preview servers can take a while on a busy
// machine, so the clean-up gets more than the default hook time.
afterAll(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
}, 120_000);

const business: BusinessRecord = { name: "Harbour Bakery", category: "Bakery", address: "2 Quay Street, Galway" };
const HERO = "src/components/Hero.jsx";

/** The stand-in's site: the business name in the page title, and (first) a hero that does not compile. */
function site(heroBroken: boolean, components?: string[]) {
  const files = makeSite(components === undefined ? {} : { components });
  files["index.html"] = (files["index.html"] as string).replace("<title>Site</title>", `<title>${business.name}</title>`);
  if (heroBroken) files[HERO] = "export default function Hero() {\n  return (\n    <section id=\"hero\">\n      <h1>Fresh bread\n  );\n}\n";
  return files;
}

const editReply = (prompt: string, reply: (instruction: string, buildError: boolean) => Record<string, string>) => {
  const instruction = /USER REQUEST\n"""\n([\s\S]*?)\n"""/.exec(prompt)?.[1] ?? "";
  return { text: jsonReply(reply(instruction, prompt.includes("BUILD ERROR TO FIX:"))) };
};

async function setUp(extraEnv: Record<string, string> = {}) {
  let current = site(true);
  const fixedHero = "export default function Hero() {\n  return <section id=\"hero\"><h1>Fresh bread</h1></section>;\n}\n";
  const service = await startFakeAiService(async (request) => {
    if (request.prompt.startsWith("Below is a landing page project")) return { text: ARCHITECTURE_NOTE };
    if (request.prompt.includes("USER REQUEST\n")) {
      return editReply(request.prompt, (instruction, repair) =>
        repair ? { [HERO]: fixedHero } : { [HERO]: `export default function Hero() {\n  return <section id="hero"><h1>${instruction}</h1></section>;\n}\n` },
      );
    }
    return siteScript(current)(request);
  });
  cleanups.push(() => service.close());
  const core: HeadlessCore = await startHeadlessCore(extraEnv);
  cleanups.push(() => core.dispose());
  const client = createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: async () => {} });
  const store = createStudioStore({ invoke: core.invoke, askAi: client.askAi });
  return {
    core,
    store,
    service,
    setSite: (next: Record<string, string>) => {
      current = next;
    },
    projectDir: (id: string) => join(core.home, "Corvane", "projects", id),
  };
}

async function fetchText(url: string): Promise<string> {
  const response = await fetch(url);
  expect(response.status).toBe(200);
  return response.text();
}

describe("the studio store through the real core", () => {
  it("generates, repairs, previews, changes a text, undoes it, rebuilds and undoes the rebuild", { timeout: 600_000 }, async () => {
    const { store, core, service, setSite, projectDir } = await setUp();
    cleanups.push(async () => {
      const id = store.getState().projectId;
      if (id !== null) await core.invoke("stop_dev_server", { projectId: id });
    });

    const project = await store.getState().generate({ business, style: "modern", instructions: "" });
    let state = store.getState();
    expect(state.error).toBeNull();
    expect(state.stage).toBe("ready");
    expect(project?.status).toBe("ready");
    expect(project?.fixAttempts).toBe(1);
    expect(state.steps.find((step) => step.id === "fixing")?.detail).toBe("resolved on attempt 1");
    const folder = projectDir(project!.id);
    expect(existsSync(join(folder, "dist", "index.html"))).toBe(true);
    const previewUrl = state.previewUrl as string;
    expect(await fetchText(previewUrl)).toContain(business.name);

    const heroBefore = readBytes(join(folder, HERO));
    const requests = service.prompts.length;
    await store.getState().sendInstruction("Warm loaves every morning");
    state = store.getState();
    expect(service.prompts.length).toBeGreaterThan(requests);
    expect(state.stage).toBe("ready");
    expect(readText(join(folder, HERO))).toContain("Warm loaves every morning");
    const built = readdirSync(join(folder, "dist", "assets")).filter((name: string) => name.endsWith(".js"));
    expect(built.some((name) => readText(join(folder, "dist", "assets", name)).includes("Warm loaves every morning"))).toBe(true);
    expect(await fetchText(new URL(HERO, state.previewUrl as string).href)).toContain("Warm loaves every morning");

    await store.getState().undoLastChange();
    expect(readBytes(join(folder, HERO))).toEqual(heroBefore);
    expect(store.getState().stage).toBe("ready");
    expect(await fetchText(new URL(HERO, store.getState().previewUrl as string).href)).not.toContain("Warm loaves every morning");

    const before = tree(folder);
    setSite(site(false, ["Navbar", "Hero", "Specials", "Footer"]));
    await store.getState().rebuildProject();
    state = store.getState();
    expect(state.stage).toBe("ready");
    expect(existsSync(join(folder, "src/components/Specials.jsx"))).toBe(true);
    expect(existsSync(join(folder, "src/components/Gallery.jsx"))).toBe(false);
    await store.getState().undoLastChange();
    expect(tree(folder)).toEqual(before);
    expect(store.getState().stage).toBe("ready");
  });
});

// ---------------------------------------------------------------------------
// Stops

async function settled(check: () => number[], ms = 5_000): Promise<number[]> {
  const until = Date.now() + ms;
  let left = check();
  while (left.length > 0 && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    left = check();
  }
  return left;
}

describe("stopping through the real core", () => {
  it.each(["install", "build"] as const)("a stop during the %s leaves no child process and stage stopped", { timeout: 300_000 }, async (phase) => {
    const pnpm = slowPnpm(phase);
    cleanups.push(() => pnpm.dispose());
    const { store, core, projectDir } = await setUp({ PATH: pnpm.path });
    const corePid = core.pid;
    const run = store.getState().generate({ business, style: "modern" });
    const stage = phase === "install" ? "installing" : "building";
    await waitFor(store, (state) => state.stage === stage);
    // Let the child start before stopping it.
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    await store.getState().stopBuild();
    await run;
    const state = store.getState();
    expect(state.stage).toBe("stopped");
    expect(state.steps.find((step) => step.id === stage)).toEqual({ id: stage, status: "error", detail: "stopped" });
    expect(await settled(() => workingIn(projectDir(state.projectId as string)))).toEqual([]);
    expect(await settled(() => descendants(corePid))).toEqual([]);
  });
});

async function waitFor(store: StudioStore, test: (state: ReturnType<StudioStore["getState"]>) => boolean, ms = 120_000): Promise<void> {
  const until = Date.now() + ms;
  while (!test(store.getState())) {
    if (Date.now() > until) throw new Error(`Timed out; stage ${store.getState().stage}\n${store.getState().logs.join("\n")}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
