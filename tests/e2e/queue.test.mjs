// Many businesses in one go, in the real window: three businesses picked
// from the stand-in search are queued with deploy when ready and reach Ready
// with live addresses from the stand-in Vercel CLI, without a click; the
// projects screen lists the batch; "Send to the business" opens a wa.me
// address through the system opener (a stand-in desktop entry). Then a queue
// of five is cut off by SIGKILL while its third site is made, and a new
// start shows where it stood and finishes it without a duplicate.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { sampleListings, shapes, startFakeSearchService } from "../fakes/business-search/server.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { App, ROOT } from "./lib/app.mjs";
import { KEYS, drive, openWithKey } from "./lib/drive.mjs";

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "End to end" })}.c2lnbmF0dXJl`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The AI stand-in answers every business with the same small site; while
// `slowBusiness` is set, prompts for that business wait, so that the test
// can kill Corvane while its site is being made. While `held` is set, the
// prompts for its business are not answered until it is released, so that
// an item stays running for as long as a test needs it to.
let slowBusiness = null;
let held = null;
function hold(business) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  held = { business, gate };
  return () => {
    if (held?.gate === gate) held = null;
    release();
  };
}
const script = siteScript(makeSite(), { wholeSiteOnFirst: true });
const ai = await startFakeAiService(async (request) => {
  if (held !== null && request.prompt.includes(held.business)) await held.gate;
  return {
    ...(await script(request)),
    delayMs: slowBusiness !== null && request.prompt.includes(slowBusiness) ? 1500 : 0,
  };
});
let listingCount = 3;
let searchOrigin = "";
const search = await startFakeSearchService((request) => ({
  body: shapes.dataItems(sampleListings(searchOrigin, { type: request.query.type ?? "", country: request.query.country ?? "", count: listingCount })),
}));
searchOrigin = search.url;
// The apps still running; each leaves this list when it is stopped, so the
// end of the file ends the preview servers of those still running only.
const apps = [];
after(async () => {
  for (const app of apps.splice(0)) {
    // Preview servers outlive the window by design; they are this test's to end.
    const projects = await app.invoke("list_projects", {}).catch(() => null);
    for (const project of projects?.ok ? projects.value : []) await app.invoke("stop_dev_server", { projectId: project.id }).catch(() => {});
    await app.stop().catch(() => {});
  }
  await ai.close();
  await search.close();
});

/**
 * A home whose system opener is a stand-in: a desktop entry that handles web
 * and mail addresses by writing them to a file, so what Corvane hands the
 * system is captured without a browser.
 */
function homeWithOpener() {
  const home = mkdtempSync(join(tmpdir(), "corvane-e2e-queue-"));
  const opened = join(home, "opened.txt");
  const stub = join(home, "opener-stub");
  writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
  chmodSync(stub, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "opener-stub.desktop"),
    `[Desktop Entry]\nType=Application\nName=Opener stand-in\nExec=${stub} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n`,
  );
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(
    join(home, ".config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=opener-stub.desktop\nx-scheme-handler/http=opener-stub.desktop\nx-scheme-handler/mailto=opener-stub.desktop\n",
  );
  const vercel = join(home, "fake-vercel");
  mkdirSync(vercel, { recursive: true });
  writeFileSync(join(vercel, "account"), "e2e-user");
  return { home, opened, vercel };
}

async function startApp(home, vercel) {
  const app = await App.start({
    home,
    env: {
      GOOGLE_MAPS_SCRAPER_URL: search.url,
      GEMINI_API_URL: ai.url,
      VERCEL_CLI_PATH: join(ROOT, "tests", "fakes", "vercel"),
      CORVANE_FAKE_VERCEL_STATE: vercel,
    },
  });
  apps.push(app);
  return app;
}

const states = (app) => app.eval(`return [...document.querySelectorAll('[data-testid="queue-item"]')].map((item) => item.dataset.state).join(" ")`);

async function setLook(app, { locale, dark }) {
  await app.eval(
    `document.documentElement.classList.toggle("dark", arguments[1]); document.querySelector('[role="radio"][lang="' + arguments[0] + '"]').click(); return true;`,
    [locale, dark],
  );
  await app.waitFor(`return document.documentElement.lang === "${locale}"`, { what: `the ${locale} interface` });
  // The colours move to the new theme by transitions; the contrast check
  // and the screenshots wait for them to end (a spinner's endless turn aside).
  await app.waitFor(
    `return document.getAnimations().every((animation) => animation.playState !== "running" || animation.effect?.getTiming().iterations === Infinity)`,
    { what: "the theme's transitions to end" },
  );
}

async function searchAndPick(app, ui, count, picked = count) {
  await ui.typeInto('[data-testid="search-type"]', "car rental");
  await ui.typeInto('[data-testid="search-country"]', "tunisia");
  await ui.click('[data-testid="search-submit"]');
  await app.waitFor(`return document.querySelectorAll('[data-testid="result-card"]').length === ${count}`, { what: `${count} cards` });
  // The first card's toggle by keyboard (Tab to it, Space), the others by pointer.
  await app.eval(`document.querySelector('[data-testid="search-submit"]').focus(); return true;`);
  for (let presses = 0; presses < 60; presses += 1) {
    if (await app.eval(`return document.activeElement?.matches('[data-testid="batch-checkbox"]') ?? false`)) break;
    await ui.keys([KEYS.tab]);
  }
  assert.equal(await app.eval(`return document.activeElement?.matches('[data-testid="batch-checkbox"]') ?? false`), true, "the toggle is reached with Tab");
  await ui.keys([" "]);
  await app.waitFor(`return document.querySelector('[data-testid="batch-checkbox"]').checked`, { what: "the first card picked by keyboard" });
  const boxes = await app.eval(`return document.querySelectorAll('[data-testid="batch-checkbox"]').length`);
  for (let index = 1; index < picked; index += 1) {
    await app.eval(`document.querySelectorAll('[data-testid="batch-checkbox"]')[arguments[0]].click(); return true;`, [index]);
  }
  assert.equal(boxes, count);
}

async function untilQueue(app, done, what, timeoutMs = 300_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const answer = await app.invoke("get_generation_queue", {}).catch(() => null);
    const queue = answer?.ok ? answer.value : null;
    if (queue !== null && done(queue)) return queue;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(queue?.items.map((item) => [item.state, item.cause]))}`);
    await sleep(250);
  }
}

