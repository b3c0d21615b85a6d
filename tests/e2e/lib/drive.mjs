// Small W3C WebDriver helpers over an App: finding, clicking, typing keys.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const KEYS = { control: "\uE009", enter: "\uE007", escape: "\uE00C", tab: "\uE004", home: "\uE011" };

export function drive(app) {
  async function find(css, { timeoutMs = 20000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = await app.cmd("POST", "/element", { using: "css selector", value: css }).catch(() => null);
      if (found) return found[ELEMENT];
      if (Date.now() > end) throw new Error(`no element ${css}`);
      await sleep(150);
    }
  }
  const click = async (css, options) => app.cmd("POST", `/element/${await find(css, options)}/click`, {});
  const text = (css) => app.eval(`return document.querySelector(arguments[0])?.textContent ?? null`, [css]);
  async function typeInto(css, value) {
    const id = await find(css);
    await app.cmd("POST", `/element/${id}/clear`, {});
    await app.cmd("POST", `/element/${id}/value`, { text: value });
  }
  async function keys(list) {
    const actions = [];
    for (const key of list) actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }
  async function chord(modifier, key) {
    const actions = [
      { type: "keyDown", value: modifier },
      { type: "keyDown", value: key },
      { type: "keyUp", value: key },
      { type: "keyUp", value: modifier },
    ];
    await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }
  /** A screenshot once the page has painted its latest state. */
  async function screenshot(name) {
    await app.run(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    await sleep(600);
    return app.screenshot(name);
  }
  return { find, click, text, typeInto, keys, chord, screenshot };
}

/**
 * Stores the subscription key through the bridge and opens search, so that
 * a fresh load finds the key stored and the key dialog does not offer itself.
 */
export async function openWithKey(app, key) {
  await app.navigate("corvane://app/");
  await app.waitFor(`return !!window.__CORVANE__`);
  const saved = await app.invoke("api_key_set", { key });
  if (!saved.ok) throw new Error(`the key was not stored: ${JSON.stringify(saved.error)}`);
  await app.navigate("corvane://app/maps");
  await app.waitFor(`return document.querySelector('[data-testid="header-title"]')?.textContent`, { what: "the layout" });
}
