// @vitest-environment node
// The studio store against the fake core and the stand-in AI service: whole
// runs, the repair loop, stopping, the chat with undo and the rebuild, each
// checked on disk and in the core's records as well as in the store.

import { afterEach, describe, expect, it } from "vitest";
import { makeSite } from "../../../../../tests/fakes/ai-service/server.mjs";
import { bakery } from "../../../test/records";
import { projectTexts, startHarness, type Harness, type HarnessOptions } from "../../../test/studioHarness";
import { KeyedError } from "./errors";
import { messageText } from "../../../i18n/text";
import { EDIT_REPAIR_INSTRUCTION, MISSING_FILE_INSTRUCTION, PIPELINE_REPAIR_INSTRUCTION, createStudioStore, nextMessageId } from "./studioStore";
import type { ProjectMetadata } from "./types";
import { deployOpenProject } from "../../deploy/deployAction";

const harnesses: Harness[] = [];
afterEach(async () => {
  for (const harness of harnesses.splice(0)) await harness.dispose();
});

async function harness(options: HarnessOptions = {}): Promise<Harness> {
  const started = await startHarness(options);
  harnesses.push(started);
  return started;
}

const HERO = "src/components/Hero.jsx";
const brokenSite = () => {
  const site = makeSite();
  site[HERO] = `${site[HERO]}\n// @@broken@@\n`;
  return site;
};
const commandsOf = (h: Harness) => h.core.calls.map((call) => call.command);
const logs = (h: Harness) => h.store.getState().logs;

/** A generated project, ready for chat changes. */
async function generated(options: HarnessOptions = {}): Promise<{ h: Harness; project: ProjectMetadata }> {
  const h = await harness(options);
  const project = await h.store.getState().generate({ business: bakery, style: "modern", instructions: "" });
  expect(h.store.getState().stage).toBe("ready");
  return { h, project: project as ProjectMetadata };
}

describe("the log and the message ids", () => {
  it("keeps the last 500 non-empty lines without trailing blanks", () => {
    const store = createStudioStore({ invoke: async () => null });
    store.getState().appendLog("first  \n\n   \nsecond\t");
    expect(store.getState().logs).toEqual(["first", "second"]);
    const before = store.getState().logs;
    store.getState().appendLog(Array.from({ length: 600 }, (_, i) => `line ${i}`).join("\r\n"));
    const logs = store.getState().logs;
    expect(logs).toHaveLength(500);
    expect([logs[0], logs.at(-1)]).toEqual(["line 100", "line 599"]);
    // A copy is published, never the buffer itself.
    expect(before).toEqual(["first", "second"]);
  });

  it("numbers message ids with one growing counter", () => {
    const [a, b] = [nextMessageId(1000), nextMessageId(1000)];
    expect(a).toMatch(/^msg-1000-\d+$/);
    expect(Number(b.split("-")[2])).toBe(Number(a.split("-")[2]) + 1);
  });
});