/** The corvane process that WebKitWebDriver started for this session. */
function corvanePid(app) {
  const pid = app.driver.pid;
  const children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  const found = children.find((child) => readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--automation"));
  assert.ok(found, "the application process is found under the driver");
  return found;
}

test("three businesses queued with deploy when ready reach Ready with live addresses, and one is sent its address", { timeout: 900_000 }, async (t) => {
  listingCount = 3;
  const { home, opened, vercel } = homeWithOpener();
  const app = await startApp(home, vercel);
  const ui = drive(app);
  await openWithKey(app, KEY);

  await t.test("picking three businesses shows the bar and the batch dialog", async () => {
    await searchAndPick(app, ui, 3);
    assert.equal(await ui.text('[data-testid="batch-count"]'), "3 businesses selected");
    assert.equal((await ui.text('[data-testid="batch-generate"]')).trim(), "Generate 3 sites");
    await ui.screenshot("queue-selection-en.png");
    await expectAccessible(app, "the batch selection (en)");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-selection-ar-dark.png");
    await expectAccessible(app, "the batch selection (ar, dark)");
    await setLook(app, { locale: "en", dark: false });

    await ui.click('[data-testid="batch-generate"]');
    await ui.find('[data-testid="batch-dialog"]');
    await expectAccessible(app, "the batch dialog (en)");
    // Escape closes the dialog without starting anything.
    await ui.keys([KEYS.escape]);
    await app.waitFor(`return !document.querySelector('[data-testid="batch-dialog"]')`, { what: "the dialog closed by Escape" });
    await ui.click('[data-testid="batch-generate"]');
    await ui.click('[data-testid="batch-style-each"]');
    await ui.click('[data-testid="batch-deploy"]');
    await ui.screenshot("queue-dialog-en.png");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-dialog-ar-dark.png");
    await expectAccessible(app, "the batch dialog (ar, dark)");
    await setLook(app, { locale: "en", dark: false });
    await ui.click('[data-testid="batch-start"]');
    await app.waitFor(`return location.pathname === "/queue"`, { what: "the queue screen" });
  });

  await t.test("the queue runs without a click and every site gets its live address", async () => {
    await app.waitFor(`return document.querySelector('[data-state="running"]')`, { what: "a running item", timeoutMs: 120_000 });
    await ui.screenshot("queue-running-en.png");
    await expectAccessible(app, "the queue running (en)");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-running-ar-dark.png");
    await expectAccessible(app, "the queue running (ar, dark)");
    await setLook(app, { locale: "en", dark: false });
    const queue = await untilQueue(app, (q) => q.items.every((item) => item.state === "ready" && item.liveUrl !== null), "three live sites", 600_000);
    assert.deepEqual(
      queue.items.map((item) => item.style),
      ["modern", "elegant", "vibrant"],
    );
    await app.waitFor(`return document.querySelector('[data-testid="queue-summary"]')`, { what: "the summary" });
    assert.equal(await ui.text('[data-testid="queue-progress"]'), "Queue 3 / 3");
    assert.match(await ui.text('[data-nav-path="/queue"]'), /Queue 3 \/ 3/);
    assert.equal(await app.eval(`return document.querySelectorAll('[data-testid="queue-item-live"]').length`), 3);
    await ui.screenshot("queue-summary-en.png");
    await expectAccessible(app, "the queue summary (en)");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-summary-ar-dark.png");
    await expectAccessible(app, "the queue summary (ar, dark)");
    await setLook(app, { locale: "en", dark: false });
  });

  await t.test("the message is edited in Settings, in each language", async () => {
    await app.navigate("corvane://app/settings");
    await ui.find('[data-testid="settings-send-template"]');
    await ui.typeInto('[data-testid="send-template-en"]', "Hi {name}, your new site: {url}");
    await app.eval(`document.querySelector('[data-testid="settings-send-template"]').scrollIntoView(); return true;`);
    await ui.screenshot("queue-send-template-en.png");
    await expectAccessible(app, "the message settings (en)");
    await setLook(app, { locale: "ar", dark: true });
    // The Arabic default shows once the Arabic table is in, though the card opened before it.
    assert.match(await app.eval(`return document.querySelector('[data-testid="send-template-ar"]').value`), /[\u0600-\u06FF]/);
    await app.eval(`document.querySelector('[data-testid="settings-send-template"]').scrollIntoView(); return true;`);
    await ui.screenshot("queue-send-template-ar-dark.png");
    await expectAccessible(app, "the message settings (ar, dark)");
    await setLook(app, { locale: "en", dark: false });
    await app.navigate("corvane://app/queue");
    await ui.find('[data-testid="queue-summary"]');
  });

  await t.test("Send to the business opens wa.me with the number's digits and the live address", async () => {
    const queue = (await app.invoke("get_generation_queue", {})).value;
    const sahara = queue.items.find((item) => item.business.name.startsWith("Sahara"));
    const index = queue.items.indexOf(sahara);
    await app.eval(`document.querySelectorAll('[data-testid="queue-item"]')[arguments[0]].querySelector('[data-testid="send-to-business"]').click(); return true;`, [index]);
    const end = Date.now() + 20_000;
    while (!existsSync(opened) && Date.now() < end) await sleep(100);
    const address = readFileSync(opened, "utf8").trim().split("\n").at(-1);
    const url = new URL(address);
    assert.equal(url.origin + url.pathname, "https://wa.me/21671000001");
    assert.equal(url.searchParams.get("text"), `Hi ${sahara.business.name}, your new site: ${sahara.liveUrl}`);
  });

  await t.test("the summary's link shows the three projects of the batch", async () => {
    await ui.click('[data-testid="queue-summary-projects"]');
    await app.waitFor(`return document.querySelectorAll('[data-testid="project-card"]').length === 3`, { what: "three project cards" });
    await ui.find('[data-testid="projects-batch-filter"]');
  });
});

test("a queue of five killed while the third site is made resumes where it stood, with nothing duplicated", { timeout: 900_000 }, async (t) => {
  listingCount = 5;
  const { home, vercel } = homeWithOpener();
  let app = await startApp(home, vercel);
  let ui = drive(app);
  await openWithKey(app, KEY);
  await searchAndPick(app, ui, 5);
  const third = await app.eval(`return document.querySelectorAll('[data-testid="result-card"] h3')[2].textContent`);
  slowBusiness = third;
  await ui.click('[data-testid="batch-generate"]');
  await ui.click('[data-testid="batch-start"]');

  await t.test("SIGKILL while the third item runs", async () => {
    await untilQueue(app, (q) => q.items[2].state === "running" && q.items[2].projectId !== null, "the third item running", 600_000);
    process.kill(corvanePid(app), "SIGKILL");
    apps.splice(apps.indexOf(app), 1);
    await app.stop();
    slowBusiness = null;
  });

  await t.test("a new start shows the queue where it stood, paused, and resuming finishes all five once", async () => {
    app = await startApp(home, vercel);
    ui = drive(app);
    await app.navigate("corvane://app/queue");
    await app.waitFor(`return document.querySelectorAll('[data-testid="queue-item"]').length === 5`, { what: "the five items", timeoutMs: 30_000 });
    assert.equal(await states(app), "ready ready waiting waiting waiting");
    await ui.find('[data-testid="queue-paused"]');
    assert.equal(await app.eval(`return document.querySelector('[data-pause-reason]').dataset.pauseReason`), "restart");
    await ui.screenshot("queue-restart-en.png");
    await expectAccessible(app, "the queue after a restart (en)");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-restart-ar-dark.png");
    await expectAccessible(app, "the queue after a restart (ar, dark)");
    await setLook(app, { locale: "en", dark: false });

    await ui.click('[data-testid="queue-resume"]');
    const queue = await untilQueue(app, (q) => q.items.every((item) => item.state === "ready"), "five ready sites", 600_000);
    const projects = (await app.invoke("list_projects", {})).value;
    const names = projects.map((project) => project.businessName).sort();
    assert.deepEqual(names, queue.items.map((item) => item.business.name).sort(), "one project per business");
    assert.equal(new Set(queue.items.map((item) => item.projectId)).size, 5);
  });
});

test("a manual generation while the queue runs asks whether to wait, pause the queue or cancel, by keyboard too", { timeout: 900_000 }, async (t) => {
  listingCount = 3;
  const { home, vercel } = homeWithOpener();
  const app = await startApp(home, vercel);
  const ui = drive(app);
  await openWithKey(app, KEY);
  // Two businesses are queued; the third is generated by hand.
  await searchAndPick(app, ui, 3, 2);
  const names = await app.eval(`return [...document.querySelectorAll('[data-testid="result-card"] h3')].map((name) => name.textContent)`);
  const [first, second, manual] = names;
  let release = hold(first);
  await ui.click('[data-testid="batch-generate"]');
  await ui.click('[data-testid="batch-start"]');
  await untilQueue(app, (q) => q.items[0].state === "running", "the first item running");

  const focused = () => app.eval(`return document.activeElement?.dataset.testid ?? document.activeElement?.textContent ?? null`);
  const dialogOpen = () => app.eval(`return !!document.querySelector('[data-testid="queue-manual-dialog"]')`);
  /** From the queue to the manual business's generate screen by the navigation, then its Generate by keyboard. */
  async function askForManualRun() {
    // In-app navigation: a page load would end the queue's run.
    await ui.click('[data-nav-path="/maps"]');
    await ui.click(`[aria-label="${manual}"] [data-testid="select-business"]`);
    await app.waitFor(`return document.querySelector('[data-testid="generate-beside-queue"]')`, { what: "Generate beside the running queue" });
    await app.eval(`document.querySelector('[data-testid="generate-beside-queue"]').focus(); return true;`);
    await ui.keys([KEYS.enter]);
    await ui.find('[data-testid="queue-manual-dialog"]');
  }

  await t.test("the dialog takes the focus on Wait, keeps Tab inside in order, and Escape cancels", async () => {
    await askForManualRun();
    assert.equal(await focused(), "queue-manual-wait", "waiting loses nothing, so it has the focus");
    const order = [];
    for (let press = 0; press < 3; press += 1) {
      await ui.keys([KEYS.tab]);
      order.push(await focused());
    }
    // Cancel, Pause the queue, Wait, and round again: the focus stays in the dialog.
    assert.deepEqual(order, ["Cancel", "queue-manual-pause", "queue-manual-wait"]);
    await ui.chord("\uE008", KEYS.tab);
    assert.equal(await focused(), "queue-manual-pause", "Shift+Tab goes back");
    await ui.screenshot("queue-manual-dialog-en.png");
    await expectAccessible(app, "the manual-run dialog (en)");
    await setLook(app, { locale: "ar", dark: true });
    await ui.screenshot("queue-manual-dialog-ar-dark.png");
    await expectAccessible(app, "the manual-run dialog (ar, dark)");
    await setLook(app, { locale: "en", dark: false });

    await ui.keys([KEYS.escape]);
    await app.waitFor(`return !document.querySelector('[data-testid="queue-manual-dialog"]')`, { what: "the dialog closed by Escape" });
    // A cancel leaves the queue as it was and starts nothing.
    const queue = (await app.invoke("get_generation_queue", {})).value;
    assert.equal(queue.paused, false);
    assert.equal(queue.items[0].state, "running");
    assert.ok(await app.eval(`return !!document.querySelector('[data-testid="inherited-run"]')`), "the generate screen still shows the queue's run");
    const projects = (await app.invoke("list_projects", {})).value;
    assert.equal(projects.filter((project) => project.businessName === manual).length, 0);
  });

  await t.test("Pause the queue stops the running item, which waits, and the manual site is made", async () => {
    await askForManualRun();
    await ui.keys([KEYS.tab, KEYS.tab]);
    assert.equal(await focused(), "queue-manual-pause");
    await ui.keys([KEYS.enter]);
    // The manual run goes ahead at once and ends in the studio of its project.
    await app.waitFor(`return location.pathname.startsWith("/studio/")`, { what: "the manual site's studio", timeoutMs: 600_000 });
    release();
    const queue = (await app.invoke("get_generation_queue", {})).value;
    assert.equal(queue.paused, true);
    assert.equal(queue.pauseReason, "user");
    assert.deepEqual(queue.items.map((item) => item.state), ["waiting", "waiting"]);
    const projects = (await app.invoke("list_projects", {})).value;
    assert.equal(projects.filter((project) => project.businessName === manual).length, 1);
  });

  await t.test("Wait lets the running item finish first, and the queue goes on by itself after the manual site", async () => {
    release = hold(second);
    await ui.click('[data-nav-path="/queue"]');
    await ui.click('[data-testid="queue-resume"]');
    await untilQueue(app, (q) => q.items[0].state === "ready" && q.items[1].state === "running", "the second item running", 600_000);
    await askForManualRun();
    // Enter takes the focused choice: Wait.
    await ui.keys([KEYS.enter]);
    await app.waitFor(`return !document.querySelector('[data-testid="queue-manual-dialog"]')`, { what: "the dialog closed by Wait" });
    assert.equal(await dialogOpen(), false);
    // Nothing of the manual site is made while the queue's item runs.
    await sleep(1000);
    let projects = (await app.invoke("list_projects", {})).value;
    assert.equal(projects.filter((project) => project.businessName === manual).length, 1);
    release();
    const ready = await untilQueue(app, (q) => q.items.every((item) => item.state === "ready"), "both items ready", 600_000);
    // The queue stood aside for the manual run only: paused for it, not by the user.
    assert.equal(ready.pauseReason, "manual");
    await app.waitFor(`return location.pathname.startsWith("/studio/")`, { what: "the second manual site's studio", timeoutMs: 600_000 });
    const ended = await untilQueue(app, (q) => !q.paused, "the queue no longer paused", 30_000);
    projects = (await app.invoke("list_projects", {})).value;
    const manualProjects = projects.filter((project) => project.businessName === manual);
    assert.equal(manualProjects.length, 2);
    assert.equal(ended.paused, false);
    assert.deepEqual(projects.map((project) => project.businessName).filter((name) => name !== manual).sort(), [first, second].sort());
  });
});
