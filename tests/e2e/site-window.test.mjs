// The site window in the real application: a foreign page opened there is
// covered by the loading overlay from the start of its load until it has
// loaded, cannot reach the command bridge, and a second address reuses the
// same window. Prewarming reaches the site on its own.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { App } from "./lib/app.mjs";
import { startForeignSite } from "./lib/foreign-site.mjs";

let app;
let site; // a foreign web server on 127.0.0.1
let origin;
let reports;
let methods; // "METHOD /path" of every request the site received

// Reports what the page saw while it was being parsed and once it had loaded.
const PAGE = `<!doctype html><meta charset="utf-8"><title>site</title>
<body>
<script>
  const report = (moment) => fetch("/report", { method: "POST", body: JSON.stringify({
    page: location.pathname, moment,
    overlay: !!document.getElementById("__cvn_site_loading"),
    handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane),
    bridge: typeof window.__CORVANE__,
    history: history.length,
  }) });
  report("parsing");
  window.addEventListener("load", () => setTimeout(() => report("loaded"), 0));
</script>`;

async function reportOf(page, moment) {
  const end = Date.now() + 20000;
  for (;;) {
    const found = reports.find((r) => r.page === page && r.moment === moment);
    if (found) return found;
    if (Date.now() > end) throw new Error(`no "${moment}" report from ${page}: ${JSON.stringify(reports)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

before(async () => {
  site = await startForeignSite(PAGE);
  origin = site.origin;
  reports = site.reports;
  methods = site.requests;
  app = await App.start();
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
});

after(async () => {
  await app?.stop();
  site?.close();
});

test("a site opens covered by the overlay, without the bridge, and a second site reuses the window", async () => {
  assert.deepEqual(await app.invoke("open_site_window", { url: `  ${origin}/first  ` }), { ok: true, value: null });
  const parsing = await reportOf("/first", "parsing");
  assert.equal(parsing.overlay, true, "the overlay is in place while the page is parsed");
  assert.equal(parsing.handler, false, "no message handler in the site window");
  assert.equal(parsing.bridge, "undefined");
  const loaded = await reportOf("/first", "loaded");
  assert.equal(loaded.overlay, false, "the overlay is gone once the page has loaded");

  assert.deepEqual(await app.invoke("open_site_window", { url: `${origin}/second` }), { ok: true, value: null });
  const second = await reportOf("/second", "parsing");
  assert.equal(second.overlay, true);
  assert.equal(second.history, 2, "the second site loads in the same window");

  assert.deepEqual(await app.invoke("close_site_window", {}), { ok: true, value: null });
  assert.deepEqual(await app.invoke("close_site_window", {}), { ok: true, value: null });
  assert.deepEqual(await app.invoke("open_site_window", { url: "mailto:someone@example.com" }), {
    ok: false,
    error: { kind: "validation", message: "Only http and https addresses can be opened, not “mailto”." },
  });
});

test("prewarming sends a request in the background and answers at once", async () => {
  assert.deepEqual(await app.invoke("prewarm_site", { url: `${origin}/warm` }), { ok: true, value: null });
  assert.deepEqual(await app.invoke("prewarm_site", { url: "not an address" }), { ok: true, value: null });
  const end = Date.now() + 20000;
  while (!methods.includes("HEAD /warm")) {
    if (Date.now() > end) throw new Error(`no prewarm request: ${JSON.stringify(methods)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
});
