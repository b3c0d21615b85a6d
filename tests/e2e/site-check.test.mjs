// The site check in the real window: a generated site whose hero has a
// picture without a text alternative and a low-contrast button is checked
// in the core's hidden view once its preview is ready; the Site check tab
// lists both, "Fix with AI" sends them through the chat to a stand-in that
// fixes them (and rewrites index.html without Corvane's region), and the
// check that follows is clean. index.html and the built page carry the
// JSON-LD with the record's phone and address throughout, and the projects
// screen shows the last check. The panel is photographed and checked with
// axe-core in English light and Arabic dark.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { startFakeSearchService } from "../fakes/business-search/server.mjs";
import { App } from "./lib/app.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { KEYS, drive, openWithKey } from "./lib/drive.mjs";

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "End to end" })}.c2lnbmF0dXJl`;
const HERO = "src/components/Hero.jsx";
const PICTURE = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='40'%3E%3Crect width='40' height='40' fill='%23c84'/%3E%3C/svg%3E";

/** The hero as the stand-in first writes it: no alt text, grey on grey, no main heading. */
const FAULTY_HERO = [
  "export default function Hero() {",
  "  return (",
  '    <section id="hero" className="py-16 px-6">',
  '      <h2 className="text-3xl font-semibold">Hero</h2>',
  `      <img src="${PICTURE}" width="40" height="40" />`,
  '      <button type="button" style={{ color: "#aaaaaa", background: "#bbbbbb" }}>Book a car</button>',
  "    </section>",
  "  );",
  "}",
  "",
].join("\n");

/** The same hero fixed: a text alternative, readable colours, the page's one main heading. */
const FIXED_HERO = FAULTY_HERO.replace('<h2 className="text-3xl font-semibold">Hero</h2>', '<h1 className="text-3xl font-semibold">Hero</h1>')
  .replace(`width="40" height="40" />`, `width="40" height="40" alt="A rental car" />`)
  .replace('color: "#aaaaaa", background: "#bbbbbb"', 'color: "#ffffff", background: "#1d4ed8"');

/** index.html as an AI might rewrite it: its own title and description, no region. */
const AI_INDEX = [
  "<!doctype html>",
  '<html lang="en">',
  '  <head><meta charset="UTF-8" /><title>AI title</title><meta name="description" content="Call 555 0000" /></head>',
  '  <body><div id="root"></div><script type="module" src="/src/main.jsx"></script></body>',
  "</html>",
  "",
].join("\n");

let app;
let ui;
let ai;
let search;
let home;
let projectId;
let projectDir;

before(async () => {
  search = await startFakeSearchService();
  const site = makeSite();
  site[HERO] = FAULTY_HERO;
  ai = await startFakeAiService(siteScript(site, { wholeSiteOnFirst: true }));
  home = mkdtempSync(join(tmpdir(), "corvane-e2e-sitecheck-"));
  app = await App.start({ home, env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
  ui = drive(app);
  await openWithKey(app, KEY);
});

after(async () => {
  if (projectId !== undefined) await app?.invoke("stop_dev_server", { projectId }).catch(() => {});
  await app?.stop();
  await ai?.close();
  await search?.close();
});

async function dumpOnFailure(name, body) {
  try {
    return await body();
  } catch (failure) {
    await app.screenshot(`failed-site-check-${name}.png`).catch(() => {});
    const shown = await app
      .eval(`return [document.querySelector('[data-testid="site-check"]')?.innerText, document.querySelector('[data-testid="chat-messages"]')?.innerText, document.querySelector('[data-testid="output-lines"]')?.innerText].join("\\n----\\n")`)
      .catch(() => "");
    failure.message += `\n${shown}`;
    throw failure;
  }
}

const ready = (what) =>
  app.waitFor(
    `return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready" && document.querySelector('[data-testid="chat-input"]')?.disabled === false`,
    { timeoutMs: 240_000, what },
  );

/** The JSON-LD of a page's text, parsed. */
function jsonLdOf(html) {
  const match = /<script type="application\/ld\+json">([\s\S]*?)<\/script>/.exec(html);
  assert.ok(match, "the page has a JSON-LD block");
  return JSON.parse(match[1]);
}

function assertRecordFacts(path) {
  const html = readFileSync(path, "utf8");
  const data = jsonLdOf(html);
  assert.equal(data.telephone, "+216 71 000 001", path);
  assert.match(data.address.streetAddress, /12 Avenue Habib Bourguiba/, path);
  assert.equal(data["@type"], "AutoRental", path);
  assert.doesNotMatch(html, /AI title|555 0000/, path);
  return html;
}

