// The studio's run in the real window, clicked as a user would: a
// generation whose AI service rate-limits its first request and then
// answers slowly is left for the projects screen, and the running project's
// studio is opened: it shows the run (its steps, Stop, a stage that is not
// Idle) until it ends Ready. Then text typed in the editor and not saved
// survives Rescan and the file refresh, and a chat change asks before
// writing over it (Escape keeps the text), in English and in Arabic.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { startFakeSearchService } from "../fakes/business-search/server.mjs";
import { App } from "./lib/app.mjs";
import { KEYS, drive, openWithKey } from "./lib/drive.mjs";

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "End to end" })}.c2lnbmF0dXJl`;

let app;
let ui;
let ai;
let search;
let projectId;
let limitedPrompt = null;

before(async () => {
  search = await startFakeSearchService();
  const site = siteScript(makeSite());
  ai = await startFakeAiService(async (request) => {
    // The first generation request is refused with a rate limit and asked to
    // wait a second; every generation reply then takes its time, so that the
    // run is still going when the test opens its studio.
    const generation = request.prompt !== "ping" && !request.prompt.startsWith("Below is a landing page project");
    if (generation && limitedPrompt === null) {
      limitedPrompt = request.prompt;
      return { status: 429, body: { message: "Too many requests" }, headers: { "retry-after": "1" } };
    }
    return { ...(await site(request)), delayMs: generation ? 4000 : 0 };
  });
  app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
  ui = drive(app);
  await openWithKey(app, KEY);
});

after(async () => {
  if (projectId !== undefined) await app?.invoke("stop_dev_server", { projectId }).catch(() => {});
  await app?.stop();
  await ai?.close();
  await search?.close();
});

const stage = () => ui.text('[data-testid="studio-stage"]');

test("opening the studio of a running generation shows that run until it ends Ready, although the AI rate-limited it", { timeout: 600_000 }, async () => {
  await ui.typeInto('[data-testid="search-type"]', "car rental");
  await ui.typeInto('[data-testid="search-country"]', "tunisia");
  await ui.click('[data-testid="search-submit"]');
  await ui.click('[aria-label="Sahara Car Rental"] [data-testid="select-business"]');
  await ui.click('[data-testid="generate-button"]');
  await app.waitFor(`return document.querySelector('[data-testid="run-steps"] [data-status="running"]') !== null`, { timeoutMs: 30_000, what: "a running step" });

  // The project exists once the shared template is ready (a first start prepares it).
  const end = Date.now() + 240_000;
  while ((await app.invoke("list_projects", {})).value?.length !== 1) {
    if (Date.now() > end) throw new Error("the generation did not create its project");
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  // In-app navigation (a page load would end the run): Projects, then the running project's studio.
  await ui.click('[data-testid="side-nav"] a[href="/projects"]');
  const card = await app
    .waitFor(`return document.querySelector('[data-testid="project-card"]')?.dataset.projectId`, { timeoutMs: 30_000, what: "the project's card" })
    .catch(async (failure) => {
      await ui.screenshot("failed-studio-runs-projects.png");
      throw failure;
    });
  projectId = card;
  await ui.click(`[data-project-id="${projectId}"] [data-testid="project-open"]`);
  await ui.find('[data-testid="studio"]');
  await ui.find('[data-testid="step-list"]');
  const shown = await stage();
  assert.notEqual(shown, "Idle", "the stage of the running project is not Idle");
  assert.ok(await app.eval(`return [...document.querySelectorAll('[data-testid="step-list"] button')].some((b) => b.textContent.includes("Stop"))`), "Stop is offered");
  assert.equal(await app.eval(`return document.querySelector('[aria-label="Describe a change to the website"]').disabled`), true, "the chat waits for the run");
  await ui.screenshot("studio-running-en.png");

  // The file panel's refresh during the run keeps it.
  await ui.click('[aria-label="Refresh file list"]').catch(() => undefined);
  await ui.find('[data-testid="step-list"]');

  // The run ends Ready once its preview has started; then the steps go.
  await app.waitFor(
    `return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready" && document.querySelector('[data-testid="step-list"]') === null`,
    { timeoutMs: 480_000, what: "the run to end Ready" },
  );
  assert.ok(limitedPrompt !== null, "the service rate-limited a request");
  assert.ok(ai.prompts.filter((prompt) => prompt === limitedPrompt).length >= 2, "the rate-limited request was asked again");
  const project = await app.invoke("get_project", { projectId });
  assert.equal(project.value.status, "ready");
});

