// The shop and portfolio builders and the settings screen in the real window.
// The forms are filled by WebDriver, their pictures are real PNG files handed
// to the file inputs, and each build runs the real pipeline against the
// stand-in AI service: project creation, picture import, the real package
// manager install and Vite build, and the preview server, which must then
// serve the imported pictures. Settings adds and clears a key through its
// dialog and connects Vercel through the stand-in CLI's device flow.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { filesAskedFor, isFullPrompt, jsonReply, makeSite } from "../fakes/ai-service/server.mjs";
import { startFakeAiService } from "../fakes/ai-service/server.mjs";
import { App, ROOT } from "./lib/app.mjs";
import { cameraJpeg, jpegFacts } from "./lib/camera.mjs";
import { solidPng } from "./lib/png.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const b64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");
const KEY = `${b64url({ alg: "HS256", typ: "JWT" })}.${b64url({ sub: "u-7", name: "Amal", exp: 4102444800 })}.c2lnbmF0dXJl`;

let app;
let ai;
let vercelState;
const pictures = mkdtempSync(join(tmpdir(), "corvane-pictures-"));

/**
 * The stand-in AI: the site it writes has exactly the components the full
 * prompt asks for, and its product, work and hero components show the
 * pictures whose site addresses the prompt carries, so the built page loads
 * them from the preview server.
 */
function pictureSiteScript() {
  // The engine sends the full prompt and the other groups' prompts in
  // parallel, so a group's prompt can reach the stand-in before the full one.
  // It waits for the site of the current build, never answering from the
  // site of the build before (whose App would import components this one
  // never asks for). `newBuild` starts a build: call it before each one.
  let site = null;
  let siteReady = null;
  let siteWritten = () => {};
  const newBuild = () => {
    site = null;
    siteReady = new Promise((resolve) => (siteWritten = resolve));
  };
  newBuild();
  const script = async ({ prompt }) => {
    const asked = filesAskedFor(prompt);
    if (!isFullPrompt(prompt)) await siteReady;
    else {
      const components = asked.filter((path) => path.startsWith("src/components/")).map((path) => path.replace(/^src\/components\/|\.\w+$/g, ""));
      site = makeSite({ components });
      const urls = [...new Set(prompt.match(/\/uploads\/[\w-]+\.\w+/g) ?? [])];
      const images = urls.map((url) => `      <img src="${url}" alt="" width="40" height="40" />`).join("\n");
      for (const name of ["Products", "Work", "Hero"]) {
        const path = `src/components/${name}.jsx`;
        if (site[path] !== undefined) {
          site[path] = [
            `export default function ${name}() {`,
            "  return (",
            `    <section id="${name.toLowerCase()}" className="py-16 px-6">`,
            images,
            "    </section>",
            "  );",
            "}",
            "",
          ].join("\n");
        }
      }
      siteWritten();
    }
    const chosen = isFullPrompt(prompt) ? asked.slice(0, 1) : asked;
    const files = {};
    for (const path of chosen) if (site?.[path] !== undefined) files[path] = site[path];
    return { text: jsonReply(files) };
  };
  return Object.assign(script, { newBuild });
}
const siteScript = pictureSiteScript();

// ---------------------------------------------------------------------------
// WebDriver helpers

async function find(css) {
  const found = await app.cmd("POST", "/element", { using: "css selector", value: css });
  return found[ELEMENT];
}

async function typeInto(css, text) {
  const id = await find(css);
  await app.cmd("POST", `/element/${id}/clear`, {});
  await app.cmd("POST", `/element/${id}/value`, { text });
}

async function click(css) {
  const id = await find(css);
  try {
    await app.cmd("POST", `/element/${id}/click`, {});
  } catch (error) {
    // WebKitWebDriver refuses a click while a dialog's closing animation
    // still covers the page; the element itself is there and enabled.
    if (!/not interactable/.test(String(error.message))) throw error;
    await app.eval(`const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: "center" }); el.click(); return null;`, [css]);
  }
}

