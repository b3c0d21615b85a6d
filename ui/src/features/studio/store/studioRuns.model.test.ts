// @vitest-environment node
// The studio's run model against random click sequences: generations, chat
// changes, repairs, undo, rebuilds, stops, deploys, unsaved edits and
// project switches, in any order and without waiting for each other, over
// the fake core and a stand-in AI service that answers slowly, fails or
// rate-limits. After every step the store must tell the truth:
//   - at most one run works at a time, and every write it makes is to its
//     own project while it is the run in progress;
//   - the stage, steps, Stop and busy flags are the ones its run gives;
//   - a run that ended has no step still running;
//   - no unsaved editor text is lost without the user's choice;
//   - every result lands on its own project (the chat shown holds no
//     message stored for another project, the deployment shown is the
//     open project's own).
// The counter-examples it found while the store was built are kept as
// plain table cases at the end.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { bakery } from "../../../test/records";
import { startHarness, type Harness } from "../../../test/studioHarness";
import { deployOpenProject } from "../../deploy/deployAction";
import { viewOf } from "./runModel";
import type { ProjectMetadata } from "./types";

const HERO = "src/components/Hero.jsx";
const ABOUT = "src/components/About.jsx";
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

type AiMode = "ok" | "slow" | "fail" | "limited" | "broken";
type Action =
  | { t: "generate"; slow: boolean }
  | { t: "open"; project: 0 | 1 }
  | { t: "chat"; mode: AiMode }
  | { t: "fix" }
  | { t: "undo" }
  | { t: "rebuild" }
  | { t: "stop" }
  | { t: "deploy" }
  | { t: "edit"; path: typeof HERO | typeof ABOUT }
  | { t: "rescan" }
  | { t: "drafts"; choice: "save" | "discard" | "cancel" }
  | { t: "wait"; ms: number };

const actionArb: fc.Arbitrary<Action> = fc.oneof(
  fc.record({ t: fc.constant("generate" as const), slow: fc.boolean() }),
  fc.record({ t: fc.constant("open" as const), project: fc.constantFrom(0 as const, 1 as const) }),
  fc.record({ t: fc.constant("chat" as const), mode: fc.constantFrom<AiMode>("ok", "slow", "fail", "limited", "broken") }),
  fc.constant({ t: "fix" as const }),
  fc.constant({ t: "undo" as const }),
  fc.constant({ t: "rebuild" as const }),
  fc.constant({ t: "stop" as const }),
  fc.constant({ t: "deploy" as const }),
  fc.record({ t: fc.constant("edit" as const), path: fc.constantFrom<typeof HERO | typeof ABOUT>(HERO, ABOUT) }),
  fc.constant({ t: "rescan" as const }),
  fc.record({ t: fc.constant("drafts" as const), choice: fc.constantFrom<"save" | "discard" | "cancel">("save", "discard", "cancel") }),
  fc.record({ t: fc.constant("wait" as const), ms: fc.integer({ min: 0, max: 60 }) }),
);

const WRITES = new Set(["write_project_files", "append_conversation_messages", "build_project", "update_project", "delete_project_file", "vercel_deploy", "restore_version"]);

interface World {
  h: Harness;
  projects: [string, string];
  pending: Promise<unknown>[];
  /** Unsaved texts the user typed and has not saved or discarded, by project and path. */
  drafts: Map<string, Map<string, string>>;
  violations: string[];
  mode: AiMode;
  generationDelay: number;
  typed: number;
  builds: number;
}

