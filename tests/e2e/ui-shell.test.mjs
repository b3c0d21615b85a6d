// The interface shell in the real window: the language chosen from the
// system's preferred languages, the mirrored Arabic layout with Latin
// digits, and language and theme switches that apply at once and survive a
// restart of the application.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App } from "./lib/app.mjs";

const running = [];

// WebKit takes its preferred languages from the process locale, and an
// Arabic locale is rarely installed. One is compiled here into a private
// folder (glibc's localedef, with LOCPATH pointing at it), so the test
// changes nothing on the machine.
let arabicEnv = null;
let arabicSkip = false;

before(() => {
  const locales = mkdtempSync(join(tmpdir(), "corvane-locales-"));
  try {
    execFileSync("localedef", ["-i", "ar_LB", "-f", "UTF-8", join(locales, "ar_LB.UTF-8")], { stdio: "pipe" });
    arabicEnv = { LOCPATH: locales, LANG: "ar_LB.UTF-8", LANGUAGE: "ar" };
  } catch (error) {
    arabicSkip = `no Arabic locale could be compiled (localedef: ${String(error.stderr ?? error.message).trim()})`;
  }
});

after(async () => {
  await Promise.all(running.map((app) => app.stop()));
});

async function start(options) {
  const app = await App.start(options);
  running.push(app);
  return app;
}

/** Screenshots after the colour transitions of a theme change have ended. */
async function screenshot(app, name) {
  await app.run(`const done = arguments[arguments.length - 1]; setTimeout(done, 500);`);
  return app.screenshot(name);
}

async function stop(app) {
  running.splice(running.indexOf(app), 1);
  await app.stop();
}

/** Opens a route and waits until the shell has rendered it. */
async function open(app, path) {
  await app.navigate(`corvane://app${path}`);
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`, { what: "the layout" });
}

// Without a readable key status the key dialog opens by itself at start; it
// is modal, so it is closed before the page is used or photographed.
async function closeKeyDialog(app) {
  await app.run(`
    const done = arguments[arguments.length - 1];
    setTimeout(() => {
      const dialog = document.querySelector('[data-testid="api-key-dialog"]');
      if (dialog) dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      setTimeout(() => done(document.querySelector('[data-testid="api-key-dialog"]') === null), 300);
    }, 300);`);
}

const STATE = `return {
  lang: document.documentElement.lang,
  dir: document.documentElement.dir,
  rtl: document.documentElement.classList.contains("rtl"),
  dark: document.documentElement.classList.contains("dark"),
  storedLocale: localStorage.getItem("corvane:locale"),
  storedTheme: localStorage.getItem("corvane:theme"),
  header: document.querySelector('[data-testid="header-title"]')?.textContent,
};`;

test("starts in Arabic, mirrored and with Latin digits, when the stored language is invalid", async (t) => {
  // The set-up installs Debian's locales package, so a missing Arabic locale
  // is a fault of the machine's set-up, not a reason to skip.
  assert.equal(arabicSkip, false, arabicSkip);
  const app = await start({ env: arabicEnv });
  await open(app, "/projects");
  assert.deepEqual(await app.eval(`return navigator.languages`), ["ar-LB"]);

  await app.eval(`localStorage.setItem("corvane:locale", "fr")`);
  await app.refresh();
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent === "المشاريع"`, {
    what: "the Arabic interface",
  });
  const state = await app.eval(STATE);
  assert.equal(state.dir, "rtl");
  assert.equal(state.rtl, true);
  assert.equal(state.storedLocale, "ar");
  assert.equal(state.header, "المشاريع");

  await closeKeyDialog(app);
  const layout = await app.eval(`
    const nav = document.querySelector('[data-testid="side-nav"]').getBoundingClientRect();
    const main = document.querySelector("main").getBoundingClientRect();
    return { navLeft: nav.left, navRight: nav.right, mainRight: main.right, width: window.innerWidth };`);
  assert.ok(layout.navLeft > layout.mainRight - 1, `the navigation sits right of the content: ${JSON.stringify(layout)}`);
  assert.ok(Math.abs(layout.navRight - layout.width) < 2, `the navigation touches the right edge: ${JSON.stringify(layout)}`);

  // This web view's own Arabic locale writes Arabic-Indic digits; the
  // interface's formatting locale must not, and nothing on screen may.
  const digits = await app.eval(`return {
    interfaceLocale: new Intl.NumberFormat("ar-u-nu-latn").format(1234567.5),
    interfaceDate: new Intl.DateTimeFormat("ar-u-nu-latn", { year: "numeric", day: "numeric", month: "long", timeZone: "UTC" }).format(Date.UTC(2026, 2, 14)),
    page: document.body.innerText,
  };`);
  assert.equal(digits.interfaceLocale, "1,234,567.5");
  assert.match(digits.interfaceDate, /14/);
  assert.doesNotMatch(digits.interfaceDate + digits.page, /[\u0660-\u0669\u06f0-\u06f9]/);

  // The system of this test prefers light colours; the Arabic screenshot is
  // kept in the dark theme, so both themes are seen in the artifacts.
  await app.eval(`if (!document.documentElement.classList.contains("dark")) document.querySelector('[data-testid="theme-toggle"]').click();`);
  await screenshot(app, "ui-shell-ar-dark.png");
});