describe("generate", () => {
  it("creates, installs at once, writes batches, builds, marks ready and starts the preview", { timeout: 30_000 }, async () => {
    const h = await harness();
    const project = await h.store.getState().generate({ business: bakery, style: "modern", instructions: "warm colours" });
    const state = h.store.getState();
    expect(project?.status).toBe("ready");
    expect(state.stage).toBe("ready");
    expect(state.steps.map((step) => [step.id, step.status])).toEqual([
      ["generating", "success"],
      ["writing", "success"],
      ["installing", "success"],
      ["building", "success"],
      ["fixing", "pending"],
      ["starting", "success"],
    ]);
    expect(state.steps[2]?.detail).toBe("pnpm · 1s");
    expect(state.previewUrl).toBe("http://localhost:5173/");

    // The install starts right after the project exists, before any AI request,
    // and the build waits for it.
    const commands = commandsOf(h);
    expect(commands.slice(0, 3)).toEqual(["create_project", "clear_conversation", "install_dependencies"]);
    expect(commands.indexOf("install_dependencies")).toBeLessThan(commands.indexOf("http_request"));
    expect(commands.indexOf("build_project")).toBeGreaterThan(commands.lastIndexOf("write_project_files"));

    const onDisk = await projectTexts(h.core, project!.id);
    expect(onDisk["src/App.jsx"]).toContain("export default function App()");
    const metadata = JSON.parse((await h.core.fileText(project!.id, "corvane.json")) as string);
    expect(metadata).toMatchObject({ status: "ready", business: { name: bakery.name } });
    expect(metadata.errorMessage).toBeUndefined();
    expect(logs(h)).toEqual(
      expect.arrayContaining([
        `Project created at ${project!.id}, from the shared template.`,
        expect.stringMatching(/^Saved \d+ file\(s\) so far: /),
        expect.stringMatching(/^Part \d+\/\d+ of the site received: /),
        "Preview server listening on http://localhost:5173/ (pid 4242).",
      ]),
    );
  });

  it("repairs a first reply that does not compile, and records the attempt", { timeout: 30_000 }, async () => {
    const h = await harness({
      site: brokenSite(),
      onEdit: ({ buildError }) => (buildError === null ? undefined : { files: { [HERO]: makeSite()[HERO] as string }, summary: "Fixed Hero." }),
    });
    const project = await h.store.getState().generate({ business: bakery, style: "modern" });
    const state = h.store.getState();
    expect(state.stage).toBe("ready");
    expect(h.edits).toHaveLength(1);
    expect(h.edits[0]?.instruction).toBe(PIPELINE_REPAIR_INSTRUCTION);
    expect(h.edits[0]?.buildError).toContain("Hero.jsx");
    expect(state.steps.find((step) => step.id === "fixing")).toEqual({ id: "fixing", status: "success", detail: "resolved on attempt 1" });
    expect(state.steps.find((step) => step.id === "building")?.detail).toBe("repaired on attempt 1");
    expect(state.buildProblem).toBeNull();
    expect(JSON.parse((await h.core.fileText(project!.id, "corvane.json")) as string).fixAttempts).toBe(1);
    expect(logs(h)).toContain(
      "Build failed: src/components/Hero.jsx (line 10): there is a stray character, or a bracket is missing, on line 10. Asking the AI to fix it (attempt 1/6).",
    );
  });

  it.each([
    {
      name: "the same problem twice stops after one repair request",
      build: () => "src/App.jsx:3:1: ERROR: Unexpected token",
      edits: 1,
      attempts: 2,
    },
    {
      name: "six different failures end with still-not-building, 6 of 6",
      build: (n: number) => `src/App.jsx:${n}:1: ERROR: Unexpected token number ${n}`,
      edits: 6,
      attempts: 6,
    },
  ])("repair: $name", { timeout: 60_000 }, async ({ build, edits, attempts }) => {
    const h = await harness({ onEdit: () => ({ files: { "src/components/About.jsx": "export default function About() { return null; }\n" } }) });
    let builds = 0;
    h.core.hooks.build_project = async () => {
      builds += 1;
      return { success: false, durationMs: 5, stdout: "", stderr: build(builds) };
    };
    const project = await h.store.getState().generate({ business: bakery });
    const state = h.store.getState();
    expect(h.edits).toHaveLength(edits);
    expect(state.stage).toBe("failed");
    expect(state.error).toBeInstanceOf(KeyedError);
    expect(state.error).toMatchObject({ messageKey: "errors.project.stillNotBuilding", params: { attempts, max: 6 }, kind: "process" });
    expect(state.error?.message).toContain(`after ${attempts} of 6 attempts`);
    // The error panel translates the reference into the current language.
    expect(state.error?.text.message).toEqual({ key: "errors.project.stillNotBuilding", params: { attempts, max: 6 } });
    expect(state.steps.find((step) => step.id === "fixing")).toEqual({ id: "fixing", status: "error", detail: `still failing after ${attempts} attempts` });
    const metadata = JSON.parse((await h.core.fileText(project!.id, "corvane.json")) as string);
    expect(metadata).toMatchObject({ status: "failed", errorMessage: state.error?.message, fixAttempts: edits });
    if (edits === 1) expect(logs(h)).toContain("The build reported the same problem twice; stopping the automatic repair.");
  });

  it("asks for the missing file when an import points nowhere", { timeout: 30_000 }, async () => {
    const h = await harness({ onEdit: () => ({ files: { "src/components/Stats.jsx": "export default function Stats() { return null; }\n" } }) });
    let first = true;
    h.core.hooks.build_project = async ({ projectId }) => {
      if (!first) return { success: true, durationMs: 5, stdout: "built", stderr: "" };
      first = false;
      return { success: false, durationMs: 5, stdout: "", stderr: `[vite]: Rollup failed to resolve import "./components/Stats" from "/tmp/${projectId}/src/App.jsx".` };
    };
    await h.store.getState().generate({ business: bakery });
    expect(h.store.getState().stage).toBe("ready");
    expect(h.edits.map((edit) => edit.instruction)).toEqual([MISSING_FILE_INSTRUCTION]);
  });

  it("counts the run as ready when only the preview fails to start", { timeout: 30_000 }, async () => {
    const h = await harness();
    h.core.hooks.start_dev_server = async () => {
      throw { kind: "process", message: "The dev server did not report a local URL within 45 seconds." };
    };
    const project = await h.store.getState().generate({ business: bakery });
    const state = h.store.getState();
    expect(project?.status).toBe("ready");
    expect(state.stage).toBe("ready");
    expect(state.steps.find((step) => step.id === "starting")?.status).toBe("error");
    expect(logs(h)).toContain("Preview did not start: The dev server did not report a local URL within 45 seconds.");
  });

  it("ends on an install failure without repairing", { timeout: 30_000 }, async () => {
    const h = await harness();
    h.core.hooks.install_dependencies = async () => {
      throw { kind: "process", message: "pnpm install exited with code 1" };
    };
    await h.store.getState().generate({ business: bakery });
    const state = h.store.getState();
    expect(state.stage).toBe("failed");
    expect(state.steps.find((step) => step.id === "installing")).toMatchObject({ status: "error", detail: "pnpm install exited with code 1" });
    expect(state.error?.title).toBe("Installation failed");
    expect(commandsOf(h)).not.toContain("build_project");
  });

  it.each([
    { name: "the build command", command: "build_project", failed: "building" },
    { name: "marking the project ready", command: "update_project", failed: "starting" },
  ])("marks the step that was running as failed when $name throws, and keeps the finished steps", { timeout: 30_000 }, async ({ command, failed }) => {
    const h = await harness();
    h.core.hooks[command] = async () => {
      throw { kind: "filesystem", message: "The disk is full." };
    };
    await h.store.getState().generate({ business: bakery });
    const state = h.store.getState();
    expect(state.stage).toBe("failed");
    expect(state.steps.find((step) => step.id === "generating")?.status).toBe("success");
    expect(state.steps.find((step) => step.id === failed)?.status).toBe("error");
    expect(state.steps.filter((step) => step.status === "running")).toEqual([]);
    expect(state.run).toMatchObject({ end: "failed" });
  });

  it("words the store's own failures in the interface's language", { timeout: 30_000 }, async () => {
    const h = await harness();
    // A failure that says nothing of itself gets the store's own sentence.
    const store = createStudioStore({ invoke: h.core.invoke, generateSite: () => Promise.reject({}) });
    await store.getState().generate({ business: bakery });
    const error = store.getState().error;
    expect(error?.message).toBe("The website could not be generated.");
    expect(messageText("ar", error!.text.message)).toBe("تعذّر إنشاء الموقع.");
    await h.store.getState().generateStorefront({ details: { name: "  " } as never });
    expect(messageText("ar", h.store.getState().error!.text.message)).toBe("أعطِ المتجر اسمًا قبل البناء.");
  });

  it("stops during the generation and keeps the files written so far", { timeout: 30_000 }, async () => {
    // The first reply comes at once, the others only after the stop.
    const h = await harness({ delayMs: (index) => (index === 0 ? 0 : 1_500) });
    let cancels = 0;
    h.core.hooks.cancel_project_process = async () => {
      cancels += 1;
      return false;
    };
    const run = h.store.getState().generate({ business: bakery });
    while (!logs(h).some((line) => line.startsWith("Saved "))) await new Promise((resolve) => setTimeout(resolve, 20));
    await h.store.getState().stopBuild();
    const project = await run;
    const state = h.store.getState();
    expect(state.stage).toBe("stopped");
    expect(state.stopping).toBe(false);
    expect(state.error).toMatchObject({ messageKey: "errors.project.stopped.message", kind: "cancelled", title: "Build stopped" });
    expect(state.steps.find((step) => step.id === "generating")).toEqual({ id: "generating", status: "error", detail: "stopped" });
    expect(logs(h)).toContain("Stopping the build…");
    expect(cancels).toBeGreaterThanOrEqual(1);
    expect(commandsOf(h)).not.toContain("build_project");
    expect(await h.core.fileText(project!.id, "index.html")).toContain("<!doctype html>");
  });

  it("reports facts that the record does not hold", { timeout: 30_000 }, async () => {
    const site = makeSite();
    site["src/components/Contact.jsx"] =
      'export default function Contact() {\n  return <p>Call +1 (555) 010-9999 or write to orders@crumb.example</p>;\n}\n';
    const h = await harness({ site });
    await h.store.getState().generate({ business: bakery });
    expect(h.store.getState().factWarnings).toEqual([
      { file: "src/components/Contact.jsx", line: 2, text: "orders@crumb.example", kind: "email" },
      { file: "src/components/Contact.jsx", line: 2, text: "+1 (555) 010-9999", kind: "phone" },
    ]);
    expect(logs(h)).toContain("Not in the business details: phone “+1 (555) 010-9999” in src/components/Contact.jsx (line 2).");
  });
});

