// The studio, the projects screen and the deploy panel in the real window:
// a project generated beforehand through the headless core and the AI
// stand-in is opened from the projects screen, edited in the code editor,
// previewed from the real dev server, changed through the chat and undone,
// deployed through the Vercel stand-in and deleted.
//
// The core hands the AI address it was started with (GEMINI_API_URL) to the
// interface, so the window's chat reaches the stand-in.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { App, ROOT } from "./lib/app.mjs";
import { KEYS, drive } from "./lib/drive.mjs";
import { generateProject } from "./lib/engine.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let app;
let ai;
let home;
let project;
let projectDir;
const vercelState = { dir: "" };

before(async () => {
  ai = await startFakeAiService(siteScript(makeSite(), { wholeSiteOnFirst: true }));
  // The project is made by the headless core in the home the window will use.
  const core = await startHeadlessCore();
  home = core.home;
  try {
    project = await generateProject(core, ai.url);
  } finally {
    await core.dispose({ keepHome: true });
  }
  projectDir = join(home, "Corvane", "projects", project.id);

  vercelState.dir = join(home, "fake-vercel");
  mkdirSync(vercelState.dir, { recursive: true });
  writeFileSync(join(vercelState.dir, "login-account"), "e2e-user");
  app = await App.start({
    home,
    env: {
      GEMINI_API_URL: ai.url,
      VERCEL_CLI_PATH: join(ROOT, "tests", "fakes", "vercel"),
      CORVANE_FAKE_VERCEL_STATE: vercelState.dir,
    },
  });
  // A stored key, so that the key dialog does not open over the screens.
  await app.navigate("corvane://app/projects");
  await app.waitFor(`return !!window.__CORVANE__`);
  const saved = await app.invoke("api_key_set", { key: TEST_KEY });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await app.refresh();
});

const b64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const TEST_KEY = `${b64url({ alg: "HS256", typ: "JWT" })}.${b64url({ name: "E2E" })}.c2lnbmF0dXJl`;

after(async () => {
  // Preview servers outlive the window by design; the test's own must not.
  if (project !== undefined) await app?.invoke("stop_dev_server", { projectId: project.id }).catch(() => {});
  await app?.stop();
  await ai?.close();
});

// Small W3C WebDriver helpers on top of the app's client (lib/drive.mjs),
// bound once the app has started.
const find = (css, options) => drive(app).find(css, options);
const click = (css) => drive(app).click(css);
/** Clicks through the page's own script, for controls that only show on hover. */
const scriptClick = (css) => app.eval(`document.querySelector(arguments[0]).click(); return true;`, [css]);
const text = (css) => drive(app).text(css);
const typeKeys = (keys) => drive(app).keys(keys);
const chord = (modifier, key) => drive(app).chord(modifier, key);
const CONTROL = KEYS.control;

/** The text of the preview's page, read inside its frame. */
async function previewText() {
  const frame = await find('[data-testid="preview-frame"]');
  await app.cmd("POST", "/frame", { id: { [ELEMENT]: frame } });
  try {
    return await app.eval(`return document.body ? document.body.innerText : ""`);
  } finally {
    await app.cmd("POST", "/frame/parent", {});
  }
}

async function waitForPreview(predicate, what) {
  const end = Date.now() + 60000;
  for (;;) {
    const body = await previewText().catch(() => "");
    if (predicate(body)) return body;
    if (Date.now() > end) throw new Error(`timed out waiting for the preview to show ${what}; it shows: ${body.slice(0, 200)}`);
    await sleep(300);
  }
}

