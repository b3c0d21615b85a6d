// The static copy of the first screen in the real window: index.html holds
// one per language and theme, and once React has rendered the interface
// the copy is gone and the interface takes input, in English and in Arabic.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App } from "./lib/app.mjs";
import { drive, KEYS } from "./lib/drive.mjs";

const running = [];
let arabic = null;

before(() => {
  // As in the shell's test: WebKit takes its languages from the process
  // locale, so an Arabic one is compiled into a private folder.
  const locales = mkdtempSync(join(tmpdir(), "corvane-locales-"));
  try {
    execFileSync("localedef", ["-i", "ar_LB", "-f", "UTF-8", join(locales, "ar_LB.UTF-8")], { stdio: "pipe" });
    arabic = { LOCPATH: locales, LANG: "ar_LB.UTF-8", LANGUAGE: "ar" };
  } catch {
    arabic = null;
  }
});

after(async () => {
  await Promise.all(running.map((app) => app.stop()));
});

const CASES = [
  { locale: "en", dir: "ltr", title: "Search", env: () => ({}) },
  { locale: "ar", dir: "rtl", title: "البحث", env: () => arabic },
];

for (const { locale, dir, title, env } of CASES) {
  test(`in ${locale}, the copy is replaced by the interface, which takes input`, async (t) => {
    if (env() === null) return t.skip("no Arabic locale could be compiled");
    const app = await App.start({ env: env() });
    running.push(app);
    const { keys, click } = drive(app);
    await app.navigate("corvane://app/");
    // Without a key the key dialog opens at start with the focus in its field, as before the copy.
    await app.waitFor(`return document.activeElement?.closest('[data-testid="api-key-dialog"]') && document.activeElement.tagName === "INPUT"`, {
      what: "the key field to have the focus",
    });

    const served = await app.run(`const done = arguments[0]; fetch("/index.html").then((r) => r.text()).then(done, (e) => done(String(e)));`);
    for (const variant of ["en-light", "en-dark", "ar-light", "ar-dark"]) assert.ok(served.includes(`data-first-screen-copy="${variant}" inert`), `index.html has the ${variant} copy`);

    const state = await app.eval(`return {
      copies: document.querySelectorAll("[data-first-screen-copy]").length,
      attribute: document.documentElement.hasAttribute("data-first-screen"),
      inert: document.querySelectorAll("[inert]").length,
      lang: document.documentElement.lang,
      dir: document.documentElement.dir,
      path: location.pathname,
      title: document.querySelector('[data-testid="header-title"]')?.textContent,
      search: document.querySelector('[data-testid="search-screen"]') !== null,
    };`);
    assert.deepEqual(state, { copies: 0, attribute: false, inert: 0, lang: locale, dir, path: "/maps", title, search: true });

    // The interface takes keys and clicks: the key field, then the theme switch.
    await keys("abc");
    await app.waitFor(`return document.activeElement.value === "abc"`, { what: "the typed text in the key field" });
    await keys([KEYS.escape]);
    await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { what: "the key dialog to close" });
    const dark = await app.eval(`return document.documentElement.classList.contains("dark")`);
    await click('[data-testid="theme-toggle"]');
    await app.waitFor(`return document.documentElement.classList.contains("dark") === ${!dark}`, { what: "the theme to switch" });
  });
}
