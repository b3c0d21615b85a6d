// The interface keeps its language and theme in local storage; that only
// works if the web view's data outlives the process.
import assert from "node:assert/strict";
import { test } from "node:test";
import { App } from "./lib/app.mjs";

test("local storage of the app's pages survives a restart", async () => {
  const first = await App.start();
  try {
    await first.navigate("corvane://app/");
    await first.waitFor(`return !!window.__CORVANE__`);
    await first.eval(`localStorage.setItem("corvane:e2e", "kept"); return null;`);
  } finally {
    await first.stop();
  }
  const second = await App.start({ home: first.home });
  try {
    await second.navigate("corvane://app/");
    await second.waitFor(`return !!window.__CORVANE__`);
    assert.equal(await second.eval(`return localStorage.getItem("corvane:e2e")`), "kept");
  } finally {
    await second.stop();
  }
});