async function clickButton(text, within = "body") {
  const clicked = await app.eval(
    `const [text, within] = arguments;
     const button = [...document.querySelector(within).querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    [text, within],
  );
  assert.equal(clicked, true, `a button “${text}” in ${within}`);
}

/** Hands real files to a file input through WebDriver, one path per line. */
async function upload(css, paths) {
  const id = await find(css);
  await app.cmd("POST", `/element/${id}/value`, { text: paths.join("\n") });
}

const textOf = (css) => app.eval(`return document.querySelector(arguments[0])?.textContent ?? null`, [css]);

/**
 * Opens a route as a fresh load. Without a stored key the key dialog offers
 * itself on every load; it is modal, so it is closed first.
 */
async function open(path, ready) {
  await app.navigate(`corvane://app${path}`);
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`, { what: "the layout" });
  if (ready !== undefined) await app.waitFor(`return document.querySelector('[data-testid="${ready}"]') !== null`, { what: ready });
  await closeKeyDialogIfOpen();
}

async function closeKeyDialogIfOpen() {
  const dialog = `return document.querySelector('[data-testid="api-key-dialog"]') !== null`;
  const appeared = await app.waitFor(dialog, { timeoutMs: 2000 }).catch(() => false);
  if (!appeared) return;
  await clickButton("Not now", '[data-testid="api-key-dialog"]');
  await app.waitFor(dialog.replace("!== null", "=== null"), { what: "the key dialog to close" });
}

async function setLanguage(locale) {
  await app.eval(`document.querySelector('[role="radio"][lang="${locale}"]').click();`);
  await app.waitFor(`return document.documentElement.lang === "${locale}"`, { what: `the ${locale} interface` });
}

/** A screenshot of the screen from its top (or showing `testId`), once transitions have settled. */
async function screenshot(name, testId) {
  await app.eval(
    `const main = document.querySelector("main");
     if (main) main.scrollTop = 0;
     if (arguments[0]) document.querySelector('[data-testid="' + arguments[0] + '"]')?.scrollIntoView({ block: "end" });
     return null;`,
    [testId ?? null],
  );
  await app.run(`const done = arguments[arguments.length - 1]; setTimeout(done, 600);`);
  return app.screenshot(name);
}

function project(id) {
  const folder = join(app.home, "Corvane", "projects", id);
  return { folder, meta: JSON.parse(readFileSync(join(folder, "corvane.json"), "utf8")) };
}

/** Waits for the pipeline to open the studio and the studio to show Ready; returns the project id from the route. */
async function waitForStudio() {
  const path = await app.waitFor(`return location.pathname.startsWith("/studio/") ? location.pathname : null`, {
    timeoutMs: 420_000,
    what: "the studio after the build",
  });
  await app.waitFor(`return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready"`, {
    timeoutMs: 60_000,
    what: "the studio to show Ready",
  });
  return decodeURIComponent(path.slice("/studio/".length));
}

/** The preview server's address for a project, as the core reports it. */
async function previewUrl(projectId) {
  const state = await app.invoke("get_dev_server_state", { projectId });
  assert.equal(state.ok, true, JSON.stringify(state.error));
  assert.ok(state.value?.url, `a preview server with an address: ${JSON.stringify(state.value)}`);
  return state.value.url.replace(/\/+$/, "");
}

async function assertServed(base, url, bytes) {
  const response = await fetch(`${base}${url}`, { signal: AbortSignal.timeout(20_000) });
  assert.equal(response.status, 200, `${url} from the preview server`);
  assert.deepEqual(Buffer.from(await response.arrayBuffer()), bytes, `${url} has the picture's bytes`);
}

before(async () => {
  const files = {
    "mug.png": solidPng(64, 48, [180, 90, 40]),
    "bowl.png": solidPng(48, 48, [40, 120, 160]),
    "front.png": solidPng(120, 60, [230, 220, 200]),
    "logo.png": solidPng(32, 32, [20, 20, 20]),
    "site.png": solidPng(80, 50, [90, 160, 90]),
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(pictures, name), bytes);
  // Two phone photos taken with the phone held upright: stored sideways with
  // orientation 6, carrying a GPS position and a maker note.
  for (const name of ["phone-1.jpg", "phone-2.jpg"]) cameraJpeg(join(pictures, name), { width: 3000, height: 2000, orientation: 6 });

  ai = await startFakeAiService(siteScript);
  vercelState = mkdtempSync(join(tmpdir(), "corvane-vercel-"));
  writeFileSync(
    join(vercelState, "teams.json"),
    JSON.stringify({
      teams: [
        { id: "team_1", slug: "maya", name: "Maya", current: true },
        { id: "team_2", slug: "studio-team", name: "Studio Team", current: false },
      ],
    }),
  );
  app = await App.start({
    env: {
      GEMINI_API_URL: ai.url,
      VERCEL_CLI_PATH: join(ROOT, "tests", "fakes", "vercel"),
      CORVANE_FAKE_VERCEL_STATE: vercelState,
    },
  });
  await open("/settings", "settings-screen");
});