test("unsaved editor text survives Rescan and the refresh, and a chat change asks before writing over it", { timeout: 120_000 }, async () => {
  await ui.click('[data-path="src/App.jsx"]');
  await ui.find(".cm-content", { timeoutMs: 30_000 });
  await ui.click(".cm-content");
  await ui.chord(KEYS.control, KEYS.home);
  await ui.keys([..."// not saved yet", KEYS.enter]);
  await ui.find('[data-testid="editor-unsaved"]');

  await ui.click('[data-testid="studio-rescan"]');
  await ui.find('[data-testid="editor-unsaved"]');
  await ui.click('[aria-label="Refresh file list"]');
  await app.waitFor(`return document.querySelector(".cm-content")?.textContent.startsWith("// not saved yet")`, { what: "the unsaved text after the refresh" });
  await ui.find('[data-testid="editor-unsaved"]');

  // A chat change asks first; Escape cancels it and keeps the text.
  const asked = ai.prompts.length;
  await ui.click('[data-testid="chat-input"]');
  await ui.keys([..."Make the hero darker"]);
  await ui.chord(KEYS.control, KEYS.enter);
  await ui.find('[data-testid="drafts-dialog"]');
  const focused = await app.eval(`return document.activeElement?.dataset.testid ?? null`);
  assert.equal(focused, "drafts-save", "Save and continue takes the focus");
  assert.match(await ui.text('[data-testid="drafts-dialog"]'), /src\/App\.jsx/);
  await ui.screenshot("studio-drafts-en.png");
  await ui.keys([KEYS.escape]);
  await app.waitFor(`return document.querySelector('[data-testid="drafts-dialog"]') === null`, { what: "the dialog to close" });
  await ui.find('[data-testid="editor-unsaved"]');
  assert.equal(ai.prompts.length, asked, "nothing was sent to the AI");
  const onDisk = readFileSync(join(app.home, "Corvane", "projects", projectId, "src", "App.jsx"), "utf8");
  assert.ok(!onDisk.startsWith("// not saved yet"), "the file on disk is untouched");

  // In Arabic, dark: the same question, mirrored; Tab moves through its buttons.
  await app.eval(`document.querySelector('[role="radio"][lang="ar"]')?.click(); return true;`);
  await app.waitFor(`return document.documentElement.lang === "ar"`, { what: "the Arabic interface" });
  await app.eval(`document.documentElement.classList.add("dark"); return true;`);
  await ui.click('[data-testid="chat-input"]');
  await ui.keys([..."Darker hero"]);
  await ui.chord(KEYS.control, KEYS.enter);
  await ui.find('[data-testid="drafts-dialog"]');
  assert.equal(await app.eval(`return getComputedStyle(document.querySelector('[data-testid="drafts-dialog"]')).direction`), "rtl");
  await ui.keys([KEYS.tab]);
  assert.equal(await app.eval(`return document.querySelector('[data-testid="drafts-dialog"]').contains(document.activeElement)`), true, "the focus stays in the dialog");
  await ui.screenshot("studio-drafts-ar-dark.png");
  await ui.keys([KEYS.escape]);
  await ui.find('[data-testid="editor-unsaved"]');
});

