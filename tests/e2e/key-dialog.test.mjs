// The service key dialog offers itself once per run when no key is stored,
// and not again after "Not now" while the app keeps running.
import assert from "node:assert/strict";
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