after(async () => {
  await app?.stop();
  await ai?.close();
});

const picture = (name) => join(pictures, name);
const pictureBytes = (name) => readFileSync(picture(name));

test("settings: the tool chain and the environment check", async () => {
  await open("/settings", "settings-screen");
  await app.waitFor(`return /^v\\d+/.test(document.querySelector('[data-testid="settings-node"]')?.textContent ?? "")`, { what: "the Node.js version" });
  assert.match(await textOf('[data-testid="settings-package-manager"]'), /^(npm|pnpm|yarn) \d+\.\d+/);
  await click('[data-testid="settings-check"]');
  await app.waitFor(`return document.querySelector('[data-testid="settings-check-result"]') !== null`, {
    timeoutMs: 60_000,
    what: "the environment check's result",
  });
  const report = await app.invoke("check_environment", {});
  const shown = await textOf('[data-testid="settings-check-result"]');
  assert.equal(shown.startsWith(report.value.ok ? "Environment looks good" : "Action needed"), true, shown);
  for (const issue of report.value.issues) assert.ok(shown.includes(issue), issue);
});

test("settings: add a key, see it set with its hint, clear it", async () => {
  await open("/settings", "settings-screen");
  assert.equal(await textOf('[data-testid="settings-key-value"]'), "Not set");
  assert.equal(await textOf('[data-testid="settings-key-button"]'), "Add key");

  await click('[data-testid="settings-key-button"]');
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') !== null`, { what: "the key dialog" });
  // Typed wrapped in quotes and with a blank inside: the dialog normalises it.
  await typeInto('[data-testid="api-key-dialog"] input[autocomplete="off"]', `"${KEY.slice(0, 30)} ${KEY.slice(30)}"`);
  await app.waitFor(`return document.querySelector('[data-testid="key-shape"]')?.textContent.includes("Looks like a JWT")`, {
    what: "the shape check",
  });
  await clickButton("Save key", '[data-testid="api-key-dialog"]');
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, { what: "the dialog to close" });

  const status = await app.invoke("api_key_status", {});
  assert.equal(status.value.configured, true);
  const shown = await textOf('[data-testid="settings-key-value"]');
  assert.equal(shown, status.value.hint ?? "Set");
  assert.notEqual(shown, "Not set");
  assert.equal(await textOf('[data-testid="settings-key-button"]'), "Replace key");

  await click('[data-testid="settings-key-button"]');
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') !== null`, { what: "the key dialog" });
  await clickButton("Remove", '[data-testid="api-key-dialog"]');
  await app.waitFor(`return document.querySelector('[data-testid="settings-key-value"]')?.textContent === "Not set"`, {
    what: "the key row to read Not set",
  });
  const cleared = await app.invoke("api_key_status", {});
  assert.equal(cleared.value.configured, false);
});

