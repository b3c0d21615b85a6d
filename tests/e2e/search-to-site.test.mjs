// From a real listing to a site, in the real window: the stand-in search
// service and the stand-in AI service are configured through the
// environment, a key is stored, and the test searches, opens a website in
// the site window, picks a business, and generates its site through the
// whole pipeline (the AI's first answer breaks the build once, so the repair
// loop runs) until the project is ready and its preview answers.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { startFakeSearchService } from "../fakes/business-search/server.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { App } from "./lib/app.mjs";
import { KEYS, drive } from "./lib/drive.mjs";

const BUSINESS = "Sahara Car Rental";

let app;
let search;
let ai;

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
// A well-formed key (three base64url parts with a JSON header) that never expires.
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "End to end" })}.c2lnbmF0dXJl`;

/**
 * The site the stand-in writes. Its first About component closes a paragraph
 * with a division tag, so the first build fails; the repair request (the
 * only prompt carrying a build error) answers with the sound file. The business
 * name is in the page title and the hero, so the preview server answers
 * with it.
 */
function scriptedAi() {
  const site = makeSite();
  site["index.html"] = site["index.html"].replace("<title>Site</title>", `<title>${BUSINESS}</title>`);
  site["src/components/Hero.jsx"] = `export default function Hero() {\n  return (\n    <section id="hero" className="py-24 px-6">\n      <h1 className="text-5xl font-bold">${BUSINESS}</h1>\n    </section>\n  );\n}\n`;
  const about = site["src/components/About.jsx"];
  site["src/components/About.jsx"] = about.replace("</p>", "</div>");
  return siteScript(site, {
    override: (request) => {
      if (request.prompt.includes("BUILD ERROR TO FIX")) return { text: jsonReply({ "src/components/About.jsx": about }) };
      return undefined;
    },
  });
}

// ---------------------------------------------------------------------------
// Driving the page

/** The element for `css`, waiting up to ten seconds for it to render. */
async function find(css) {
  const end = Date.now() + 10_000;
  for (;;) {
    try {
      const element = await app.cmd("POST", "/element", { using: "css selector", value: css });
      return Object.values(element)[0];
    } catch (error) {
      if (error.webdriver?.error !== "no such element" || Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

async function typeInto(css, text) {
  const id = await find(css);
  await app.cmd("POST", `/element/${id}/clear`, {});
  await app.cmd("POST", `/element/${id}/value`, { text });
}

async function click(css) {
  const id = await find(css);
  await app.cmd("POST", `/element/${id}/click`, {});
}

async function open(path) {
  await app.navigate(`corvane://app${path}`);
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`, { what: "the layout" });
}

/**
 * Presses Tab until the focused element matches `css`, as a keyboard user
 * would, and fails when it is not reached within `limit` presses.
 */
async function tabTo(css, limit = 80) {
  for (let presses = 0; presses < limit; presses += 1) {
    if (await app.eval(`return document.activeElement?.matches(arguments[0]) ?? false`, [css])) return presses;
    await drive(app).keys([KEYS.tab]);
  }
  throw new Error(`${css} was not reached with ${limit} presses of Tab`);
}

async function setLanguage(locale) {
  await app.eval(`document.querySelector('[role="radio"][lang="${locale}"]').click();`);
  await app.waitFor(`return document.documentElement.lang === "${locale}"`, { what: `the ${locale} interface` });
}

/** A screenshot once transitions and lazy pictures have settled. */
async function screenshot(name) {
  await app.run(`const done = arguments[arguments.length - 1]; setTimeout(done, 600);`);
  return app.screenshot(name);
}

const cardCount = `return document.querySelectorAll('[data-testid="result-card"]').length`;

before(async () => {
  search = await startFakeSearchService();
  ai = await startFakeAiService(scriptedAi());
  app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url } });
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const saved = await app.invoke("api_key_set", { key: KEY });
  assert.equal(saved.ok, true, `the key is stored: ${JSON.stringify(saved.error)}`);
  // A fresh load finds the key stored, so the key dialog does not offer itself.
  await open("/maps");
});

after(async () => {
  await app?.stop();
  await search?.close();
  await ai?.close();
});

test("search, open a website, pick a business and generate its site", { timeout: 600_000 }, async (t) => {
  await t.test("the search asks the stand-in with the type form-encoded and the bearer key, and the cards show", async () => {
    await typeInto('[data-testid="search-type"]', "car rental");
    await typeInto('[data-testid="search-country"]', "tunisia");
    await click('[data-testid="search-submit"]');
    await app.waitFor(`${cardCount} === 4`, { what: "four result cards" });
    const asked = search.searches.at(-1);
    assert.equal(asked.search, "?type=car+rental&country=tunisia");
    assert.equal(asked.headers.authorization, `Bearer ${KEY}`);
    const count = await app.eval(`return document.querySelector('[data-testid="results-count"]').textContent`);
    assert.equal(count, "4 of 37 results");
    await screenshot("search-results-en.png");
    await expectAccessible(app, "search results (en)");
    await setLanguage("ar");
    await screenshot("search-results-ar.png");
    await expectAccessible(app, "search results (ar)");
    await setLanguage("en");
  });

  await t.test("a website chip opens the site in the site window", async () => {
    const before = search.requests.length;
    await click('[aria-label="Sahara Car Rental"] [data-testid="chip-website"]');
    const end = Date.now() + 20000;
    for (;;) {
      const loaded = search.requests
        .slice(before)
        .find((request) => request.path === "/site/sahara" && request.method === "GET" && request.headers.range === undefined);
      if (loaded !== undefined) break;
      if (Date.now() > end) throw new Error("the site window did not load the website");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  });

  await t.test("picking a business shows its facts on the generate screen", async () => {
    // From here to the studio's chat box, the keyboard alone: Tab to the
    // business's own button and Enter, then Tab to Generate and Enter.
    await app.eval(`document.querySelector('[data-testid="search-type"]').focus(); return true;`);
    await tabTo('[aria-label="Sahara Car Rental"] [data-testid="select-business"]');
    await drive(app).keys([KEYS.enter]);
    await app.waitFor(`return location.pathname === "/generate" && document.querySelector('[data-testid="facts-name"]')?.textContent`, {
      what: "the generate screen",
    });
    const facts = await app.eval(`return {
      name: document.querySelector('[data-testid="facts-name"]').textContent,
      phone: document.querySelector('[data-testid="fact-phone"]').textContent,
      website: document.querySelector('[data-testid="fact-website"]').textContent,
    }`);
    assert.deepEqual(facts, { name: BUSINESS, phone: "+216 71 000 001", website: `${search.url}/site/sahara` });
    await screenshot("generate-en.png");
    await expectAccessible(app, "generate, the facts (en)");
    await setLanguage("ar");
    await screenshot("generate-ar.png");
    await expectAccessible(app, "generate, the facts (ar)");
    await setLanguage("en");
  });

  await t.test("generating runs the steps and the repair loop, and the studio opens on a ready project", async () => {
    await tabTo('[data-testid="generate-button"]');
    await drive(app).keys([KEYS.enter]);
    await app.waitFor(`return document.querySelector('[data-testid="run-steps"] [data-status="success"]') !== null`, {
      timeoutMs: 240_000,
      what: "the first finished step",
    });
    await screenshot("generate-running-en.png");
    await expectAccessible(app, "generate, running (en)");
    // The run ends in the studio, or with a failure on this screen, which is
    // reported with the run's output rather than waited out.
    const ended = await app.waitFor(
      `if (location.pathname.startsWith("/studio/")) return { path: location.pathname };
       const progress = document.querySelector('[data-testid="run-progress"]');
       const alert = progress?.querySelector('[role="alert"]');
       if (alert) return { failed: alert.textContent, output: progress.querySelector("pre")?.textContent ?? "" };
       return null;`,
      { timeoutMs: 480_000, what: "the studio" },
    );
    if (ended.failed !== undefined) {
      await screenshot("generate-failed.png");
      assert.fail(`the run failed: ${ended.failed}\n${ended.output}`);
    }
    const path = ended.path;
    const projectId = decodeURIComponent(path.slice("/studio/".length));
    assert.ok(
      ai.prompts.some((prompt) => prompt.includes("BUILD ERROR TO FIX")),
      "the first build failed and the repair loop asked the AI to fix it",
    );
    const project = await app.invoke("get_project", { projectId });
    assert.equal(project.ok, true);
    assert.equal(project.value.status, "ready");
    assert.equal(project.value.business.name, BUSINESS);
    assert.equal(project.value.business.socialLinks?.instagram, "https://www.instagram.com/sahara.example");
    const server = await app.invoke("get_dev_server_state", { projectId });
    assert.equal(server.value?.running, true);
    const page = await fetch(server.value.url).then((response) => response.text());
    assert.ok(page.includes(BUSINESS), "the preview server answers with the business name");
    // The chat box is reached by Tab from the top of the studio.
    await app.eval(`document.activeElement?.blur(); document.querySelector('[data-testid="studio"]').focus?.(); return true;`);
    await tabTo('[data-testid="chat-input"]');
  });
});
