// The set-up of the tests that make a site through the window itself: the
// business-search and AI stand-ins, a fresh home of the test's own (which
// the test reads project files from, and a restart reuses), and the app
// started in it with the stand-ins' addresses, the subscription key stored
// and search open.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeAiService } from "../../fakes/ai-service/server.mjs";
import { startFakeSearchService } from "../../fakes/business-search/server.mjs";
import { App } from "./app.mjs";
import { drive, openWithKey } from "./drive.mjs";

const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

/** A subscription key of the service's shape (a JWT), which the stand-in accepts. */
export const TEST_KEY = `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url({ sub: "e2e", name: "End to end" })}.c2lnbmF0dXJl`;

/**
 * Starts the stand-ins and the app in a new home named after `name`.
 * `aiScript` is the AI stand-in's script; `envFor(home)` gives what the
 * app's environment has besides the stand-ins' addresses (it may make
 * folders in the home for it). Returns the pieces and
 * `close`, which the test's `after` calls with the project it made, if any:
 * the project's preview server outlives the window by design.
 */
export async function startSiteHome({ name, aiScript, envFor = () => ({}) }) {
  const search = await startFakeSearchService();
  const ai = await startFakeAiService(aiScript);
  const home = mkdtempSync(join(tmpdir(), `corvane-e2e-${name}-`));
  const env = { GOOGLE_MAPS_SCRAPER_URL: search.url, GEMINI_API_URL: ai.url, ...envFor(home) };
  let app;
  try {
    app = await App.start({ home, env });
    await openWithKey(app, TEST_KEY);
  } catch (error) {
    await app?.stop();
    await ai.close();
    await search.close();
    throw error;
  }
  return {
    app,
    ui: drive(app),
    ai,
    search,
    home,
    env,
    /** Stops the project's preview server, the app (which may have been restarted: `current`) and the stand-ins. */
    async close({ projectId, current = app } = {}) {
      if (projectId !== undefined) await current?.invoke("stop_dev_server", { projectId }).catch(() => {});
      // Stopping is idempotent, so the first app is stopped whether or not
      // a restart replaced it.
      await current?.stop();
      await app.stop();
      await ai.close();
      await search.close();
    },
  };
}

/** Waits until the studio's stage is Ready and the run is over: the chat takes a new instruction. */
export function studioReady(app, what) {
  return app.waitFor(
    `return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready" && document.querySelector('[data-testid="chat-input"]')?.disabled === false`,
    { timeoutMs: 240_000, what },
  );
}

/**
 * Runs `body`; on a failure, saves a screenshot `failed-<name>.png` and adds
 * the text of the panels with the test ids `panels` to the failure's
 * message, so that a long run that failed says what the window showed.
 * `currentApp` gives the app of the moment (a test may restart it).
 */
export async function dumpOnFailure(currentApp, name, panels, body) {
  try {
    return await body();
  } catch (failure) {
    const app = currentApp();
    await app.screenshot(`failed-${name}.png`).catch(() => {});
    const shown = await app
      .eval(`return arguments[0].map((id) => document.querySelector('[data-testid="' + id + '"]')?.innerText).join("\\n----\\n")`, [panels])
      .catch(() => "");
    failure.message += `\n${shown}`;
    throw failure;
  }
}