/** A screenshot once the page has painted its latest state. */
async function settledScreenshot(name) {
  await app.run(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  await sleep(800);
  return app.screenshot(name);
}

/** On a failure: a screenshot and the chat and output texts, to see what the window showed. */
async function dumpOnFailure(name, body) {
  try {
    return await body();
  } catch (failure) {
    await app.screenshot(`failed-${name}.png`).catch(() => {});
    const shown = await app
      .eval(`return [document.querySelector('[data-testid="chat-messages"]')?.innerText, document.querySelector('[data-testid="output-lines"]')?.innerText, document.querySelector('[role="dialog"]')?.innerText].join("\\n----\\n")`)
      .catch(() => "");
    failure.message += `\n${shown}`;
    throw failure;
  }
}

async function setLanguageAndTheme(locale, theme) {
  await app.eval(`localStorage.setItem("corvane:locale", arguments[0]); localStorage.setItem("corvane:theme", arguments[1]); return true;`, [locale, theme]);
  await app.refresh();
}

test("the projects screen opens the generated project in the studio, whose tree lists its files", async () => {
  await app.navigate("corvane://app/projects");
  await find(`[data-project-id="${project.id}"]`);
  await expectAccessible(app, "projects, a list (en, light)");
  await click(`[data-project-id="${project.id}"] [data-testid="project-open"]`);
  await app.waitFor(`return location.pathname === "/studio/${project.id}"`, { what: "the studio route" });
  await find('[data-testid="studio"]');
  await find('[role="tree"] [data-path="src/App.jsx"]');
  const tree = await text('[role="tree"]');
  for (const name of ["src", "App.jsx", "index.html"]) assert.ok(tree.includes(name), `tree lacks ${name}: ${tree}`);
});

test("the file tree is one Tab stop; the arrow keys move inside it and Enter opens a file", async () => {
  await app.eval(`document.querySelector('[role="tree"] [tabindex="0"]').focus(); return true;`);
  assert.equal(await app.eval(`return document.querySelectorAll('[role="tree"] [tabindex="0"]').length`), 1, "one row takes the Tab");
  const focusedPath = () => app.eval(`return document.activeElement?.dataset.rowPath ?? null`);
  await typeKeys([KEYS.home]);
  const first = await focusedPath();
  await typeKeys(["\uE015"]); // Arrow down.
  const second = await focusedPath();
  assert.notEqual(second, first);
  await typeKeys(["\uE013"]); // Arrow up.
  assert.equal(await focusedPath(), first);
  // The last row is a file at the top of the project; Enter opens it in the code view.
  await typeKeys(["\uE010"]); // End.
  const last = await focusedPath();
  await typeKeys([KEYS.enter]);
  await app.waitFor(`return document.getElementById("studio-tab-code")?.getAttribute("aria-selected") === "true"`, { what: "the code view" });
  await find(".cm-content", { timeoutMs: 30000 });
  assert.equal(await app.eval(`return document.querySelector('[role="tree"] [aria-selected="true"] [data-row-path]')?.dataset.rowPath`), last);
  assert.equal(await app.eval(`return document.querySelectorAll('[role="tree"] [tabindex="0"]').length`), 1, "still one Tab stop");
});

test("a change typed in the code editor is saved to disk with Ctrl+S", async () => {
  await click('[data-path="src/App.jsx"]');
  await find(".cm-content", { timeoutMs: 30000 });
  await expectAccessible(app, "the studio with the code editor (en, light)");
  await click(".cm-content");
  await chord(CONTROL, "\uE011"); // Ctrl+Home: the start of the file.
  await typeKeys([..."// edited in the studio", "\uE007"]);
  await find('[data-testid="editor-unsaved"]');
  await chord(CONTROL, "s");
  await app.waitFor(`return !document.querySelector('[data-testid="editor-unsaved"]')`, { what: "the unsaved marker to go" });
  const onDisk = readFileSync(join(projectDir, "src", "App.jsx"), "utf8");
  assert.ok(onDisk.startsWith("// edited in the studio\n"), onDisk.slice(0, 80));
});

test("the preview shows the site served by the real dev server", async () => {
  await click("#studio-tab-preview");
  const running = await app.eval(`return !!document.querySelector('[data-testid="preview-frame"]')`);
  if (!running) await click('[data-testid="preview-start"]');
  await find('[data-testid="preview-frame"]', { timeoutMs: 60000 });
  const src = await app.eval(`return document.querySelector('[data-testid="preview-frame"]').getAttribute("src")`);
  assert.match(src, /^http:\/\/(127\.0\.0\.1|localhost):\d+\/?$/);
  await waitForPreview((body) => body.includes("Hero") && body.includes("Footer"), "the generated components");
});

/**
 * Open TCP connections from this machine to a local port, read from the
 * kernel's tables: the preview's page keeps one (the dev server's
 * live-reload socket) for as long as it is shown.
 */
function connectionsTo(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, "0");
  let count = 0;
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    let text = "";
    try {
      text = readFileSync(table, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const [, , remote, state] = line.trim().split(/\s+/);
      // State 01 is an established connection.
      if (remote?.endsWith(`:${hex}`) && state === "01") count += 1;
    }
  }
  return count;
}

