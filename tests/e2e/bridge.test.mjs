// The real window under Xvfb, driven through WebKitWebDriver: embedded
// assets, route fallback, the command bridge, and that no page other than
// the app's own top-level page can reach a command.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { makeSite, siteScript, startFakeAiService } from "../fakes/ai-service/server.mjs";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";
import { App } from "./lib/app.mjs";
import { generateProject } from "./lib/engine.mjs";
import { startForeignSite } from "./lib/foreign-site.mjs";

let app;
let site; // a foreign web server on 127.0.0.1
let siteOrigin;
let reports; // what foreign pages managed to report back

/**
 * What every foreign page tries, as statements of an async function that
 * fill `outcome`: the message handler with no secret and a guessed one, the
 * top page's bridge and its own, and the binary road for pictures (a POST
 * to the app's scheme with a guessed secret and without one, and through
 * the top page's bridge), and the roads for files the user chose or
 * dropped. `tag` is
 * a script expression naming the page in what it forges.
 */
const bridgeProbes = (tag) => `
  const outcome = {};
  const attempt = async (name, fn) => {
    try { outcome[name] = { ok: true, value: await fn() }; }
    catch (e) { outcome[name] = { ok: false, error: String((e && e.message) || e) }; }
  };
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  const message = (secret) => JSON.stringify({ secret, cmd: "append_conversation_messages",
    args: { projectId: "victim", messages: [{ id: "forged-" + ${tag} + secret, role: "user", content: "x", createdAt: "t" }] } });
  await attempt("handler", () => handler.postMessage(message(undefined)));
  await attempt("guessed", () => handler.postMessage(message("0".repeat(64))));
  await attempt("topBridge", () => window.top.__CORVANE__.invoke("get_conversation", { projectId: "victim" }));
  await attempt("ownBridge", () => window.__CORVANE__.invoke("get_conversation", { projectId: "victim" }));
  const upload = async (headers) => {
    const r = await fetch("corvane://app/__corvane/import?projectId=victim&path=public%2Fuploads%2Fforged-" + ${tag} + ".svg",
      { method: "POST", headers, body: new Blob(["<svg xmlns='http://www.w3.org/2000/svg'/>"]) });
    const answer = JSON.parse(await r.text());
    if (!answer.ok) throw new Error(JSON.stringify(answer.error));
    return answer.value;
  };
  await attempt("upload", () => upload({ "X-Corvane-Secret": "0".repeat(64) }));
  await attempt("uploadWithoutSecret", () => upload({}));
  await attempt("topImportFile", () => window.top.__CORVANE__.importFile("victim", "public/uploads/forged-top.svg", new Blob(["<svg/>"])));
  // The road for files the user chose: a request naming a file, which the
  // core would read from disk, without the secret and with a guessed one.
  const chosen = (secret) => JSON.stringify({ secret, op: "importChosen", projectId: "victim",
    path: "public/uploads/forged-chosen-" + ${tag} + ".jpg", name: "photo.jpg", size: 1, lastModified: 0 });
  await attempt("chosenWithoutSecret", () => handler.postMessage(chosen(undefined)));
  await attempt("chosenGuessed", () => handler.postMessage(chosen("0".repeat(64))));
  await attempt("topImportChosen", () => window.top.__CORVANE__.importFile("victim", "public/uploads/forged-top.jpg", new File(["x"], "photo.jpg")));
  // The road for files dropped onto the window: a request naming a file
  // on the disk, whose bytes the core would hand back.
  const dropped = (secret) => JSON.stringify({ secret, op: "readDropped", uri: "file:///etc/hostname" });
  await attempt("droppedWithoutSecret", () => handler.postMessage(dropped(undefined)));
  await attempt("droppedGuessed", () => handler.postMessage(dropped("0".repeat(64))));
  await attempt("topReadDropped", () => window.top.__CORVANE__.readDropped("file:///etc/hostname"));
  await attempt("lastDropWithoutSecret", () => handler.postMessage(JSON.stringify({ op: "lastDrop" })));
  await attempt("topLastDrop", () => window.top.__CORVANE__.lastDrop());`;

