// Every screen that needs no generated site, checked with axe-core in the
// real window, in English with the light theme and in Arabic with the dark
// one: the first-run key dialog, search (empty, a failing service,
// results), projects (empty), the shop and portfolio builders (clean and
// after a Build stopped by the form's problems), settings and the
// not-found page. The studio's screens are checked where a site is made,
// in the studio's own tests.
import { after, before, test } from "node:test";
import { defaultScript, startFakeSearchService } from "../fakes/business-search/server.mjs";
import { App } from "./lib/app.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { drive } from "./lib/drive.mjs";

let app;
let ui;
let search;

before(async () => {
  // A search for "outage" meets a failing service; every other one answers.
  let listings = null;
  search = await startFakeSearchService((request) => (request.query.type === "outage" ? { status: 503, body: { message: "Down for maintenance" } } : listings(request)));
  listings = defaultScript(search.url);
  app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url } });
  ui = drive(app);
});

after(async () => {
  await app?.stop();
  await search?.close();
});

/** Opens a route through the interface's own router, as a click in the navigation does. */
async function open(path, testId) {
  await app.eval(`window.history.pushState({}, "", arguments[0]); window.dispatchEvent(new PopStateEvent("popstate")); return true;`, [path]);
  if (testId) await ui.find(`[data-testid="${testId}"]`);
  await app.run(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

for (const { locale, theme, notNow } of [
  { locale: "en", theme: "light", notNow: "Not now" },
  { locale: "ar", theme: "dark", notNow: "ليس الآن" },
]) {
  test(`the screens without a site pass axe-core in ${locale}, ${theme}`, { timeout: 240_000 }, async () => {
    const where = (screen) => `${screen} (${locale}, ${theme})`;
    await app.navigate("corvane://app/maps");
    await app.eval(`localStorage.setItem("corvane:locale", arguments[0]); localStorage.setItem("corvane:theme", arguments[1]); return true;`, [locale, theme]);
    await app.refresh();
    await app.waitFor(`return document.documentElement.lang === arguments[0] || document.documentElement.getAttribute("lang") === "${locale}"`, {
      what: "the chosen language",
    });

    // The first run: no key is stored, so the key dialog opens over search.
    await ui.find('[data-testid="api-key-dialog"] input');
    await expectAccessible(app, where("the key dialog"));
    await app.eval(`[...document.querySelectorAll('[data-testid="api-key-dialog"] button')].find((b) => b.textContent.trim() === arguments[0])?.click(); return true;`, [notNow]);
    await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { what: "the dialog to close" });

    await expectAccessible(app, where("search, empty"));
    await ui.typeInto('[data-testid="search-type"]', "outage");
    await ui.click('[data-testid="search-submit"]');
    await app.waitFor(`return document.querySelector('[role="alert"]') !== null`, { timeoutMs: 20_000, what: "the service's failure" });
    await expectAccessible(app, where("search, an error"));
    await ui.typeInto('[data-testid="search-type"]', "car rental");
    await ui.click('[data-testid="search-submit"]');
    await app.waitFor(`return document.querySelectorAll('[data-testid="result-card"]').length > 0`, { timeoutMs: 20_000, what: "the results" });
    await expectAccessible(app, where("search, results"));

    await open("/projects", "projects-screen");
    await expectAccessible(app, where("projects, empty"));

    for (const [path, screen] of [
      ["/ecommerce", "the shop builder"],
      ["/build/web-developer", "the portfolio builder"],
    ]) {
      await open(path, "builder-sidebar");
      await expectAccessible(app, where(`${screen}, clean`));
      await ui.click('[data-testid="build-button"]');
      await ui.find('[data-testid="builder-problems"]');
      await expectAccessible(app, where(`${screen}, after a Build stopped by the form`));
      if (path === "/ecommerce") await ui.screenshot(`builder-problems-${locale}.png`);
    }

    await open("/settings", "settings-screen");
    await expectAccessible(app, where("settings"));
    await open("/no-such-screen");
    await expectAccessible(app, where("the not-found page"));
  });
}