test("a generated site's check finds the missing text alternative and the low contrast; Fix with AI makes it clean", { timeout: 900_000 }, () =>
  dumpOnFailure("fix", async () => {
    await ui.typeInto('[data-testid="search-type"]', "car rental");
    await ui.typeInto('[data-testid="search-country"]', "tunisia");
    await ui.click('[data-testid="search-submit"]');
    await ui.click('[aria-label="Sahara Car Rental"] [data-testid="select-business"]');
    await ui.click('[data-testid="generate-button"]');
    await ui.find('[data-testid="studio"]', { timeoutMs: 400_000 });
    await ready("the generated project");
    projectId = (await app.invoke("list_projects", {})).value[0].id;
    projectDir = join(home, "Corvane", "projects", projectId);

    // Corvane's region, from the record, in the source and in the build.
    assertRecordFacts(join(projectDir, "index.html"));
    assertRecordFacts(join(projectDir, "dist", "index.html"));
    assert.match(readFileSync(join(projectDir, "public", "robots.txt"), "utf8"), /^User-agent: \*\nAllow: \/\n$/);

    // The tab by keyboard: the arrows and End move along the tab list.
    await ui.click("#studio-tab-preview");
    await ui.keys(["\uE010"]); // End
    await app.waitFor(`return document.activeElement?.id === "studio-tab-sitecheck" && document.querySelector("#studio-tab-sitecheck").getAttribute("aria-selected") === "true"`, {
      what: "the Site check tab, reached by keyboard",
    });
    await ui.find('[data-testid="site-check-rule-image-alt"]', { timeoutMs: 120_000 });
    await ui.find('[data-testid="site-check-rule-color-contrast"]');
    await ui.find('[data-testid="site-check-search-noMainHeading"]');
    const count = Number(await ui.text('[data-testid="studio-site-check-count"]'));
    assert.ok(count >= 3, `the top bar counts the problems (${count})`);
    await ui.screenshot("site-check-en-light.png");
    await expectAccessible(app, "the Site check panel (en, light)");

    // The panel in Arabic, dark, right to left.
    await app.eval(`document.documentElement.classList.add("dark"); document.querySelector('[role="radio"][lang="ar"]').click(); return true;`);
    await app.waitFor(`return document.documentElement.lang === "ar" && document.documentElement.dir === "rtl"`, { what: "the Arabic interface" });
    await app.waitFor(`return document.querySelector('[data-testid="site-check"] h3')?.textContent === "فحص الموقع"`, { what: "the Arabic panel" });
    await ui.screenshot("site-check-ar-dark.png");
    await expectAccessible(app, "the Site check panel (ar, dark)");
    await app.eval(`document.documentElement.classList.remove("dark"); document.querySelector('[role="radio"][lang="en"]').click(); return true;`);
    await app.waitFor(`return document.documentElement.lang === "en"`, { what: "the English interface" });

    // Fix with AI: one chat change naming the findings; the stand-in fixes
    // the hero and rewrites index.html without the region.
    const before = ai.prompts.length;
    ai.setScript(async () => ({ text: jsonReply({ [HERO]: FIXED_HERO, "index.html": AI_INDEX }, { summary: "Fixed the hero's accessibility." }) }));
    await ui.click('[data-testid="site-check-fix-accessibility"]');
    await app.waitFor(
      `const last = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')].at(-1);
       return !!last && !last.querySelector(".animate-spin") && last.textContent.includes("Fixed the hero's accessibility.");`,
      { timeoutMs: 180_000, what: "the fix's answer" },
    );
    const asked = ai.prompts.slice(before).join("\n");
    assert.match(asked, /Images must have alternative text \(image-alt, critical\)/);
    assert.match(asked, /color-contrast, serious/);
    assert.doesNotMatch(asked, /corvane:site-facts:begin|application\/ld\+json/, "the AI is not shown Corvane's region");
    await ready("the fix's build");

    await ui.find('[data-testid="site-check-clean"]', { timeoutMs: 120_000 });
    assert.equal(await ui.text('[data-testid="studio-site-check-count"]'), "0");
    // The AI's rewrite of index.html lost the region; it is back, with the record's values.
    assertRecordFacts(join(projectDir, "index.html"));
    assertRecordFacts(join(projectDir, "dist", "index.html"));
    await ui.screenshot("site-check-clean.png");

    // The projects screen shows the last check.
    await ui.click('[data-testid="side-nav"] a[href="/projects"]');
    await app.waitFor(`return document.querySelector('[data-project-id="${projectId}"] [data-testid="project-site-check"]')?.textContent === "Site check: clean"`, {
      timeoutMs: 30_000,
      what: "the project's site check badge",
    });
    await ui.screenshot("site-check-projects-badge.png");
    await ui.keys([KEYS.escape]);
  }),
);

test("the command answers a clear error without a running preview", { timeout: 60_000 }, async () => {
  await app.invoke("stop_dev_server", { projectId });
  const answer = await app.invoke("check_site", { projectId });
  assert.equal(answer.ok, false);
  assert.match(answer.error.message, /is not running\. Start the preview, then check the site again\./);
});