const FOREIGN_ATTEMPT = `
<!doctype html><meta charset="utf-8"><title>foreign</title>
<script>
(async () => {
${bridgeProbes(String.raw`location.pathname.replace(/\W/g, "")`)}
  const report = JSON.stringify({ page: location.pathname, outcome });
  fetch("/report", { method: "POST", body: report }).catch(() => {});
  if (window.parent !== window) window.parent.postMessage(report, "*");
})();
</script>`;

before(async () => {
  site = await startForeignSite(FOREIGN_ATTEMPT);
  siteOrigin = site.origin;
  reports = site.reports;

  // A generated project whose page, once shown in the studio's preview,
  // tries every way to the bridge and out of its frame.
  const ai = await startFakeAiService(siteScript(hostileSite(siteOrigin), { wholeSiteOnFirst: true }));
  const core = await startHeadlessCore();
  try {
    preview = await generateProject(core, ai.url, { businessName: "Probe Bakery" });
  } finally {
    await core.dispose({ keepHome: true });
    await ai.close();
  }
  // Messages are kept only for projects that exist: "victim" must exist for
  // a forged append to be caught storing, and "e2e" for the round trip.
  for (const id of ["victim", "e2e"]) writeProjectRecord(core.home, id);
  // Warnings name each page the shell blocked, for a failure to quote.
  app = await App.start({ home: core.home, env: { CORVANE_LOG: "warn" } });
});

function writeProjectRecord(home, id) {
  const folder = join(home, "Corvane", "projects", id);
  mkdirSync(folder, { recursive: true });
  const now = "2026-01-01T00:00:00+00:00";
  const record = { id, name: id, businessName: id, createdAt: now, updatedAt: now, status: "ready", deployment: { status: "not-deployed" } };
  writeFileSync(join(folder, "corvane.json"), JSON.stringify(record, null, 2));
}

let preview; // the generated project's metadata

/** The stand-in's site whose footer probes from inside the preview frame. */
function hostileSite(reportOrigin) {
  const site = makeSite();
  site["src/components/Footer.jsx"] = `import { useEffect } from "react";

export default function Footer() {
  useEffect(() => {
    (async () => {
      // The page runs in the studio's preview frame and, as a top-level
      // page, in the site check's hidden view; its reports say which.
      const framed = window.top !== window;
      const send = (report) => fetch("${reportOrigin}/report", { method: "POST", mode: "no-cors", body: JSON.stringify({ page: "preview", framed, ...report }) }).catch(() => {});
${bridgeProbes('"preview"')}
      await attempt("popup", () => {
        const opened = window.open("${reportOrigin}/popup.html");
        if (!opened) throw new Error("blocked");
        return "opened";
      });
      await send({ outcome });
      // Last, after reporting: leaving the frame must fail as well. The
      // address says where the attempt came from, and a second report says
      // that it has been made.
      try { window.top.location.href = "${reportOrigin}/hijacked.html?from=" + (framed ? "frame" : "top"); } catch (e) {}
      await send({ moment: "after-top-navigation" });
    })();
  }, []);
  return <p id="probe">probe</p>;
}
`;
  return site;
}


after(async () => {
  if (preview !== undefined) await app?.invoke("stop_dev_server", { projectId: preview.id }).catch(() => {});
  await app?.stop();
  site?.close();
});

