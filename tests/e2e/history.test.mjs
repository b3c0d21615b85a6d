// The history of a site in the real window: a generation, a chat change
// and an editor save each leave one version; the History panel lists them
// and shows the chat change's diff; the history is still there after a
// restart; restoring the generated version puts its files back as a fourth
// version; a deploy through the Vercel stand-in marks that version Live;
// and plain git reads the same history.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript } from "../fakes/ai-service/server.mjs";
import { App, ROOT } from "./lib/app.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { KEYS, drive } from "./lib/drive.mjs";
import { dumpOnFailure as dumpOnFailureOf, startSiteHome, studioReady } from "./lib/site-home.mjs";

const HERO = "src/components/Hero.jsx";

let app;
let ui;
let ai;
let home;
let env;
let projectId;
let projectDir;
let generatedHero;
let generatedApp;
let vercelState;
let siteHome;

before(async () => {
  siteHome = await startSiteHome({
    name: "history",
    aiScript: siteScript(makeSite(), { wholeSiteOnFirst: true }),
    envFor: (folder) => {
      vercelState = join(folder, "fake-vercel");
      mkdirSync(vercelState, { recursive: true });
      writeFileSync(join(vercelState, "login-account"), "e2e-user");
      return { VERCEL_CLI_PATH: join(ROOT, "tests", "fakes", "vercel"), CORVANE_FAKE_VERCEL_STATE: vercelState };
    },
  });
  ({ app, ui, ai, home, env } = siteHome);
});

after(async () => {
  await siteHome?.close({ projectId, current: app });
});

/** On a failure: a screenshot and what the chat and the output said. */
const dumpOnFailure = (name, body) => dumpOnFailureOf(() => app, `history-${name}`, ["chat-messages", "output-lines"], body);

const ready = (what) => studioReady(app, what);

const rowMessages = () => app.eval(`return [...document.querySelectorAll('[data-testid="history-message"]')].map((m) => m.textContent)`);

async function openHistory(count) {
  await ui.click("#studio-tab-history");
  await app.waitFor(`return document.querySelectorAll('[data-testid="history-row"]').length === ${count}`, {
    timeoutMs: 30_000,
    what: `${count} versions in the History panel`,
  });
  return rowMessages();
}

async function openStudio() {
  await ui.click('[data-testid="side-nav"] a[href="/projects"]');
  await ui.click(`[data-project-id="${projectId}"] [data-testid="project-open"]`, { timeoutMs: 30_000 });
  await ui.find('[data-testid="studio"]');
}