async function makeWorld(): Promise<World> {
  const world = {} as World;
  world.mode = "ok";
  world.generationDelay = 0;
  world.violations = [];
  world.pending = [];
  world.drafts = new Map();
  world.typed = 0;
  world.builds = 0;
  let change = 0;
  const limitedSeen = new Set<string>();
  world.h = await startHarness({
    delayMs: () => world.generationDelay,
    // A change fails with a 500 in "fail" mode; in "limited" mode its first
    // try gets a 429 with Retry-After, and the client must ask again. A
    // repair is always answered, so that "broken" changes can be mended.
    rawEdit: (edit) => {
      if (edit.buildError !== null) return undefined;
      if (world.mode === "fail") return { status: 500, body: { message: "The model is down." } };
      if (world.mode === "limited" && !limitedSeen.has(edit.instruction)) {
        limitedSeen.add(edit.instruction);
        return { status: 429, body: { message: "Too many requests" }, headers: { "retry-after": "1" } };
      }
      return undefined;
    },
    onEdit: async (edit) => {
      if (edit.buildError !== null) return { files: { [HERO]: "export default function Hero() { return <section>Hero</section>; }\n" }, summary: "Repaired." };
      change += 1;
      if (world.mode === "slow") await sleep(40);
      if (world.mode === "broken") return { files: { [HERO]: `export default () => null;\n// @@broken@@ ${change}\n` }, summary: `Broke it ${change}.` };
      return { files: { [ABOUT]: `export default function About() { return <p>Version ${change}</p>; }\n` }, summary: `Change ${change}.` };
    },
  });
  const { core, store } = world.h;
  core.hooks.vercel_deploy = async () => {
    await sleep(15);
    return { url: "https://site.vercel.app", deploymentId: "dpl_1", projectId: "prj_1" };
  };
  // Every write of a run must happen while that run is in progress, on its
  // own project, and no two builds may overlap.
  core.around = async (command, args, run) => {
    if (WRITES.has(command)) {
      const current = store.getState().run;
      if (current === null || current.end !== null) world.violations.push(`${command} on ${String(args.projectId)} with no run in progress`);
      else if (current.projectId !== args.projectId) world.violations.push(`${command} on ${String(args.projectId)} during a ${current.kind} run of ${String(current.projectId)}`);
    }
    if (command !== "build_project") return run();
    world.builds += 1;
    if (world.builds > 1) world.violations.push("two builds at once");
    try {
      await sleep(5);
      return await run();
    } finally {
      world.builds -= 1;
    }
  };
  const first = (await store.getState().generate({ business: bakery, style: "modern" })) as ProjectMetadata;
  const second = (await store.getState().generate({ business: { ...bakery, name: "Dar Zitouna" }, style: "classic" })) as ProjectMetadata;
  world.projects = [first.id, second.id];
  await store.getState().loadProject(first.id);
  return world;
}

function draftsOf(world: World, projectId: string): Map<string, string> {
  let drafts = world.drafts.get(projectId);
  if (drafts === undefined) {
    drafts = new Map();
    world.drafts.set(projectId, drafts);
  }
  return drafts;
}

async function perform(world: World, action: Action): Promise<void> {
  const { store, core } = world.h;
  const state = store.getState();
  const fire = (promise: Promise<unknown>) => world.pending.push(promise);
  switch (action.t) {
    case "generate":
      world.generationDelay = action.slow ? 30 : 0;
      fire(state.generate({ business: { ...bakery, name: `Bakery ${world.pending.length}` }, style: "modern" }));
      break;
    case "open":
      await state.loadProject(world.projects[action.project]);
      break;
    case "chat":
      world.mode = action.mode;
      fire(state.sendInstruction(`Change number ${world.pending.length}`));
      break;
    case "fix":
      fire(state.fixBuild());
      break;
    case "undo":
      fire(state.undoLastChange());
      break;
    case "rebuild":
      fire(state.rebuildProject());
      break;
    case "stop":
      await state.stopBuild();
      break;
    case "deploy":
      fire(deployOpenProject({ projectName: "site", scope: null, scopeName: null }, { store, invoke: core.invoke as never }));
      break;
    case "edit": {
      if (state.projectId === null || state.project === null) break;
      world.typed += 1;
      const text = `// typed ${world.typed}\n`;
      state.setUnsavedText(action.path, text);
      draftsOf(world, state.projectId).set(action.path, text);
      break;
    }
    case "rescan":
      if (state.projectId !== null) await state.loadProject(state.projectId);
      break;
    case "drafts": {
      const projectId = state.projectId;
      const asked = state.draftChoice !== null;
      await state.resolveDrafts(action.choice);
      if (asked && projectId !== null && action.choice !== "cancel") draftsOf(world, projectId).clear();
      break;
    }
    case "wait":
      await sleep(action.ms);
      break;
  }
  // Let what was started take its first steps before the checks.
  await sleep(1);
}