test("settings: connect Vercel through the device flow, leave and come back while it waits, then sign out", async () => {
  await open("/settings", "vercel-connect");
  await app.waitFor(`return document.querySelector('[data-testid="settings-vercel"]')?.textContent.includes("Installed (33.0.1)")`, {
    what: "the CLI row",
  });
  assert.equal(await textOf('[data-testid="settings-vercel-connection"]'), "Not connected");

  await clickButton("Login with Vercel", '[data-testid="vercel-connect"]');
  await app.waitFor(`return document.querySelector('[data-testid="vercel-login-url"]')?.textContent`, {
    what: "the sign-in link box",
  });
  assert.equal(await textOf('[data-testid="vercel-login-url"]'), "https://vercel.com/oauth/device?user_code=WXYZ-1234");

  // Leaving stops the panel's polling: no status request (each runs the
  // CLI's --version) reaches the stand-in while another screen is shown.
  await open("/projects");
  const versionCalls = () => (existsSync(join(vercelState, "calls")) ? readFileSync(join(vercelState, "calls"), "utf8").split("\n--version\n").length : 0);
  await app.run(`const done = arguments[arguments.length - 1]; setTimeout(done, 1500);`);
  const before = versionCalls();
  await app.run(`const done = arguments[arguments.length - 1]; setTimeout(done, 4500);`);
  assert.equal(versionCalls(), before, "no status polls while the settings screen is closed");

  // Coming back shows the pending sign-in from the status and follows it again.
  await open("/settings", "vercel-connect");
  await app.waitFor(`return document.querySelector('[data-testid="vercel-login-url"]')?.textContent`, {
    what: "the sign-in link box after coming back",
  });
  await app.waitFor(`return document.querySelector('[data-testid="vercel-connect"]')?.textContent.includes("Waiting for Vercel…")`, {
    what: "the panel following the sign-in again",
  });
  await screenshot("settings-vercel-pending-en.png", "vercel-connect");

  writeFileSync(join(vercelState, "login-decision"), "approve");
  await app.waitFor(`return document.querySelector('[data-testid="vercel-account"]') !== null`, {
    timeoutMs: 30_000,
    what: "the connected panel",
  });
  assert.match(await textOf('[data-testid="vercel-account"]'), /Signed in as fake-user/);
  await app.waitFor(`return document.querySelector('[data-testid="vercel-scopes"]')?.textContent.includes("Studio Team")`, {
    what: "the accounts and teams to deploy to",
  });
  assert.equal(await textOf('[data-testid="vercel-scopes"]'), "Deploy toMayaStudio Team");
  assert.equal(await textOf('[data-testid="settings-vercel-connection"]'), "Signed in as fake-user");
  await screenshot("settings-en.png");
  await setLanguage("ar");
  await screenshot("settings-ar.png");
  await setLanguage("en");

  await clickButton("Sign out", '[data-testid="vercel-connect"]');
  await app.waitFor(`return document.querySelector('[data-testid="settings-vercel-connection"]')?.textContent === "Not connected"`, {
    what: "the connection row to read Not connected",
  });
  assert.equal(existsSync(join(vercelState, "account")), false);
});