test("language and theme switches apply at once and survive a restart", async () => {
  const home = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
  const env = { LANG: "C.UTF-8", LANGUAGE: "" };

  let app = await start({ home, env });
  await open(app, "/projects");
  await closeKeyDialog(app);
  const first = await app.eval(STATE);
  assert.equal(first.lang, "en");
  assert.equal(first.header, "Projects");

  // Both checks run in the same script as the click: the new language must
  // be on screen by the time the click's handler has returned.
  const switched = await app.eval(`
    document.querySelector('[role="radio"][lang="ar"]').click();
    ${STATE.replace("return", "const state =")}
    return { ...state, navLabel: document.querySelector("nav").getAttribute("aria-label") };`);
  assert.equal(switched.lang, "ar");
  assert.equal(switched.dir, "rtl");
  assert.equal(switched.header, "المشاريع");
  assert.equal(switched.navLabel, "التنقل الرئيسي");
  assert.equal(switched.storedLocale, "ar");

  const darkBefore = switched.dark;
  const toggled = await app.eval(`
    document.querySelector('[data-testid="theme-toggle"]').click();
    return { dark: document.documentElement.classList.contains("dark"), stored: localStorage.getItem("corvane:theme"),
             scheme: document.documentElement.style.colorScheme };`);
  assert.equal(toggled.dark, !darkBefore);
  assert.equal(toggled.stored, darkBefore ? "light" : "dark");
  assert.equal(toggled.scheme, toggled.stored);

  // Back to English in the theme that is not dark, for the English screenshot
  // on the next start.
  await app.eval(`document.querySelector('[role="radio"][lang="en"]').click();`);
  if (toggled.dark) await app.eval(`document.querySelector('[data-testid="theme-toggle"]').click();`);
  await stop(app);

  app = await start({ home, env });
  await open(app, "/projects");
  const restarted = await app.eval(STATE);
  assert.deepEqual(
    { lang: restarted.lang, dark: restarted.dark, storedLocale: restarted.storedLocale, storedTheme: restarted.storedTheme },
    { lang: "en", dark: false, storedLocale: "en", storedTheme: "light" },
    "the language and theme chosen before the restart are back",
  );
  await closeKeyDialog(app);
  await screenshot(app, "ui-shell-en-light.png");

  // And the other way round, so that the restored values are not merely the
  // defaults of this environment.
  await app.eval(`
    document.querySelector('[role="radio"][lang="ar"]').click();
    document.querySelector('[data-testid="theme-toggle"]').click();`);
  await stop(app);
  app = await start({ home, env });
  await open(app, "/projects");
  const again = await app.eval(STATE);
  assert.deepEqual({ lang: again.lang, dir: again.dir, dark: again.dark }, { lang: "ar", dir: "rtl", dark: true });
  await stop(app);
});

test("the first Tab stop skips past the navigation to the screen, in both languages", async () => {
  const app = await start({});
  const { drive, KEYS } = await import("./lib/drive.mjs");
  const ui = drive(app);
  for (const [locale, label] of [
    ["en", "Skip to the content"],
    ["ar", "انتقل إلى المحتوى"],
  ]) {
    await app.navigate("corvane://app/projects");
    await app.waitFor(`return !!window.__CORVANE__`);
    await app.eval(`localStorage.setItem("corvane:locale", arguments[0]); return true;`, [locale]);
    await open(app, "/projects");
    await app.waitFor(`return !!document.querySelector('[data-testid="api-key-dialog"]')`, { what: "the key dialog" });
    await closeKeyDialog(app);
    await app.eval(`document.activeElement?.blur(); return true;`);
    await ui.keys([KEYS.tab]);
    assert.equal(await app.eval(`return document.activeElement?.textContent`), label);
    await screenshot(app, `skip-link-${locale}.png`);
    await ui.keys([KEYS.enter]);
    assert.equal(await app.eval(`return document.activeElement?.id`), "main-content");
    await ui.keys([KEYS.tab]);
    assert.equal(await app.eval(`return document.querySelector("main").contains(document.activeElement)`), true, "the next stop is inside the screen");
  }
  await stop(app);
});

test("a damaged chat history is set aside at start, and the window says where it went, in both languages", async () => {
  const { mkdirSync: makeDir, writeFileSync: writeFile, existsSync } = await import("node:fs");
  const home = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
  const data = join(home, "data", "Corvane");
  makeDir(data, { recursive: true });
  writeFile(join(data, "conversations.db"), "this is not a database, just bytes\n".repeat(200));
  const app = await start({ home });
  await open(app, "/projects");
  await closeKeyDialog(app);
  const text = await app.waitFor(`return document.querySelector('[data-testid="history-notice"]')?.textContent`, { what: "the history notice" });
  assert.match(text, /Your chat history could not be read, so Corvane started a new one\. The old file was kept at .*conversations\.db\.damaged-/);
  await screenshot(app, "history-notice-en.png");
  await app.eval(`document.querySelector('[role="radio"][lang="ar"]').click(); return true;`);
  await app.waitFor(`return document.querySelector('[data-testid="history-notice"]')?.textContent.includes("سجل")`, { what: "the Arabic notice" });
  await closeKeyDialog(app);
  await screenshot(app, "history-notice-ar.png");
  assert.equal(existsSync(join(data, "conversations.db")), true, "a new history was started");
  await stop(app);
});
