// The site check in the real window: a generated site with a fault in each
// of the check's three groups — a phone number the business record does not
// hold (Facts), a picture without a text alternative and a low-contrast
// button (Accessibility), two main headings and that picture again (Search
// and speed) — is checked in the core's hidden view once its preview is
// ready. "Fix with AI" on each group in turn (the first reached and pressed
// by keyboard) sends one instruction naming that group's findings through
// the chat to a stand-in that fixes them, a version is recorded, and the
// check that follows is clean for that group; the last fix also rewrites
// index.html without Corvane's region, which comes back. index.html and the
// built page carry the JSON-LD with the record's phone and address
// throughout, and the projects screen shows the last check. The panel is
// photographed and checked with axe-core in English light and Arabic dark
// before the fixes and after each one.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { jsonReply, makeSite, siteScript } from "../fakes/ai-service/server.mjs";
import { expectAccessible } from "./lib/axe.mjs";
import { KEYS } from "./lib/drive.mjs";
import { startSiteHome } from "./lib/site-home.mjs";

const SHIFT = "\uE008";
const HERO = "src/components/Hero.jsx";
const CONTACT = "src/components/Contact.jsx";
const PICTURE = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='40' height='40'%3E%3Crect width='40' height='40' fill='%23c84'/%3E%3C/svg%3E";
const RECORD_PHONE = "+216 71 000 001";
const WRONG_PHONE = "+216 71 999 999";

/** The hero as the stand-in first writes it: two main headings, no alt text, grey on grey. */
const FAULTY_HERO = [
  "export default function Hero() {",
  "  return (",
  '    <section id="hero" className="py-16 px-6">',
  '      <h1 className="text-3xl font-semibold">Hero</h1>',
  '      <h1 className="text-xl">Cars for every trip</h1>',
  `      <img src="${PICTURE}" width="40" height="40" />`,
  '      <button type="button" style={{ color: "#aaaaaa", background: "#bbbbbb" }}>Book a car</button>',
  "    </section>",
  "  );",
  "}",
  "",
].join("\n");

/** After the search fix: one main heading and a text alternative; the button is still grey on grey. */
const SEARCH_FIXED_HERO = FAULTY_HERO.replace('<h1 className="text-xl">Cars for every trip</h1>', '<h2 className="text-xl">Cars for every trip</h2>').replace(
  `width="40" height="40" />`,
  `width="40" height="40" alt="A rental car" />`,
);

/** After the accessibility fix as well: readable colours. */
const FIXED_HERO = SEARCH_FIXED_HERO.replace('color: "#aaaaaa", background: "#bbbbbb"', 'color: "#ffffff", background: "#1d4ed8"');

/** The contact section with a phone number the AI made up, and with the record's. */
const contact = (phone) =>
  [
    "export default function Contact() {",
    "  return (",
    '    <section id="contact" className="py-16 px-6">',
    '      <h2 className="text-3xl font-semibold">Contact</h2>',
    `      <p className="mt-4">Call us on ${phone}</p>`,
    "    </section>",
    "  );",
    "}",
    "",
  ].join("\n");

/** index.html as an AI might rewrite it: its own title and description, no region. */
const AI_INDEX = [
  "<!doctype html>",
  '<html lang="en">',
  '  <head><meta charset="UTF-8" /><title>AI title</title><meta name="description" content="Call 555 0000" /></head>',
  '  <body><div id="root"></div><script type="module" src="/src/main.jsx"></script></body>',
  "</html>",
  "",
].join("\n");

let app;
let ui;
let ai;
let home;
let projectId;
let projectDir;
let siteHome;

before(async () => {
  const site = makeSite();
  site[HERO] = FAULTY_HERO;
  site[CONTACT] = contact(WRONG_PHONE);
  siteHome = await startSiteHome({ name: "sitecheck", aiScript: siteScript(site, { wholeSiteOnFirst: true }) });
  ({ app, ui, ai, home } = siteHome);
});

after(async () => {
  await siteHome?.close({ projectId });
});

async function dumpOnFailure(name, body) {
  try {
    return await body();
  } catch (failure) {
    await app.screenshot(`failed-site-check-${name}.png`).catch(() => {});
    const shown = await app
      .eval(`return [document.querySelector('[data-testid="site-check"]')?.innerText, document.querySelector('[data-testid="chat-messages"]')?.innerText, document.querySelector('[data-testid="output-lines"]')?.innerText].join("\\n----\\n")`)
      .catch(() => "");
    failure.message += `\n${shown}`;
    throw failure;
  }
}