describe("the builders", () => {
  const png = (bytes: number[]) => ({ name: "p.png", type: "image/png", size: bytes.length, arrayBuffer: async () => new Uint8Array(bytes).buffer });
  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3];

  it("imports the pictures, stores the record, and keeps the AI away from them", { timeout: 30_000 }, async () => {
    // The AI tries to replace the user's logo; the plan loses that file.
    const h = await harness({ extraFiles: { "public/uploads/logo.svg": "<svg/>" } });
    const project = await h.store.getState().generateStorefront({
      details: { name: "  Maya's Ceramics ", whatsapp: "21620123456", products: [{ name: "Cup" }, { name: "Bowl", price: 24 }] },
      logo: { ...png(PNG), name: "logo.svg", type: "image/svg+xml" },
      pictures: [png(PNG), png(PNG)],
      productPictures: [null, png(PNG)],
      style: "rustic",
    });
    expect(h.store.getState().stage).toBe("ready");
    const imports = h.core.calls.filter((call) => call.command === "import_project_asset").map((call) => call.args.path);
    expect(imports).toEqual(["public/uploads/logo.svg", "public/uploads/hero-1.png", "public/uploads/hero-2.png", "public/uploads/product-2.png"]);
    const metadata = JSON.parse((await h.core.fileText(project!.id, "corvane.json")) as string);
    expect(metadata.business).toEqual({
      name: "Maya's Ceramics",
      whatsapp: "21620123456",
      kind: "ecommerce",
      products: [{ name: "Cup" }, { name: "Bowl", price: 24, image: "/uploads/product-2.png" }],
      logo: "/uploads/logo.svg",
      images: ["/uploads/hero-1.png", "/uploads/hero-2.png"],
    });
    expect(await h.core.fileBytes(project!.id, "public/uploads/logo.svg")).toEqual(new Uint8Array(PNG));
    expect(logs(h)).toContain("Blocked 1 unsafe path(s): public/uploads/logo.svg");
    // The imported pictures are a version before the generated page.
    expect(h.core.versionMessages(project!.id)).toEqual(["Added 4 pictures", "Generated for Maya's Ceramics — Rustic"]);
  });

  it.each([
    ["shop", "Give the shop a name before building."],
    ["portfolio", "Give your name, or your studio's name, before building."],
  ])("refuses a %s without a name", async (which, message) => {
    const h = await harness();
    const result =
      which === "shop"
        ? await h.store.getState().generateStorefront({ details: { name: "  " } })
        : await h.store.getState().generatePortfolio({ kind: "portfolio", details: { name: "" } });
    expect(result).toBeNull();
    expect(h.store.getState()).toMatchObject({ stage: "failed", error: { message } });
    expect(commandsOf(h)).toEqual([]);
  });
});