test("a generation, a chat change and a saved edit are three versions, with the chat change's diff", { timeout: 600_000 }, () =>
  dumpOnFailure("three", async () => {
    await ui.typeInto('[data-testid="search-type"]', "car rental");
    await ui.typeInto('[data-testid="search-country"]', "tunisia");
    await ui.click('[data-testid="search-submit"]');
    await ui.click('[aria-label="Sahara Car Rental"] [data-testid="select-business"]');
    await ui.click('[data-testid="generate-button"]');
    // The project is there once the shared template is ready (a first start prepares it).
    const end = Date.now() + 300_000;
    for (;;) {
      const projects = (await app.invoke("list_projects", {})).value ?? [];
      if (projects.length === 1 && projects[0].status === "ready") {
        projectId = projects[0].id;
        break;
      }
      if (Date.now() > end) throw new Error("the generation did not finish");
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    projectDir = join(home, "Corvane", "projects", projectId);
    await openStudio();
    await ready("the generated project");
    generatedHero = readFileSync(join(projectDir, HERO), "utf8");
    generatedApp = readFileSync(join(projectDir, "src", "App.jsx"), "utf8");

    const changed = generatedHero.replace(">Hero<", ">Fresh bread every morning<");
    assert.notEqual(changed, generatedHero);
    ai.setScript(async () => ({ text: jsonReply({ [HERO]: changed }, { summary: "Gave the hero a new headline." }) }));
    // Typed into the field itself: the preview's frame may take the focus
    // while it loads.
    await ui.typeInto('[data-testid="chat-input"]', "Change the hero headline");
    await app.waitFor(`return document.querySelector('[data-testid="chat-input"]').value === "Change the hero headline"`, { what: "the typed instruction" });
    await ui.click('[data-testid="chat-input"] + button[type="submit"]');
    await app.waitFor(
      `const last = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')].at(-1);
       return !!last && !last.querySelector(".animate-spin") && last.textContent.includes("Gave the hero a new headline.");`,
      { timeoutMs: 180_000, what: "the chat change's answer" },
    );
    await ready("the chat change's build");

    await ui.click('[data-path="src/App.jsx"]');
    await ui.find(".cm-content", { timeoutMs: 30_000 });
    await ui.click(".cm-content");
    await ui.chord(KEYS.control, KEYS.home);
    await ui.keys([..."// edited in the studio", KEYS.enter]);
    await ui.find('[data-testid="editor-unsaved"]');
    await ui.chord(KEYS.control, "s");
    await app.waitFor(`return !document.querySelector('[data-testid="editor-unsaved"]')`, { what: "the save" });

    const messages = await openHistory(3);
    assert.equal(messages[0], "Saved src/App.jsx");
    assert.equal(messages[1], "Change the hero headline");
    assert.match(messages[2], /^Generated for Sahara Car Rental/);

    // The chat change's diff shows the changed line, in both layouts.
    await app.eval(`document.querySelectorAll('[data-testid="history-row"]')[1].click(); return true;`);
    await app.waitFor(
      `return [...document.querySelectorAll('[data-testid="history-file"]')].some((f) => f.dataset.path === ${JSON.stringify(HERO)} && f.querySelector(".cm-mergeView")?.textContent.includes("Fresh bread every morning"))`,
      { timeoutMs: 30_000, what: "the side-by-side diff of the hero" },
    );
    await ui.screenshot("history-diff-split.png");
    await app.eval(`[...document.querySelectorAll('[data-testid="history-details"] [role="radio"]')][1].click(); return true;`);
    await app.waitFor(`return !!document.querySelector('[data-testid="history-merge"] .cm-deletedChunk, [data-testid="history-merge"] .cm-changedLine')`, {
      timeoutMs: 30_000,
      what: "the unified diff",
    });
    await ui.screenshot("history-diff-unified.png");
  }),
);

test("after a restart the history is still there; restoring the generated version puts its files back as a fourth version", { timeout: 600_000 }, () =>
  dumpOnFailure("restore", async () => {
    await app.invoke("stop_dev_server", { projectId }).catch(() => {});
    await app.stop();
    app = await App.start({ home, env });
    ui = drive(app);
    await app.navigate("corvane://app/projects");
    await app.waitFor(`return !!window.__CORVANE__`);
    await openStudio();
    const messages = await openHistory(3);
    assert.equal(messages[1], "Change the hero headline");

    await app.eval(`document.querySelectorAll('[data-testid="history-row"]')[2].click(); return true;`);
    await ui.click('[data-testid="history-restore"]');
    await app.waitFor(`return document.querySelectorAll('[data-testid="history-row"]').length === 4`, { timeoutMs: 60_000, what: "the restore's version" });
    assert.match((await rowMessages())[0], /^Restored the version of \d{1,2} [A-Z][a-z]{2} \d{2}:\d{2}$/);
    assert.equal(readFileSync(join(projectDir, HERO), "utf8"), generatedHero);
    assert.equal(readFileSync(join(projectDir, "src", "App.jsx"), "utf8"), generatedApp);
    await ready("the build after the restore");
  }),
);

test("a deploy through the Vercel stand-in marks its version Live, and git reads the same history", { timeout: 300_000 }, () =>
  dumpOnFailure("deploy", async () => {
    await ui.click('[data-testid="studio-deploy"]');
    await ui.click('[data-testid="vercel-login"]');
    await app.waitFor(`return document.querySelector('[data-testid="vercel-login-url"]')?.textContent`, { timeoutMs: 30_000, what: "the sign-in link" });
    writeFileSync(join(vercelState, "login-decision"), "approve");
    await ui.find('[data-testid="vercel-account"]', { timeoutMs: 30_000 });
    await ui.click('[data-testid="deploy-button"]');
    await ui.find('[data-testid="deploy-live"]', { timeoutMs: 120_000 });
    await ui.keys([KEYS.escape]);
    await app.waitFor(`return document.querySelector('[data-testid="deploy-dialog"]') === null`, { what: "the dialog to close" });

    await openHistory(4);
    await app.waitFor(`return !!document.querySelector('[data-testid="history-row"] [data-testid="history-live"]')`, { what: "the Live mark" });
    const live = await app.eval(`return document.querySelector('[data-testid="history-live"]').closest('[data-testid="history-row"]').dataset.version`);
    const newest = await app.eval(`return document.querySelector('[data-testid="history-row"]').dataset.version`);
    assert.equal(live, newest, "the deployed version is the restored one");
    const stored = JSON.parse(readFileSync(join(projectDir, "corvane.json"), "utf8"));
    assert.equal(stored.deployment.version, newest);
    await ui.screenshot("history-live.png");
    await expectAccessible(app, "the History panel (en, light)");
    // The same panel in Arabic, dark: mirrored, with its messages and marks.
    await app.eval(`document.documentElement.classList.add("dark"); document.querySelector('[role="radio"][lang="ar"]').click(); return true;`);
    await app.waitFor(`return document.documentElement.lang === "ar"`, { what: "the Arabic interface" });
    await ui.screenshot("history-ar-dark.png");
    await expectAccessible(app, "the History panel (ar, dark)");
    await app.eval(`document.documentElement.classList.remove("dark"); document.querySelector('[role="radio"][lang="en"]').click(); return true;`);

    const log = execFileSync("git", ["-C", projectDir, "log", "--format=%s"], { encoding: "utf8" }).trim().split("\n");
    assert.deepEqual(log, await rowMessages());
    assert.equal(execFileSync("git", ["-C", projectDir, "status", "--porcelain"], { encoding: "utf8" }), "", "nothing left unrecorded");
  }),
);