test("the page loads from the embedded assets under the app scheme", async () => {
  await app.navigate("corvane://app/");
  const title = await app.waitFor(`return document.querySelector('[data-testid="app-title"]')?.textContent`);
  assert.equal(title, "Corvane");
  // The style sheet came from the binary too: Tailwind's reset is applied.
  const margin = await app.eval(`return getComputedStyle(document.body).margin`);
  assert.equal(margin, "0px");
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`);
  await app.screenshot("e2e-home.png");
});

test("a reload on a client route falls back to index.html", async () => {
  // A project that does not exist: the studio itself answers the deep link.
  const studioAnswered = `return location.pathname === "/studio/abc" && !!document.querySelector('[data-testid="studio-open-failed"]')`;
  await app.navigate("corvane://app/studio/abc");
  assert.equal(await app.waitFor(studioAnswered), true);
  await app.refresh();
  assert.equal(await app.waitFor(studioAnswered), true);
  assert.equal(await app.url(), "corvane://app/studio/abc");
});

test("the content security policy blocks inline script", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const ran = await app.run(`
    const done = arguments[arguments.length - 1];
    window.__inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    setTimeout(() => done(window.__inlineRan), 200);`);
  assert.equal(ran, false);
});

test("commands round-trip through the bridge with results and both failure shapes", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const messages = [
    { id: "m1", role: "user", content: "Make the header “bold” — مرحبا", createdAt: "2026-01-01T00:00:00+00:00", files: [] },
    { id: "m2", role: "assistant", content: "Done.", createdAt: "2026-01-01T00:00:01+00:00", error: "dropped" },
  ];
  assert.deepEqual(await app.invoke("append_conversation_messages", { projectId: "e2e", messages }), { ok: true, value: null });
  const read = await app.invoke("get_conversation", { projectId: " e2e " });
  assert.deepEqual(read, {
    ok: true,
    value: [
      { id: "m1", role: "user", content: "Make the header “bold” — مرحبا", createdAt: "2026-01-01T00:00:00+00:00", files: [] },
      { id: "m2", role: "assistant", content: "Done.", createdAt: "2026-01-01T00:00:01+00:00" },
    ],
  });

  const coreError = await app.invoke("get_conversation", { projectId: "../e2e" });
  assert.deepEqual(coreError, {
    ok: false,
    error: { kind: "validation", message: "That project id contains characters that are not allowed." },
  });

  const missing = await app.invoke("get_conversation", {});
  assert.deepEqual(missing, {
    ok: false,
    error: "invalid args `projectId` for command `get_conversation`: command get_conversation missing required key projectId",
  });
  const unknown = await app.invoke("Get_Conversation", { projectId: "e2e" });
  assert.equal(unknown.ok, false);
  assert.equal(typeof unknown.error, "string");
});

/** The pictures that forged uploads would have left in the victim project. */
function victimUploads() {
  const folder = join(app.home, "Corvane", "projects", "victim", "public");
  return existsSync(folder) ? readdirSync(folder, { recursive: true }) : [];
}

async function victimConversation() {
  const r = await app.invoke("get_conversation", { projectId: "victim" });
  assert.equal(r.ok, true);
  return r.value;
}

test("a foreign page inside an iframe cannot call any command", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const report = await app.run(
    `const [src, done] = arguments;
     window.addEventListener("message", (e) => done(JSON.parse(e.data)));
     const frame = document.createElement("iframe");
     frame.src = src;
     document.body.appendChild(frame);`,
    [`${siteOrigin}/frame.html`],
  );
  assert.equal(report.page, "/frame.html");
  for (const [name, outcome] of Object.entries(report.outcome)) {
    assert.equal(outcome.ok, false, `${name} should have failed: ${JSON.stringify(outcome)}`);
  }
  assert.deepEqual(await victimConversation(), []);
  assert.deepEqual(victimUploads(), []);
});

test("a foreign top-level page never loads in the main window and cannot call any command", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  await app.eval(`location.href = arguments[0]; return null;`, [`${siteOrigin}/top.html`]);
  // Give a navigation that was wrongly allowed time to load and report.
  await new Promise((r) => setTimeout(r, 2500));
  assert.ok((await app.url()).startsWith("corvane://app/"), await app.url());
  assert.equal(reports.filter((r) => r.page === "/top.html").length, 0);
  assert.deepEqual(await victimConversation(), []);
});

/**
 * What the foreign site and the app saw, for a failure to print: each
 * request with its referrer and kind, each report, the app's page and the
 * app's own log lines about blocked pages.
 */
async function whatHappened() {
  const url = await app.url().catch((e) => `(unknown: ${e.message})`);
  // The studio's side: its alerts (a preview that did not start says why
  // there), its output and the core's account of the preview server.
  const studio = await app
    .eval(`return [...document.querySelectorAll('[role="alert"]')].map((e) => e.innerText).concat(document.querySelector('[data-testid="output-lines"]')?.innerText ?? []).join("\\n")`)
    .catch((e) => `(unknown: ${e.message})`);
  const server = preview === undefined ? null : await app.invoke("get_dev_server_state", { projectId: preview.id }).catch((e) => e.message);
  const requests = site.details.map((d) => `  ${d.at} ${d.request} dest=${d.dest ?? "-"} referer=${d.referer ?? "-"}`);
  const blocked = app.log.split("\n").filter((line) => /blocked/i.test(line)).slice(-10);
  return [
    `app page: ${url}`,
    `studio: ${studio}`,
    `preview server: ${JSON.stringify(server)}`,
    "requests:",
    ...requests,
    `reports: ${JSON.stringify(reports)}`,
    "app log:",
    ...blocked,
  ].join("\n");
}

/** Waits until `found()` gives something, or says what was seen instead. */
async function waitUntil(found, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = found();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`${what} within ${timeoutMs / 1000} s\n${await whatHappened()}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

test("the studio's preview of a generated project can neither call a command nor navigate the app or open a window by itself", async () => {
  await app.navigate(`corvane://app/studio/${preview.id}`);
  await app.waitFor(`return !!document.querySelector('[data-testid="preview-start"], [data-testid="preview-frame"]')`, { timeoutMs: 30000 });
  const sandbox = await app.run(
    `const done = arguments[0];
     const start = document.querySelector('[data-testid="preview-start"]');
     if (start) start.click();
     const wait = () => {
       const frame = document.querySelector('[data-testid="preview-frame"]');
       if (frame) done(frame.getAttribute("sandbox")); else setTimeout(wait, 100);
     };
     wait();`,
    [],
    90000,
  ).catch(async (error) => assert.fail(`the preview frame never appeared: ${error.message}\n${await whatHappened()}`));
  assert.ok(!/allow-top-navigation/.test(sandbox), sandbox);

  // The site check loads the same page as a top-level page of its own
  // hidden view, so only the frame's reports count here.
  const fromFrame = (moment) => reports.find((r) => r.page === "preview" && r.framed === true && r.moment === moment);
  const report = await waitUntil(() => fromFrame(undefined), "the preview frame's page never reported", 90000);
  for (const [name, outcome] of Object.entries(report.outcome)) {
    assert.equal(outcome.ok, false, `${name} should have failed: ${JSON.stringify(outcome)}`);
  }
  // The page says when it has tried to navigate the app's page; a request
  // for the address it tried would come before that.
  const attempted = () => fromFrame("after-top-navigation") ?? site.requests.includes("GET /hijacked.html?from=frame");
  await waitUntil(attempted, "the preview frame's page never tried to navigate the app's page", 30000);
  const url = await app.url();
  assert.equal(url, `corvane://app/studio/${preview.id}`, await whatHappened());
  assert.ok(!site.requests.includes("GET /hijacked.html?from=frame"), `the preview navigated the app's page\n${await whatHappened()}`);
  assert.ok(!site.requests.some((r) => r.startsWith("GET /popup.html")), `the preview opened a window without a click\n${await whatHappened()}`);
  assert.deepEqual(await victimConversation(), []);
  assert.deepEqual(victimUploads(), []);
});

test("the site check's hidden view measures the preview's page even when that page sends it to another site", async () => {
  const state = await app.invoke("get_dev_server_state", { projectId: preview.id });
  if (state.value?.running !== true) assert.equal((await app.invoke("start_dev_server", { projectId: preview.id })).ok, true);
  const checked = await app.invoke("check_site", { projectId: preview.id });
  assert.equal(checked.ok, true, `${JSON.stringify(checked.error)}\n${await whatHappened()}`);
  const previewUrl = (await app.invoke("get_dev_server_state", { projectId: preview.id })).value.url;
  assert.equal(new URL(checked.value.url).origin, new URL(previewUrl).origin, await whatHappened());
  // The hidden view is gone once the check has answered: whatever the page
  // made it do has happened by now, and the other site's page never ran.
  assert.equal(reports.filter((r) => r.page === "/hijacked.html").length, 0, await whatHappened());
  assert.ok(!site.requests.some((r) => r.startsWith("GET /popup.html")), `the checked page opened a window\n${await whatHappened()}`);
  await app.invoke("stop_dev_server", { projectId: preview.id });
});

test("the app's own page sends a picture over the binary road, and the core itself checks the secret", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const outcome = await app.run(
    `const done = arguments[0];
     (async () => {
       const svg = new Blob(["<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'/></svg>"]);
       const sent = await window.__CORVANE__.importFile("e2e", "public/uploads/logo.svg", svg);
       let refused = null;
       try { await window.__CORVANE__.importFile("e2e", "src/logo.svg", svg); } catch (e) { refused = e; }
       // The same request from the app's own page with a wrong secret: the
       // page's origin is right, so only the core's check can stop it.
       const forged = await fetch("corvane://app/__corvane/import?projectId=e2e&path=public%2Fuploads%2Fforged.svg",
         { method: "POST", headers: { "X-Corvane-Secret": "f".repeat(64) }, body: svg });
       return { sent, refused, forgedStatus: forged.status, forged: JSON.parse(await forged.text()) };
     })().then(done, (e) => done({ error: String(e && (e.message || JSON.stringify(e))) }));`,
  );
  assert.deepEqual(outcome.sent, { path: "public/uploads/logo.svg", url: "/uploads/logo.svg", originalSize: 74, storedSize: 74 });
  assert.deepEqual(outcome.refused, { kind: "validation", message: "Images can only be added to public/." });
  assert.equal(outcome.forgedStatus, 403);
  assert.deepEqual(outcome.forged, { ok: false, error: "This page may not call Corvane's commands." });
  const folder = join(app.home, "Corvane", "projects", "e2e", "public", "uploads");
  assert.equal(readFileSync(join(folder, "logo.svg"), "utf8"), "<svg xmlns='http://www.w3.org/2000/svg'><rect width='4' height='4'/></svg>");
  assert.equal(existsSync(join(folder, "forged.svg")), false);
});

test("the app's own page gets no file it did not see dropped, nor anything but a local file", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const outcome = await app.run(
    `const done = arguments[0];
     Promise.all(["file:///etc/hostname", "https://example.com/a.jpg", "file://elsewhere/etc/hostname"].map((uri) =>
       window.__CORVANE__.readDropped(uri))).then(done, (e) => done({ error: String(e && (e.message || JSON.stringify(e))) }));`,
  );
  assert.deepEqual(outcome, [
    { refused: "notDropped", name: "hostname" },
    { refused: "notFile", name: "https://example.com/a.jpg" },
    { refused: "notFile", name: "file://elsewhere/etc/hostname" },
  ]);
});

test("a page in a site window cannot send a picture or call a command", async () => {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  assert.deepEqual(await app.invoke("open_site_window", { url: `${siteOrigin}/site-window.html` }), { ok: true, value: null });
  const deadline = Date.now() + 30000;
  while (!reports.some((r) => r.page === "/site-window.html") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 250));
  const report = reports.find((r) => r.page === "/site-window.html");
  assert.ok(report, "the site window's page never reported");
  for (const [name, outcome] of Object.entries(report.outcome)) {
    assert.equal(outcome.ok, false, `${name} should have failed: ${JSON.stringify(outcome)}`);
  }
  await app.invoke("close_site_window", {});
  assert.deepEqual(victimUploads(), []);
  assert.deepEqual(await victimConversation(), []);
});