test("at 1024 × 768 the side panels fold behind toggles and the preview keeps at least 400 px", { timeout: 120_000 }, async () => {
  await app.cmd("POST", "/window/rect", { width: 1024, height: 768 });
  await app.waitFor(`return window.innerWidth <= 1024`, { what: "the smaller window" });
  await app.eval(`document.getElementById("studio-tab-preview").click(); return true;`);
  await app.waitFor(`return document.getElementById("studio-tab-preview")?.getAttribute("aria-selected") === "true"`, { what: "the preview tab" });
  const previewWidth = () => app.eval(`return Math.round(document.querySelector("#studio-panel-preview").getBoundingClientRect().width)`);
  // The layout follows the resized window a frame or two later.
  const wide = (what) =>
    app.waitFor(`return document.querySelector("#studio-panel-preview").getBoundingClientRect().width >= 400`, { timeoutMs: 5000, what }).catch(async () => {
      await ui.screenshot("failed-studio-1024.png");
      assert.fail(`the preview is ${await previewWidth()} px wide ${what}`);
    });
  for (const locale of ["ar", "en"]) {
    await app.eval(`document.querySelector('[role="radio"][lang="${locale}"]')?.click(); return true;`);
    await app.waitFor(`return document.documentElement.lang === "${locale}"`, { what: `the ${locale} interface` });
    await ui.find('[data-testid="studio-toggle-chat"]');
    // The navigation folds to a rail of icons whose links keep their names.
    const nav = await app.eval(`const aside = document.querySelector('[data-testid="side-nav"]');
      return { rail: aside.dataset.rail, width: Math.round(aside.getBoundingClientRect().width), names: [...aside.querySelectorAll("nav a")].map((a) => a.textContent.trim()).filter(Boolean).length };`);
    assert.deepEqual({ rail: nav.rail, narrow: nav.width <= 72, names: nav.names }, { rail: "true", narrow: true, names: 9 });
    await wide("with the panels folded");
    await ui.screenshot(`studio-1024-folded-${locale}.png`);
    await ui.click('[data-testid="studio-toggle-chat"]');
    await ui.find('[data-testid="chat-input"]');
    await wide("with the chat open");
    await ui.screenshot(`studio-1024-${locale}.png`);
    await ui.click('[data-testid="studio-toggle-files"]');
    assert.equal(await app.eval(`return document.querySelector('[data-testid="chat-input"]') === null`), true, "one panel at a time");
    await wide("with the files open");
    await ui.click('[data-testid="studio-toggle-files"]');
  }
  await app.cmd("POST", "/window/rect", { width: 1440, height: 900 });
  await app.waitFor(`return document.querySelector('[data-testid="side-nav"]').dataset.rail === undefined`, { what: "the full navigation again" });
});

test("a phone number the business details do not hold is shown in the studio with what the details say", { timeout: 180_000 }, async () => {
  // Wide again, with the chat panel in its place.
  await app.cmd("POST", "/window/rect", { width: 1440, height: 900 });
  await app.waitFor(`return window.innerWidth >= 1200 && !!document.querySelector('[data-testid="chat-input"]')`, { what: "the wide studio" });
  const hero = "src/components/Hero.jsx";
  ai.setScript(async (request) =>
    request.prompt.includes("USER REQUEST")
      ? { text: jsonReply({ [hero]: `export default function Hero() {\n  return <section id="hero"><h1>Call us on +216 99 123 456</h1></section>;\n}\n` }, { summary: "Added a phone number." }) }
      : { text: "{}" },
  );
  await ui.click('[data-testid="chat-input"]');
  await ui.keys([..."Add our phone number to the hero"]);
  await ui.chord(KEYS.control, KEYS.enter);
  // The unsaved App.jsx of the earlier test is discarded on the way.
  await ui.find('[data-testid="drafts-dialog"]');
  await ui.click('[data-testid="drafts-discard"]');
  const shown = await app.waitFor(`return document.querySelector('[data-testid="fact-warnings"]')?.textContent`, { timeoutMs: 120_000, what: "the fact warnings" });
  assert.match(shown, /Check these facts/);
  assert.match(shown, /\+216 99 123 456/);
  assert.match(shown, /The business details say: \u2066\+216 71 000 001\u2069/);
  await ui.screenshot("studio-facts-en.png");
  await app.eval(`document.querySelector('[role="radio"][lang="ar"]')?.click(); return true;`);
  await app.waitFor(`return document.querySelector('[data-testid="fact-warnings"]')?.textContent.includes("تقول بيانات")`, { what: "the Arabic fact warnings" });
  await ui.screenshot("studio-facts-ar.png");
  await app.eval(`document.querySelector('[role="radio"][lang="en"]')?.click(); return true;`);
});