test("the shop builder builds a shop with its pictures and opens the studio", { timeout: 600_000 }, async () => {
  const saved = await app.invoke("api_key_set", { key: KEY });
  assert.equal(saved.ok, true);
  await open("/ecommerce", "shop-builder");

  await typeInto('[data-testid="shop-name"]', "Maya's Ceramics");
  await typeInto('[data-testid="shop-whatsapp"]', "+216 20 123 456");
  await upload('[data-testid="shop-logo-input"]', [picture("logo.png")]);
  await upload('[data-testid="shop-gallery-input"]', [picture("front.png"), picture("phone-1.jpg"), picture("phone-2.jpg")]);
  await typeInto('[data-testid="product-1-name"]', "Speckled mug");
  await typeInto('[data-testid="product-1-price"]', "€24");
  await upload('[data-testid="product-1-picture-input"]', [picture("mug.png")]);
  await click('[data-testid="add-product"]');
  await typeInto('[data-testid="product-2-name"]', "Stoneware bowl");
  await typeInto('[data-testid="product-2-price"]', "1.200");
  await upload('[data-testid="product-2-picture-input"]', [picture("bowl.png")]);

  await app.waitFor(`return document.querySelectorAll('[data-testid="shop-builder"] img').length >= 6`, { what: "six previews" });
  const summary = await textOf('[data-testid="builder-summary"]');
  assert.match(summary, /Products2/);
  assert.match(summary, /Pictures6/);
  assert.match(summary, /Order by WhatsApp\+216 20 123 456/);
  await screenshot("builder-shop-en.png");
  await setLanguage("ar");
  await screenshot("builder-shop-ar.png");
  await setLanguage("en");

  siteScript.newBuild();
  await click('[data-testid="build-button"]');
  await app.waitFor(`return document.querySelector('[data-testid="builder-progress"]') !== null || location.pathname.startsWith("/studio/")`, {
    what: "the build's progress card",
  });
  if (await app.eval(`return document.querySelector('[data-testid="builder-progress"]') !== null`)) {
    await screenshot("builder-shop-building-en.png", "builder-progress");
  }
  const id = await waitForStudio();

  const { folder, meta } = project(id);
  assert.equal(meta.status, "ready");
  assert.equal(meta.business.kind, "ecommerce");
  assert.equal(meta.business.whatsapp, "21620123456");
  assert.equal(meta.business.logo, "/uploads/logo.png");
  assert.deepEqual(meta.business.images, ["/uploads/hero-1.png", "/uploads/hero-2.jpg", "/uploads/hero-3.jpg"]);
  assert.deepEqual(meta.business.products, [
    { name: "Speckled mug", price: 24, image: "/uploads/product-1.png" },
    { name: "Stoneware bowl", price: 1200, image: "/uploads/product-2.png" },
  ]);
  const expected = { "logo.png": "logo.png", "hero-1.png": "front.png", "product-1.png": "mug.png", "product-2.png": "bowl.png" };
  for (const [stored, original] of Object.entries(expected)) {
    assert.deepEqual(readFileSync(join(folder, "public", "uploads", stored)), pictureBytes(original), stored);
  }
  assert.ok(ai.prompts.some((prompt) => prompt.includes("/uploads/product-2.png")), "the prompt gives the AI the pictures' addresses");
  // The phone photos are stored upright, scaled to a long edge of 2,000 px,
  // without their EXIF block (orientation, GPS, maker note), and much lighter.
  for (const [stored, original] of [["hero-2.jpg", "phone-1.jpg"], ["hero-3.jpg", "phone-2.jpg"]]) {
    const bytes = readFileSync(join(folder, "public", "uploads", stored));
    assert.deepEqual(jpegFacts(bytes), { width: 1333, height: 2000, exif: false, makerNote: false }, stored);
    assert.ok(bytes.length < pictureBytes(original).length / 2, `${stored}: ${bytes.length} bytes`);
  }

  const base = await previewUrl(id);
  const page = await fetch(base, { signal: AbortSignal.timeout(20_000) });
  assert.equal(page.status, 200);
  for (const [stored, original] of Object.entries(expected)) await assertServed(base, `/uploads/${stored}`, pictureBytes(original));
  for (const stored of ["hero-2.jpg", "hero-3.jpg"])
    await assertServed(base, `/uploads/${stored}`, readFileSync(join(folder, "public", "uploads", stored)));
});

test("a portfolio for a web developer builds the same way", { timeout: 600_000 }, async () => {
  await open("/build/web-developer", "portfolio-builder");
  await typeInto('[data-testid="portfolio-name"]', "Sam Rivera");
  await typeInto('[data-testid="portfolio-email"]', "sam@example.com");
  await typeInto('[data-testid="link-instagram"]', "@samcodes");
  await typeInto('[data-testid="work-1-title"]', "Northside Dental Rebuild");
  await typeInto('[data-testid="work-1-url"]', "northside.example");
  await upload('[data-testid="work-1-picture-input"]', [picture("site.png")]);
  siteScript.newBuild();
  await click('[data-testid="build-button"]');
  const id = await waitForStudio();

  const { folder, meta } = project(id);
  assert.equal(meta.status, "ready");
  assert.equal(meta.business.kind, "web-developer");
  assert.deepEqual(meta.business.socialLinks, { instagram: "https://www.instagram.com/samcodes" });
  assert.deepEqual(meta.business.works, [{ title: "Northside Dental Rebuild", url: "https://northside.example", image: "/uploads/work-1.png" }]);
  assert.deepEqual(readFileSync(join(folder, "public", "uploads", "work-1.png")), pictureBytes("site.png"));
  await assertServed(await previewUrl(id), "/uploads/work-1.png", pictureBytes("site.png"));
});

test("an unknown craft leads to the search screen", async () => {
  await app.navigate("corvane://app/build/photographer");
  await app.waitFor(`return location.pathname === "/maps"`, { what: "the redirect to /maps" });
});
