// The first run from an empty home, as a new user meets it: the key dialog
// is put off with "Not now", a search is refused by the service for want of
// a key, and the failure itself offers "Add key"; the key saved there makes
// the same search answer. The refusal is photographed in English and in
// Arabic.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { defaultScript, startFakeSearchService } from "../fakes/business-search/server.mjs";
import { App } from "./lib/app.mjs";
import { drive } from "./lib/drive.mjs";

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "First run" })}.c2lnbmF0dXJl`;

let app;
let ui;
let search;

before(async () => {
  // Like the real service: no key, no answer.
  let listings = null;
  search = await startFakeSearchService((request) => (request.authorization ? listings(request) : { status: 401, body: { message: "Missing token" } }));
  listings = defaultScript(search.url);
  app = await App.start({ env: { GOOGLE_MAPS_SCRAPER_URL: search.url } });
  ui = drive(app);
});

after(async () => {
  await app?.stop();
  await search?.close();
});

const notNow = `[...document.querySelectorAll('[data-testid="api-key-dialog"] button')].find((b) => b.textContent === arguments[0])?.click(); return true;`;

test("a search refused for want of a key offers Add key, and the key saved there makes it answer", { timeout: 120_000 }, async () => {
  await app.navigate("corvane://app/maps");
  await ui.find('[data-testid="api-key-dialog"]');
  await app.eval(notNow, ["Not now"]);
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { what: "the dialog to close" });

  await ui.typeInto('[data-testid="search-type"]', "car rental");
  await ui.typeInto('[data-testid="search-country"]', "tunisia");
  await ui.click('[data-testid="search-submit"]');
  await ui.find('[data-testid="error-add-key"]');
  const alert = await ui.text('[role="alert"]');
  assert.match(alert, /Subscription key needed/);
  assert.doesNotMatch(alert, /base URL|address/, "a refused key says nothing of the address");
  await ui.screenshot("first-run-key-refused-en.png");

  await ui.click('[data-testid="error-add-key"]');
  await ui.find('[data-testid="api-key-dialog"] input');
  await ui.typeInto('[data-testid="api-key-dialog"] input', KEY);
  await ui.click('[data-testid="api-key-dialog"] button[type="submit"]');
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { timeoutMs: 20_000, what: "the key to be saved" });

  await ui.click('[data-testid="search-submit"]');
  await app.waitFor(`return document.querySelectorAll('[data-testid="result-card"]').length === 4`, { timeoutMs: 20_000, what: "the results" });
  assert.equal(search.requests.filter((request) => request.path === "/api/search").at(-1).authorization, true);
});

test("the refusal in Arabic, dark", { timeout: 120_000 }, async () => {
  await app.invoke("api_key_clear", {});
  await app.eval(`localStorage.setItem("corvane:locale", "ar"); localStorage.setItem("corvane:theme", "dark"); return true;`);
  await app.refresh();
  await ui.find('[data-testid="api-key-dialog"]');
  await app.eval(notNow, ["ليس الآن"]);
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { what: "the dialog to close" });
  await ui.typeInto('[data-testid="search-type"]', "car rental");
  await ui.click('[data-testid="search-submit"]');
  await ui.find('[data-testid="error-add-key"]');
  assert.match(await ui.text('[role="alert"]'), /مفتاح الاشتراك مطلوب/);
  assert.equal(await ui.text('[data-testid="error-add-key"]'), "إضافة مفتاح");
  await ui.screenshot("first-run-key-refused-ar-dark.png");
});