async function waitForConnections(port, expected, what) {
  const end = Date.now() + 30000;
  for (;;) {
    // Idle keep-alive connections of the page's plain requests close on
    // the server's own timeout, a few seconds after the last request.
    const count = connectionsTo(port);
    if (count === expected) return;
    if (Date.now() > end) throw new Error(`${what}: ${count} connections to the preview's server, expected ${expected}`);
    await sleep(500);
  }
}

test("closing and opening the studio again leaves one preview page and one live-reload connection", async () => {
  const src = await app.eval(`return document.querySelector('[data-testid="preview-frame"]').getAttribute("src")`);
  const port = Number(new URL(src).port);
  await waitForConnections(port, 1, "the studio open");
  for (let round = 0; round < 3; round += 1) {
    await click('[data-testid="side-nav"] a[href="/projects"]');
    await find(`[data-project-id="${project.id}"]`);
    assert.equal(await app.eval(`return document.querySelectorAll("iframe").length`), 0, "a frame outlived the studio");
    await click(`[data-project-id="${project.id}"] [data-testid="project-open"]`);
    await find('[data-testid="preview-frame"]', { timeoutMs: 60000 });
  }
  await click("#studio-tab-preview");
  await waitForPreview((body) => body.includes("Hero"), "the site again");
  assert.equal(await app.eval(`return document.querySelectorAll("iframe").length`), 1);
  await waitForConnections(port, 1, "after three openings");
  await click('[data-testid="side-nav"] a[href="/projects"]');
  await find(`[data-project-id="${project.id}"]`);
  await waitForConnections(port, 0, "the studio closed");
  await click(`[data-project-id="${project.id}"] [data-testid="project-open"]`);
  await find('[data-testid="preview-frame"]', { timeoutMs: 60000 });
  await click("#studio-tab-preview");
});

test("a chat instruction is answered with its files, the preview reloads with the change, and Undo puts the file back", () => dumpOnFailure("chat", async () => {
  const hero = "src/components/Hero.jsx";
  const before = readFileSync(join(projectDir, hero), "utf8");
  const changed = before.replace(">Hero<", ">Fresh bread every morning<");
  ai.setScript(async () => ({ text: jsonReply({ [hero]: changed }, { summary: "Gave the hero a new headline." }) }));

  await click('[aria-label="Describe a change to the website"]');
  await typeKeys([..."Change the hero headline"]);
  await chord(CONTROL, "\uE007");
  await app.waitFor(
    `const messages = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')];
     const last = messages.at(-1);
     return !!last && !last.querySelector(".animate-spin") && last.textContent.includes("Gave the hero a new headline.") && last.textContent.includes(${JSON.stringify(hero)});`,
    { timeoutMs: 120000, what: "the assistant's answer with its files" },
  );
  assert.equal(readFileSync(join(projectDir, hero), "utf8"), changed);
  await waitForPreview((body) => body.includes("Fresh bread every morning"), "the changed headline");
  await expectAccessible(app, "the studio with the preview, the chat and the output (en, light)");

  await click('[data-testid="chat-undo"]');
  await app.waitFor(`return [...document.querySelectorAll('[data-testid="chat-message"]')].some((m) => m.textContent.includes("Put back your page as it was before"))`, {
    timeoutMs: 120000,
    what: "the undo message",
  });
  assert.equal(readFileSync(join(projectDir, hero), "utf8"), before);
  await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready"`, { timeoutMs: 120000, what: "the rebuild after undo" });
  await waitForPreview((body) => !body.includes("Fresh bread every morning") && body.includes("Hero"), "the headline put back");
  await settledScreenshot("studio-en-light.png");
}));