const ready = (what) =>
  app.waitFor(
    `return document.querySelector('[data-testid="studio-stage"]')?.textContent === "Ready" && document.querySelector('[data-testid="chat-input"]')?.disabled === false`,
    { timeoutMs: 240_000, what },
  );

/** The JSON-LD of a page's text, parsed. */
function jsonLdOf(html) {
  const match = /<script type="application\/ld\+json">([\s\S]*?)<\/script>/.exec(html);
  assert.ok(match, "the page has a JSON-LD block");
  return JSON.parse(match[1]);
}

function assertRecordFacts(path) {
  const html = readFileSync(path, "utf8");
  const data = jsonLdOf(html);
  assert.equal(data.telephone, RECORD_PHONE, path);
  assert.match(data.address.streetAddress, /12 Avenue Habib Bourguiba/, path);
  assert.equal(data["@type"], "AutoRental", path);
  assert.doesNotMatch(html, /AI title|555 0000/, path);
  return html;
}

/** The instruction of a group's fix as the AI was asked it: from its first line to the closing note. */
function instructionIn(prompts, firstLine) {
  const text = prompts.join("\n");
  const at = text.indexOf(firstLine);
  assert.ok(at >= 0, `the AI was asked: ${firstLine}`);
  const end = text.indexOf("Use the smallest possible changes", at);
  assert.ok(end > at, "the instruction ends with its closing note");
  return text.slice(at, end);
}

const groupCount = (group) => app.eval(`return document.querySelector('[data-testid="site-check-group-${group}"] h4')?.textContent ?? null`);
const checkSettled = () =>
  app.waitFor(`return !!document.querySelector('[data-testid="site-check-done"]') && !document.querySelector('[data-testid="site-check-checking"]')`, {
    timeoutMs: 120_000,
    what: "the site check's answer",
  });

/** The panel photographed and checked in English light, then in Arabic dark. */
async function photograph(name) {
  await ui.screenshot(`site-check-${name}-en-light.png`);
  await expectAccessible(app, `the Site check panel, ${name} (en, light)`);
  await app.eval(`document.documentElement.classList.add("dark"); document.querySelector('[role="radio"][lang="ar"]').click(); return true;`);
  await app.waitFor(`return document.documentElement.lang === "ar" && document.documentElement.dir === "rtl"`, { what: "the Arabic interface" });
  await app.waitFor(`return document.querySelector('[data-testid="site-check"] h3')?.textContent === "فحص الموقع"`, { what: "the Arabic panel" });
  await ui.screenshot(`site-check-${name}-ar-dark.png`);
  await expectAccessible(app, `the Site check panel, ${name} (ar, dark)`);
  await app.eval(`document.documentElement.classList.remove("dark"); document.querySelector('[role="radio"][lang="en"]').click(); return true;`);
  await app.waitFor(`return document.documentElement.lang === "en"`, { what: "the English interface" });
}

/**
 * One group's "Fix with AI": `press` presses the button, the stand-in answers
 * with `files`; resolves to the instruction as the AI saw it, once the
 * change is built, its version recorded and the group shows no finding.
 */
async function fixGroup(group, { press, files, summary, firstLine }) {
  const before = ai.prompts.length;
  const versionsBefore = (await app.invoke("list_versions", { projectId })).value.length;
  ai.setScript(async () => ({ text: jsonReply(files, { summary }) }));
  await press();
  await app.waitFor(
    `const last = [...document.querySelectorAll('[data-testid="chat-message"][data-role="assistant"]')].at(-1);
     return !!last && !last.querySelector(".animate-spin") && last.textContent.includes(${JSON.stringify(summary)});`,
    { timeoutMs: 180_000, what: `the ${group} fix's answer` },
  );
  const instruction = instructionIn(ai.prompts.slice(before), firstLine);
  assert.doesNotMatch(ai.prompts.slice(before).join("\n"), /corvane:site-facts:begin|application\/ld\+json/, "the AI is not shown Corvane's region");
  await ready(`the ${group} fix's build`);

  // The change is one recorded version, named by the instruction.
  const versions = (await app.invoke("list_versions", { projectId })).value;
  assert.ok(versions.length > versionsBefore, `the ${group} fix recorded a version`);
  assert.ok(
    versions.slice(0, versions.length - versionsBefore).some((version) => version.kind === "chat" && version.message.startsWith(firstLine)),
    `a chat version named by the ${group} instruction: ${versions.map((version) => version.message.split("\n")[0]).join(" | ")}`,
  );
  await app.waitFor(`return document.querySelector('[data-testid="site-check-group-${group}"] h4')?.textContent.endsWith("(0)")`, {
    timeoutMs: 120_000,
    what: `the ${group} group clean`,
  });
  await checkSettled();
  return instruction;
}