async function check(world: World, label: string): Promise<void> {
  const { store, core } = world.h;
  const state = store.getState();
  const where = `after ${label}`;
  expect(world.violations, where).toEqual([]);
  // The shown stage, steps and busy flags are the ones the run gives.
  const project = state.project !== null && state.project.id === state.projectId ? state.project : null;
  const derived = viewOf(state.run, state.projectId, project?.status);
  expect({ stage: state.stage, steps: state.steps, stopping: state.stopping, chatBusy: state.chatBusy, rebuilding: state.rebuilding, deploying: state.deploying }, where).toEqual(derived);
  // A run that ended has no step still running.
  if (state.run !== null && state.run.end !== null) expect(state.run.steps.filter((step) => step.status === "running"), where).toEqual([]);
  // No unsaved text is lost without a choice.
  if (state.projectId !== null) expect(state.drafts, where).toEqual(Object.fromEntries(draftsOf(world, state.projectId)));
  // The chat shown holds no message stored for another project.
  if (state.projectId !== null) {
    for (const other of world.projects.filter((id) => id !== state.projectId)) {
      const stored = new Set(((await core.invoke("get_conversation", { projectId: other })) as Array<{ id: string }>).map((message) => message.id));
      const foreign = state.chat.filter((message) => stored.has(message.id)).map((message) => message.content);
      expect(foreign, where).toEqual([]);
    }
  }
}

async function settle(world: World): Promise<void> {
  // Answer what is asked, then wait for everything that was started.
  for (let round = 0; round < 5; round += 1) {
    const state = world.h.store.getState();
    if (state.draftChoice !== null) await state.resolveDrafts("cancel");
    await Promise.allSettled(world.pending.splice(0));
    if (world.pending.length === 0) break;
  }
}

async function runSequence(actions: readonly Action[]): Promise<void> {
  const world = await makeWorld();
  try {
    await check(world, "setting up");
    for (const [index, action] of actions.entries()) {
      await perform(world, action);
      await check(world, `step ${index + 1} (${JSON.stringify(action)})`);
    }
    await settle(world);
    await check(world, "everything settled");
    const { store, core } = world.h;
    const state = store.getState();
    expect(state.run === null || state.run.end !== null, "no run is left in progress").toBe(true);
    // The deployment shown is the open project's own.
    if (state.projectId !== null && state.deployment !== null && state.deployment.status !== "deploying") {
      const stored = (await core.invoke("get_project", { projectId: state.projectId })) as ProjectMetadata;
      expect(state.deployment, "deployment shown").toEqual(stored.deployment);
    }
  } finally {
    await settle(world).catch(() => undefined);
    await world.h.dispose();
  }
}

describe("the studio's runs against random click sequences", () => {
  it("keeps every invariant", { timeout: 240_000 }, async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(actionArb, { minLength: 1, maxLength: 14 }), (actions) => runSequence(actions)),
      { numRuns: 30 },
    );
  });

  // Counter-examples the property found while the run model was built,
  // kept as plain cases so they run every time.
  it.each<{ name: string; actions: Action[] }>([
    {
      name: "opening the project of a running generation shows that run, and a second generation does not start",
      actions: [{ t: "generate", slow: true }, { t: "open", project: 0 }, { t: "wait", ms: 5 }, { t: "open", project: 1 }, { t: "generate", slow: false }],
    },
    {
      name: "a generation asked for while a chat change waits for the AI does not start",
      actions: [{ t: "chat", mode: "slow" }, { t: "generate", slow: false }, { t: "wait", ms: 60 }],
    },
    {
      name: "a deploy that ends while another project is open lands on its own project",
      actions: [{ t: "deploy" }, { t: "open", project: 1 }, { t: "wait", ms: 40 }],
    },
    {
      name: "an unsaved edit survives a rescan and a project switch, and a chat change asks before writing over it",
      actions: [{ t: "edit", path: HERO }, { t: "rescan" }, { t: "open", project: 1 }, { t: "open", project: 0 }, { t: "chat", mode: "ok" }, { t: "drafts", choice: "save" }],
    },
    {
      name: "a change that breaks the build, then a refresh while it is repaired, then a stop",
      actions: [{ t: "chat", mode: "broken" }, { t: "rescan" }, { t: "stop" }, { t: "wait", ms: 30 }],
    },
    {
      name: "a rebuild whose project is left for another one: its results stay on its own project",
      actions: [{ t: "rebuild" }, { t: "open", project: 1 }],
    },
    {
      name: "a rate-limited change still applies; a failed one ends the run",
      actions: [{ t: "chat", mode: "limited" }, { t: "wait", ms: 60 }, { t: "chat", mode: "fail" }, { t: "wait", ms: 60 }],
    },
  ])("$name", { timeout: 60_000 }, async ({ actions }) => {
    await runSequence(actions);
  });
});