describe("the history of a project", () => {
  it("records one version per change, each named as the user knows it", { timeout: 60_000 }, async () => {
    const { h, project } = await generated({
      onEdit: ({ buildError }) =>
        buildError === null
          ? { files: { [HERO]: "export default function Hero() { return <h1>@@broken@@</h1>; }\n" }, summary: "New hero." }
          : { files: { [HERO]: "export default function Hero() { return <h1>Fixed</h1>; }\n" } },
    });
    await h.store.getState().sendInstruction("Change the hero");
    await h.store.getState().openFile(HERO);
    await h.store.getState().saveOpenFile("export default function Hero() { return <h1>Mine</h1>; }\n");
    // A save of the same text again reaches no new version.
    await h.store.getState().saveOpenFile("export default function Hero() { return <h1>Mine</h1>; }\n");
    await h.store.getState().rebuildProject();
    expect(h.core.versionMessages(project.id)).toEqual([
      "Generated for Crumb & Co — Modern",
      "Change the hero",
      "Repaired the build (attempt 1)",
      `Saved ${HERO}`,
      "Rebuilt the page from scratch",
    ]);
    // The panel's list is the same history, newest first.
    expect(h.store.getState().versions.map((version) => version.message)).toEqual([...h.core.versionMessages(project.id)].reverse());
  });

  it("undoes a change after the project was opened again, and restores any version as a change of its own", { timeout: 60_000 }, async () => {
    const { h, project } = await generated({ onEdit: ({ instruction }) => ({ files: { "src/components/About.jsx": `export default () => "${instruction}";\n` } }) });
    const generatedTexts = await projectTexts(h.core, project.id);
    await h.store.getState().sendInstruction("one");
    await h.store.getState().sendInstruction("two");
    h.store.getState().reset();
    await h.store.getState().loadProject(project.id);
    expect(h.store.getState().canUndo).toBe(true);
    await h.store.getState().undoLastChange();
    expect(await h.core.fileText(project.id, "src/components/About.jsx")).toBe('export default () => "one";\n');
    expect(h.store.getState().chat.at(-1)?.content).toBe("Put back your page as it was before “two”.");

    const first = h.store.getState().versions.at(-1)!;
    expect(first.kind).toBe("generation");
    await h.store.getState().restoreVersion(first.id);
    const texts = await projectTexts(h.core, project.id);
    delete texts["PROJECT.md"];
    delete generatedTexts["PROJECT.md"];
    expect(texts).toEqual(generatedTexts);
    const newest = h.store.getState().versions[0]!;
    expect(newest.kind).toBe("restore");
    expect(newest.message).toMatch(/^Restored the version of \d{1,2} [A-Z][a-z]{2} \d{2}:\d{2}$/);
    expect(h.store.getState().chat.at(-1)?.content).toBe(`${newest.message}.`);
    // The restore is itself a change that Undo takes back.
    await h.store.getState().undoLastChange();
    expect(await h.core.fileText(project.id, "src/components/About.jsx")).toBe('export default () => "one";\n');
  });

  it("stores with a deployment the version it was made from", { timeout: 30_000 }, async () => {
    const { h, project } = await generated();
    h.core.hooks.vercel_deploy = async () => ({ url: "https://crumb.vercel.app", deploymentId: "dpl_1", projectId: "prj_1" });
    await deployOpenProject({ projectName: "crumb", scope: null, scopeName: null }, { store: h.store, invoke: h.core.invoke as never });
    const newest = h.store.getState().versions[0]!;
    const stored = (await h.core.invoke("get_project", { projectId: project.id })) as ProjectMetadata;
    expect(stored.deployment).toMatchObject({ status: "ready", url: "https://crumb.vercel.app", version: newest.id });
    // Deploying recorded no version of its own: the files had not changed.
    expect(h.core.versionMessages(project.id)).toEqual(["Generated for Crumb & Co — Modern"]);
  });

  it("goes on without a history that cannot be read, and says so", { timeout: 30_000 }, async () => {
    const { h, project } = await generated();
    h.core.hooks.list_versions = async () => {
      throw { kind: "filesystem", message: "The history of this project could not be read: object not found - no match for id" };
    };
    h.store.getState().reset();
    await h.store.getState().loadProject(project.id);
    const state = h.store.getState();
    expect(state.historyError?.message).toBe("The history of this project could not be read: object not found - no match for id");
    expect(state).toMatchObject({ canUndo: false, versions: [], error: null });
    expect(state.tree.length).toBeGreaterThan(0);
    expect(state.project?.id).toBe(project.id);
  });
});