test("Fix with AI clears each group of a generated site's check in turn: facts, search and speed, accessibility", { timeout: 1_200_000 }, () =>
  dumpOnFailure("fix", async () => {
    await ui.typeInto('[data-testid="search-type"]', "car rental");
    await ui.typeInto('[data-testid="search-country"]', "tunisia");
    await ui.click('[data-testid="search-submit"]');
    await ui.click('[aria-label="Sahara Car Rental"] [data-testid="select-business"]');
    await ui.click('[data-testid="generate-button"]');
    await ui.find('[data-testid="studio"]', { timeoutMs: 400_000 });
    await ready("the generated project");
    projectId = (await app.invoke("list_projects", {})).value[0].id;
    projectDir = join(home, "Corvane", "projects", projectId);

    // Corvane's region, from the record, in the source and in the build.
    assertRecordFacts(join(projectDir, "index.html"));
    assertRecordFacts(join(projectDir, "dist", "index.html"));
    assert.match(readFileSync(join(projectDir, "public", "robots.txt"), "utf8"), /^User-agent: \*\nAllow: \/\n$/);

    // The tab by keyboard: the arrows and End move along the tab list.
    await ui.click("#studio-tab-preview");
    await ui.keys(["\uE010"]); // End
    await app.waitFor(`return document.activeElement?.id === "studio-tab-sitecheck" && document.querySelector("#studio-tab-sitecheck").getAttribute("aria-selected") === "true"`, {
      what: "the Site check tab, reached by keyboard",
    });
    await ui.find('[data-testid="site-check-rule-image-alt"]', { timeoutMs: 120_000 });
    await ui.find('[data-testid="site-check-rule-color-contrast"]');
    await ui.find('[data-testid="site-check-search-manyMainHeadings"]');
    await ui.find('[data-testid="site-check-search-missingAlt"]');
    await checkSettled();
    assert.equal(await groupCount("facts"), "Facts (1)");
    const count = Number(await ui.text('[data-testid="studio-site-check-count"]'));
    assert.equal(count, 5, "the top bar counts one fact, two rules and two search findings");
    await photograph("found");

    // The keyboard path from the tab: Tab reaches "Check again", then each
    // group's "Fix with AI" in the order the groups are shown.
    await app.waitFor(`return document.querySelector('[data-testid="site-check-fix-facts"]')?.disabled === false`, { what: "the fixes ready" });
    await app.eval(`document.querySelector("#studio-tab-sitecheck").focus(); return true;`);
    const path = [];
    for (let i = 0; i < 8 && path.at(-1) !== "site-check-fix-search"; i += 1) {
      await ui.keys([KEYS.tab]);
      path.push(await app.eval(`return document.activeElement?.dataset?.testid ?? document.activeElement?.id ?? document.activeElement?.tagName`));
    }
    const stops = path.filter((stop) => String(stop).startsWith("site-check-"));
    assert.deepEqual(stops, ["site-check-again", "site-check-fix-facts", "site-check-fix-accessibility", "site-check-fix-search"], `the Tab path: ${path.join(" → ")}`);

    // Facts, pressed with Enter after Shift+Tab back to it.
    const facts = await fixGroup("facts", {
      press: async () => {
        await ui.chord(SHIFT, KEYS.tab);
        await ui.chord(SHIFT, KEYS.tab);
        assert.equal(await app.eval(`return document.activeElement?.dataset?.testid`), "site-check-fix-facts");
        await ui.keys([KEYS.enter]);
      },
      files: { [CONTACT]: contact(RECORD_PHONE) },
      summary: "Corrected the phone number.",
      firstLine: "The site check found facts on the page that the business record does not hold.",
    });
    const factLines = facts.split("\n").filter((line) => line.startsWith("- "));
    assert.equal(factLines.length, 1, facts);
    assert.match(factLines[0], new RegExp(`^- src/components/Contact\\.jsx, line 5: "\\${WRONG_PHONE}" \\(phone\\)$`));
    assert.ok(await ui.find('[data-testid="site-check-rule-color-contrast"]'), "the other groups keep their findings");
    assert.ok(await ui.find('[data-testid="site-check-search-manyMainHeadings"]'));
    assert.equal(Number(await ui.text('[data-testid="studio-site-check-count"]')), 4);
    await photograph("facts-fixed");

    // Search and speed: the two main headings and the picture without alt
    // text, and nothing Corvane writes from the record.
    const searchInstruction = await fixGroup("search", {
      press: () => ui.click('[data-testid="site-check-fix-search"]'),
      files: { [HERO]: SEARCH_FIXED_HERO },
      summary: "Kept one main heading and described the picture.",
      firstLine: "A search and speed check of the built page found these problems.",
    });
    const searchLines = searchInstruction.split("\n").filter((line) => line.startsWith("- "));
    assert.equal(searchLines.length, 2, searchInstruction);
    assert.match(searchLines[0], /^- The page has 2 main headings\. Keep exactly one <h1>/);
    assert.match(searchLines[1], /^- These pictures have no text alternative\..*: data:image\/svg\+xml,/);
    assert.doesNotMatch(searchInstruction, /title|description|structured data|JSON-LD/i);
    assert.ok(await ui.find('[data-testid="site-check-rule-color-contrast"]'), "the low contrast is still found");
    assert.equal(await app.eval(`return !!document.querySelector('[data-testid="site-check-rule-image-alt"]')`), false, "the text alternative fixed the rule too");
    await photograph("search-fixed");

    // Accessibility: the low contrast; the stand-in also rewrites index.html without the region.
    const accessibility = await fixGroup("accessibility", {
      press: () => ui.click('[data-testid="site-check-fix-accessibility"]'),
      files: { [HERO]: FIXED_HERO, "index.html": AI_INDEX },
      summary: "Fixed the hero's accessibility.",
      firstLine: "An accessibility check of the built page found these problems.",
    });
    assert.match(accessibility, /^- Elements must meet minimum color contrast ratio thresholds \(color-contrast, serious\): /m);
    assert.equal(accessibility.split("\n").filter((line) => line.startsWith("- ")).length, 1, accessibility);

    await ui.find('[data-testid="site-check-clean"]', { timeoutMs: 120_000 });
    assert.equal(await ui.text('[data-testid="studio-site-check-count"]'), "0");
    // The AI's rewrite of index.html lost the region; it is back, with the record's values.
    assertRecordFacts(join(projectDir, "index.html"));
    assertRecordFacts(join(projectDir, "dist", "index.html"));
    await photograph("clean");

    // Checking again stores a new summary and leaves the project's
    // "updated" time where the last change put it.
    const beforeCheck = (await app.invoke("get_project", { projectId })).value;
    await ui.click('[data-testid="site-check-again"]');
    let stored = beforeCheck;
    for (let waited = 0; stored.siteCheck?.checkedAt === beforeCheck.siteCheck?.checkedAt; waited += 250) {
      assert.ok(waited < 60_000, "the new check's summary is stored");
      await new Promise((resolve) => setTimeout(resolve, 250));
      stored = (await app.invoke("get_project", { projectId })).value;
    }
    assert.equal(stored.siteCheck.problems, 0);
    assert.equal(stored.updatedAt, beforeCheck.updatedAt);

    // The projects screen shows the last check.
    await ui.click('[data-testid="side-nav"] a[href="/projects"]');
    await app.waitFor(`return document.querySelector('[data-project-id="${projectId}"] [data-testid="project-site-check"]')?.textContent === "Site check: clean"`, {
      timeoutMs: 30_000,
      what: "the project's site check badge",
    });
    await ui.screenshot("site-check-projects-badge.png");
    await ui.keys([KEYS.escape]);
  }),
);

test("the command answers a clear error without a running preview", { timeout: 60_000 }, async () => {
  await app.invoke("stop_dev_server", { projectId });
  const answer = await app.invoke("check_site", { projectId });
  assert.equal(answer.ok, false);
  assert.match(answer.error.message, /is not running\. Start the preview, then check the site again\./);
});
