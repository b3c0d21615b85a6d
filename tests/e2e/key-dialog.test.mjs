// The service key dialog offers itself once per run when no key is stored,
// and not again after "Not now" while the app keeps running.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { App } from "./lib/app.mjs";

let app;
after(async () => app?.stop());

const dialogOpen = `return document.querySelector('[data-testid="api-key-dialog"]') !== null`;

test("the key dialog opens once without a stored key and stays closed after Not now", async () => {
  app = await App.start();
  await app.navigate("corvane://app/projects");
  await app.waitFor(dialogOpen, { what: "the key dialog" });
  const status = await app.invoke("api_key_status", {});
  assert.equal(status.ok, true);
  assert.equal(status.value.configured, false);

  const clicked = await app.eval(`
    const button = [...document.querySelectorAll('[data-testid="api-key-dialog"] button')]
      .find((b) => b.textContent.trim() === "Not now");
    if (!button) return false;
    button.click();
    return true;`);
  assert.equal(clicked, true);
  await app.waitFor(`return document.querySelector('[data-testid="api-key-dialog"]') === null`, {
    what: "the dialog to close",
  });

  // Moving between screens inside the same run does not bring it back.
  for (const path of ["/settings", "/maps", "/projects"]) {
    await app.eval(`history.pushState({}, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate")); return null;`, [path]);
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await app.eval(dialogOpen), false, path);
  }
});

test("the key field keeps the focus and takes typing after its caret stops blinking", async () => {
  await app?.stop();
  // GTK's defaults apply (an empty settings folder): the caret blinks, and
  // the shell pauses it ten seconds after the window opens, ample time for
  // the dialog to open and the page to be watched before it happens.
  const config = mkdtempSync(join(tmpdir(), "corvane-e2e-config-"));
  app = await App.start({
    env: { XDG_CONFIG_HOME: config, CORVANE_LOG: "corvane_lib::shell=debug", CORVANE_LOG_STYLE: "never" },
  });
  await app.navigate("corvane://app/");
  await app.waitFor(`return document.activeElement?.closest('[data-testid="api-key-dialog"]') && document.activeElement.tagName === "INPUT"`, {
    what: "the key field to have the focus",
  });
  await app.eval(`window.__windowFocus = [];
    addEventListener("blur", (e) => e.target === window && __windowFocus.push("blur"));
    addEventListener("focus", (e) => e.target === window && __windowFocus.push("focus"));
    return null;`);
  assert.ok(!app.log.includes("caret blink paused"), "the caret paused before the page could be watched: the start was too slow");

  // At the pause the view gives up the focus and takes it back, so that the
  // caret starts again without blinking; the field must come out of it
  // focused as before and take the keys typed next.
  await app.waitFor(`return __windowFocus.join(",") === "blur,focus"`, { timeoutMs: 30_000, what: "the pause's focus round" });
  assert.match(app.log, /caret blink paused[\s\S]*caret focus returned to the view/);
  const state = await app.eval(`const field = document.activeElement;
    return { tag: field.tagName, inDialog: field.closest('[data-testid="api-key-dialog"]') !== null, pageFocused: document.hasFocus() };`);
  assert.deepEqual(state, { tag: "INPUT", inDialog: true, pageFocused: true });

  const actions = [];
  for (const key of "abc") actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
  await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.waitFor(`return document.activeElement.value === "abc"`, { what: "the typed text in the key field" });
});