describe("chat changes and undo", () => {
  it("does nothing for a blank instruction", { timeout: 30_000 }, async () => {
    const { h } = await generated();
    const before = h.core.calls.length;
    await h.store.getState().sendInstruction("   \n ");
    expect(h.core.calls.length).toBe(before);
    expect(h.store.getState().chat).toEqual([]);
  });

  it("changes Hero and creates Banner; undo puts Hero back byte for byte and removes Banner", { timeout: 30_000 }, async () => {
    const { h, project } = await generated({
      onEdit: () => ({
        files: { [HERO]: "export default function Hero() { return <h1>New</h1>; }\n", "src/components/Banner.jsx": "export default function Banner() { return null; }\n" },
        summary: "Gave the hero a new headline and added a banner.",
      }),
    });
    const before = await projectTexts(h.core, project.id);
    await h.store.getState().sendInstruction("  New headline please ");
    let state = h.store.getState();
    expect(state.chat.map((message) => [message.role, message.content])).toEqual([
      ["user", "New headline please"],
      ["assistant", `Gave the hero a new headline and added a banner.\n\n• ${HERO}\n• src/components/Banner.jsx`],
    ]);
    expect(state.chat[1]?.files).toEqual([HERO, "src/components/Banner.jsx"]);
    expect(state.chat[1]?.pending).toBeUndefined();
    expect(state).toMatchObject({ chatBusy: false, stage: "ready", canUndo: true, previewEpoch: expect.any(Number) });
    // Saved through the conversation store, without the interface's own members.
    expect(h.core.conversations.get(project.id)?.map((message) => message.content)).toEqual(state.chat.map((message) => message.content));
    expect(logs(h)).toContainEqual(expect.stringMatching(/^Change applied in \d+\.\ds \(build ok\)\.$/));

    await h.store.getState().undoLastChange();
    state = h.store.getState();
    const after = await projectTexts(h.core, project.id);
    // PROJECT.md is the AI's memory, which keeps the change in its log.
    delete after["PROJECT.md"];
    delete before["PROJECT.md"];
    expect(after).toEqual(before);
    expect(state.chat.at(-1)?.content).toBe("Put back your page as it was before “New headline please”.");
    expect(state).toMatchObject({ canUndo: false, stage: "ready" });
  });

  it("repairs a change that broke the build, inside the chat", { timeout: 30_000 }, async () => {
    const { h } = await generated({
      onEdit: ({ buildError }) =>
        buildError === null
          ? { files: { [HERO]: "export default function Hero() { return <h1>@@broken@@</h1>; }\n" }, summary: "New hero." }
          : { files: { [HERO]: "export default function Hero() { return <h1>Fixed</h1>; }\n" } },
    });
    await h.store.getState().sendInstruction("Change the hero");
    const state = h.store.getState();
    expect(h.edits.map((edit) => edit.instruction)).toEqual(["Change the hero", EDIT_REPAIR_INSTRUCTION]);
    const repairNote = state.chat.find((message) => message.content.startsWith("That change did not build — "));
    expect(repairNote?.content).toMatch(/Trying to fix it \(attempt 1 of 6\)…$/);
    expect(repairNote?.pending).toBe(false);
    // The answer takes the placeholder's place, before the repair notes.
    expect(state.chat.find((message) => message.files !== undefined)?.content).toBe(`New hero.\n\n• ${HERO}`);
    expect(state).toMatchObject({ stage: "ready", chatRepairing: false, buildProblem: null, error: null });
  });

  it("has the change recorded by its build, before the repair writes anything", { timeout: 30_000 }, async () => {
    const { h, project } = await generated({
      onEdit: ({ buildError }) =>
        buildError === null
          ? { files: { [HERO]: "export default function Hero() { return <h1>@@broken@@</h1>; }\n" }, summary: "New hero." }
          : { files: { [HERO]: "export default function Hero() { return <h1>Fixed</h1>; }\n" } },
    });
    const from = h.core.calls.length;
    await h.store.getState().sendInstruction("Change the hero");
    const calls = h.core.calls.slice(from).filter((call) => ["build_project", "record_version", "write_project_files"].includes(call.command));
    // The change's own version comes with its first build, not before it;
    // the repair writes after that build has answered.
    const first = calls.findIndex((call) => call.command === "build_project");
    expect(calls.slice(0, first).map((call) => call.command)).not.toContain("record_version");
    expect(calls[first]?.args).toEqual({ projectId: project.id, version: { message: "Change the hero", kind: "chat" } });
    expect(calls.slice(first + 1).map((call) => call.command)).toEqual(["write_project_files", "record_version", "build_project"]);
    const versions = h.store.getState().versions;
    expect(versions.slice(0, 2).map((version) => [version.kind, version.message])).toEqual([
      ["repair", "Repaired the build (attempt 1)"],
      ["chat", "Change the hero"],
    ]);
    expect(versions[1]?.files.map((file) => file.path)).toContain(HERO);
    expect(h.store.getState()).toMatchObject({ stage: "ready", canUndo: true });
  });

  it("reports a change that still does not build, and undo brings the page back", { timeout: 60_000 }, async () => {
    let n = 0;
    const { h, project } = await generated({
      onEdit: () => {
        n += 1;
        return { files: { [HERO]: `export default function Hero() { return <h1>@@broken@@ ${n}</h1>; }\n` }, summary: "New hero." };
      },
    });
    const hero = await h.core.fileText(project.id, HERO);
    await h.store.getState().sendInstruction("Change the hero");
    const state = h.store.getState();
    const answer = state.chat.find((message) => message.files !== undefined);
    expect(answer?.content.split("\n")).toEqual([
      "New hero.",
      "",
      "⚠ The site does not build yet.",
      `${HERO} (line 1): there is a stray character, or a bracket is missing, on line 1.`,
      "",
      "Use “Fix build” to keep trying, or “Undo” to put the page back as it was.",
    ]);
    expect(answer?.error).toBe(`${HERO} (line 1): there is a stray character, or a bracket is missing, on line 1.`);
    expect(state).toMatchObject({ stage: "failed", error: { messageKey: "errors.project.brokenAfterChange" } });
    await h.store.getState().undoLastChange();
    expect(await h.core.fileText(project.id, HERO)).toBe(hero);
    expect(h.store.getState()).toMatchObject({ stage: "ready", buildProblem: null });
  });

  it("ends a repair on request that could not mend the build as Failed, not Ready, though the preview restarts", { timeout: 60_000 }, async () => {
    const { h, project } = await generated({
      onEdit: () => ({ files: { [HERO]: "export default function Hero() { return <h1>@@broken@@</h1>; }\n" }, summary: "New hero." }),
    });
    await h.core.invoke("write_project_file", { projectId: project.id, path: HERO, content: "// @@broken@@\n" });
    await h.store.getState().fixBuild();
    const state = h.store.getState();
    expect(state.chat.some((message) => message.content.startsWith("I could not fix the build.\n"))).toBe(true);
    expect(commandsOf(h)).toContain("start_dev_server");
    expect(state).toMatchObject({ stage: "failed", chatBusy: false, run: { kind: "fix", end: "done", stage: "failed" } });
    expect(state.buildProblem).not.toBeNull();
  });

  it("answers a change that could not be applied, with the failure and its hint, and leaves no busy stage", { timeout: 30_000 }, async () => {
    const { h } = await generated({ onEdit: () => ({ files: { [HERO]: "export default () => null;\n" } }) });
    h.core.hooks.build_project = async () => {
      throw { kind: "process", message: "vite could not be started" };
    };
    await h.store.getState().sendInstruction("Smaller hero");
    const state = h.store.getState();
    expect(state.chat.at(-1)).toMatchObject({
      role: "assistant",
      content: "I could not apply that change.",
      error: "vite could not be started\nOpen the project logs for the full output.",
    });
    expect(state).toMatchObject({ chatBusy: false, stage: "failed" });
    expect(logs(h)).toContain("vite could not be started");
  });

  it("ends a chat change as stopped when the user stops its build", { timeout: 30_000 }, async () => {
    const { h } = await generated({ onEdit: () => ({ files: { [HERO]: "export default () => null;\n" } }) });
    let release: () => void = () => {};
    h.core.hooks.build_project = () =>
      new Promise((resolve) => {
        release = () => resolve({ success: false, durationMs: 1, stdout: "", stderr: "cancelled" });
      });
    h.core.hooks.cancel_project_process = async () => {
      release();
      return true;
    };
    const change = h.store.getState().sendInstruction("Smaller hero");
    while (h.store.getState().stage !== "building") await new Promise((resolve) => setTimeout(resolve, 10));
    await new Promise((resolve) => setTimeout(resolve, 50));
    await h.store.getState().stopBuild();
    await change;
    const state = h.store.getState();
    expect(state).toMatchObject({ stage: "stopped", stopping: false, chatBusy: false });
    expect(logs(h)).toContain("Stopped the process that was running.");
    expect(h.edits).toHaveLength(1);
  });

  it("applies a reply that only deletes a file", { timeout: 30_000 }, async () => {
    const { h, project } = await generated({ onEdit: () => ({ deletions: ["src/components/Gallery.jsx"], summary: "Removed the gallery file." }) });
    h.core.hooks.build_project = async () => ({ success: true, durationMs: 1, stdout: "ok", stderr: "" });
    await h.store.getState().sendInstruction("Drop the gallery file");
    expect(await h.core.fileText(project.id, "src/components/Gallery.jsx")).toBeNull();
    expect(h.store.getState().chat.at(-1)?.content).toBe("Removed the gallery file.");
  });

  it("keeps the user's pictures out of every chat change", { timeout: 30_000 }, async () => {
    const { h, project } = await generated({
      onEdit: () => ({ files: { "public/uploads/logo.svg": "<svg>ai</svg>", [HERO]: "export default () => null;\n" }, deletions: ["public/uploads/hero-1.jpg"] }),
    });
    await h.core.invoke("write_project_file", { projectId: project.id, path: "public/uploads/logo.svg", content: "<svg>mine</svg>" });
    await h.core.invoke("write_project_file", { projectId: project.id, path: "public/uploads/hero-1.jpg", content: "jpeg" });
    await h.store.getState().sendInstruction("Use a new logo");
    expect(await h.core.fileText(project.id, "public/uploads/logo.svg")).toBe("<svg>mine</svg>");
    expect(await h.core.fileText(project.id, "public/uploads/hero-1.jpg")).toBe("jpeg");
    expect(logs(h)).toContain("Blocked 2 unsafe path(s): public/uploads/logo.svg, public/uploads/hero-1.jpg");
  });

  it("keeps ten undo levels after eleven changes", { timeout: 60_000 }, async () => {
    let n = 0;
    const { h, project } = await generated({
      onEdit: () => {
        n += 1;
        return { files: { "src/components/About.jsx": `export default () => "v${n}";\n` } };
      },
    });
    h.core.hooks.build_project = async () => ({ success: true, durationMs: 1, stdout: "ok", stderr: "" });
    for (let i = 1; i <= 11; i += 1) await h.store.getState().sendInstruction(`change ${i}`);
    for (let i = 0; i < 10; i += 1) await h.store.getState().undoLastChange();
    expect(h.store.getState().canUndo).toBe(false);
    // The first change can no longer be undone.
    expect(await h.core.fileText(project.id, "src/components/About.jsx")).toBe('export default () => "v1";\n');
    const messages = h.store.getState().chat.length;
    await h.store.getState().undoLastChange();
    expect(h.store.getState().chat.length).toBe(messages);
  });

  it("cuts an undo label of 70 characters to 60 and says how many more", { timeout: 30_000 }, async () => {
    const { h } = await generated({ onEdit: () => ({ files: { "src/components/About.jsx": "export default () => 1;\n" } }) });
    const instruction = "x".repeat(70);
    await h.store.getState().sendInstruction(instruction);
    await h.store.getState().undoLastChange();
    expect(h.store.getState().chat.at(-1)?.content).toBe(`Put back your page as it was before “${"x".repeat(60)}\n… (10 more characters)”.`);
  });

  it("answers a repair on request without asking the AI when the build passes", { timeout: 30_000 }, async () => {
    const { h } = await generated();
    const requests = h.service.prompts.length;
    await h.store.getState().fixBuild();
    expect(h.service.prompts.length).toBe(requests);
    expect(h.store.getState().chat.at(-1)).toMatchObject({ content: "The build is fine now — nothing needed fixing." });
    expect(h.store.getState().chatBusy).toBe(false);
  });

  it("refuses a rebuild while an edit is unsaved, naming the file", { timeout: 30_000 }, async () => {
    const { h } = await generated();
    h.store.getState().setUnsavedText(HERO, "draft");
    const before = h.core.calls.length;
    await h.store.getState().rebuildProject();
    expect(h.core.calls.length).toBe(before);
    expect(h.store.getState().chat.map((message) => message.content)).toEqual([
      `Save your edit to ${HERO} first. It is only in the editor, so starting again would lose it.`,
    ]);
  });

  it("rebuilds from scratch; undo restores the old tree and deletes what the rebuild created, except unsaved work", { timeout: 60_000 }, async () => {
    const { h, project } = await generated();
    await h.core.invoke("write_project_file", { projectId: project.id, path: "src/components/Old.jsx", content: "export default () => 'old';\n" });
    await h.core.invoke("write_project_file", { projectId: project.id, path: "public/uploads/logo.png", content: "png" });
    const before = await projectTexts(h.core, project.id);
    h.options.site = makeSite({ components: ["Navbar", "Hero", "Promo", "Footer"] });

    await h.store.getState().rebuildProject();
    let state = h.store.getState();
    expect(state).toMatchObject({ stage: "ready", rebuilding: false, chatBusy: false, canUndo: true });
    expect(await h.core.fileText(project.id, "src/components/Old.jsx")).toBeNull();
    expect(await h.core.fileText(project.id, "src/components/Promo.jsx")).not.toBeNull();
    expect(await h.core.fileText(project.id, "public/uploads/logo.png")).toBe("png");
    expect(await h.core.fileText(project.id, "corvane.json")).not.toBeNull();
    expect(state.chat.at(-1)?.content).toMatch(/^Built your page again from scratch — \d+ files, from your business details\. Everything the old page had is one click away on Undo\.$/);

    // Promo.jsx has unsaved work in the editor: undo asks first, and
    // cancelling leaves the files and the unsaved text as they were.
    h.store.getState().setUnsavedText("src/components/Promo.jsx", "draft");
    const promo = await h.core.fileText(project.id, "src/components/Promo.jsx");
    const calls = h.core.calls.length;
    await h.store.getState().undoLastChange();
    expect(h.store.getState().draftChoice).toEqual({ action: "undo", paths: ["src/components/Promo.jsx"] });
    expect(h.core.calls.length).toBe(calls);
    await h.store.getState().resolveDrafts("cancel");
    expect(h.store.getState()).toMatchObject({ draftChoice: null, dirtyPaths: ["src/components/Promo.jsx"], canUndo: true });
    expect(await h.core.fileText(project.id, "src/components/Promo.jsx")).toBe(promo);

    // Discarding the text lets the undo go on: the old tree comes back whole.
    await h.store.getState().undoLastChange();
    await h.store.getState().resolveDrafts("discard");
    state = h.store.getState();
    expect(state.dirtyPaths).toEqual([]);
    expect(await projectTexts(h.core, project.id)).toEqual(before);
    expect(state.chat.at(-1)?.content).toBe("Put back your page as it was before “rebuild the page from scratch”.");
  });

  it("opens a project again with its conversation and its running preview", { timeout: 30_000 }, async () => {
    const { h, project } = await generated({ onEdit: () => ({ files: { "src/components/About.jsx": "export default () => 1;\n" } }) });
    await h.store.getState().sendInstruction("Shorter about text");
    const chat = h.store.getState().chat.map(({ id, content }) => ({ id, content }));
    h.store.getState().reset();
    await h.store.getState().loadProject(project.id);
    const state = h.store.getState();
    // The change is in the project's history, so Undo still reaches it.
    expect(state).toMatchObject({ projectId: project.id, stage: "ready", previewRunning: true, previewUrl: "http://localhost:5173/", canUndo: true });
    expect(state.chat.map(({ id, content }) => ({ id, content }))).toEqual(chat);
    expect(state.tree.length).toBeGreaterThan(0);
  });

  it("shows a project's last output when it is opened again after another project's run", { timeout: 60_000 }, async () => {
    const { h, project: first } = await generated();
    const firstLog = [...logs(h)];
    expect(firstLog.some((line) => line.startsWith("Wrote "))).toBe(true);
    const second = (await h.store.getState().generate({ business: { ...bakery, id: "second-place", name: "Second Place" }, style: "bold", instructions: "" })) as ProjectMetadata;
    expect(second.id).not.toBe(first.id);
    await h.store.getState().loadProject(first.id);
    expect(logs(h).slice(0, firstLog.length)).toEqual(firstLog);
    await h.store.getState().loadProject(second.id);
    expect(logs(h).some((line) => line.startsWith("Wrote "))).toBe(true);
    expect(logs(h)).not.toEqual(firstLog);
  });
});