test("deploying through the Vercel stand-in shows Live and the address", () => dumpOnFailure("deploy", async () => {
  // Signed out: the device sign-in shows its link, and the panel follows it until the user approves.
  await click('[data-testid="studio-deploy"]');
  await click('[data-testid="vercel-login"]');
  const link = await app.waitFor(`return document.querySelector('[data-testid="vercel-login-url"]')?.textContent`, { timeoutMs: 30000, what: "the sign-in link" });
  assert.equal(link, "https://vercel.com/oauth/device?user_code=WXYZ-1234");
  assert.equal(await app.eval(`return document.querySelector('[data-testid="deploy-button"]').disabled`), true);
  writeFileSync(join(vercelState.dir, "login-decision"), "approve");
  await find('[data-testid="vercel-account"]', { timeoutMs: 30000 });
  assert.match(await text('[data-testid="vercel-account"]'), /e2e-user/);
  await click('[data-testid="deploy-button"]');
  await find('[data-testid="deploy-live"]', { timeoutMs: 60000 });
  const url = await text('[data-testid="deploy-url"]');
  assert.match(url, /^https:\/\/\S+$/);
  await settledScreenshot("deploy-en-light.png");
  await expectAccessible(app, "the deploy dialog (en, light)");
  console.log(`deploy panel after deploying:\n${await text('[data-testid="deploy-dialog"]')}`);
  const stored = JSON.parse(readFileSync(join(projectDir, "corvane.json"), "utf8"));
  assert.equal(stored.deployment.status, "ready");
  assert.equal(stored.deployment.url, url);
}));

test("the studio and the deploy panel in Arabic with the dark theme", async () => {
  await setLanguageAndTheme("ar", "dark");
  await find('[data-testid="studio"]');
  await app.waitFor(`return document.documentElement.dir === "rtl" && document.documentElement.classList.contains("dark")`, { what: "Arabic and dark" });
  await find('[role="tree"] [data-path="src/App.jsx"]');
  await click('[data-path="src/App.jsx"]');
  await find(".cm-content", { timeoutMs: 30000 });
  // Code stays left to right inside the mirrored layout.
  assert.equal(await app.eval(`return getComputedStyle(document.querySelector(".cm-content")).direction`), "ltr");
  await settledScreenshot("studio-ar-dark.png");
  await expectAccessible(app, "the studio with the code editor (ar, dark)");
  await click('[data-testid="studio-deploy"]');
  await find('[data-testid="deploy-live"]', { timeoutMs: 30000 });
  await find('[data-testid="vercel-account"]', { timeoutMs: 30000 });
  await settledScreenshot("deploy-ar-dark.png");
  await expectAccessible(app, "the deploy dialog (ar, dark)");
  await setLanguageAndTheme("en", "light");
});

test("deleting the project leads to the empty state", async () => {
  await app.invoke("stop_dev_server", { projectId: project.id });
  await app.navigate("corvane://app/projects");
  await find(`[data-project-id="${project.id}"]`);
  await scriptClick(`[data-project-id="${project.id}"] [data-testid="project-delete"]`);
  await click('[data-testid="confirm-delete"]');
  await find('[data-testid="projects-empty"]', { timeoutMs: 30000 });
});
