// axe-core in the real window: the accessibility rules of WCAG 2.1 A and AA
// (and axe's best practices) run against the screen as it stands, and a
// screen passes when no serious or critical violation is found. A failure
// names each rule, its help text and the elements it found, so the report
// says what to mend without a second run. Frames are left out: the only one
// is the studio's preview, the generated site, which is not the interface.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT } from "./app.mjs";

const AXE_SOURCE = readFileSync(join(ROOT, "ui", "node_modules", "axe-core", "axe.min.js"), "utf8");
const BLOCKING = new Set(["serious", "critical"]);

/**
 * Waits until no finite animation or transition runs on the page (at most
 * five seconds). axe-core measures colours as they are painted, and a theme
 * or language change fades them: a check in the middle of that fade finds
 * contrasts that are neither the old screen's nor the new one's. Endless
 * animations (a spinner) never end and are not waited for.
 */
async function animationsSettled(app) {
  await app.run(
    `const done = arguments[arguments.length - 1];
     const end = performance.now() + 5000;
     const fading = () => document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
     const look = () => {
       const running = fading();
       if (running.length === 0 || performance.now() > end) return done(running.length);
       const finished = Promise.all(running.map((a) => a.finished.catch(() => null)));
       Promise.race([finished, new Promise((r) => setTimeout(r, 250))]).then(() => requestAnimationFrame(look));
     };
     requestAnimationFrame(look);`,
  );
}

/** The serious and critical violations on the current screen, as plain records. */
export async function axeViolations(app, { exclude = [] } = {}) {
  await animationsSettled(app);
  // The page's content security policy refuses eval, so axe-core's source
  // is the driver's script itself. It is injected once per page load; moving
  // between screens keeps it, since the interface is one page.
  if (!(await app.eval(`return typeof window.axe === "object";`))) {
    await app.eval(`${AXE_SOURCE}\n;return typeof window.axe;`);
  }
  const found = await app.run(
    `const done = arguments[arguments.length - 1];
     const context = arguments[0].length > 0 ? { exclude: arguments[0].map((css) => [css]) } : document;
     window.axe
       .run(context, { resultTypes: ["violations"], iframes: false, runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] } })
       .then((results) => done(results.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })) }))))
       .catch((error) => done({ error: String(error) }));`,
    [exclude],
  );
  if (found && found.error) throw new Error(`axe-core did not run: ${found.error}`);
  return found.filter((violation) => BLOCKING.has(violation.impact));
}

/** Fails with every serious or critical violation on the current screen, named. */
export async function expectAccessible(app, screen, options) {
  const violations = await axeViolations(app, options);
  if (violations.length === 0) return;
  const lines = violations.flatMap((v) => [
    `${v.impact} ${v.id}: ${v.help}`,
    ...v.nodes.slice(0, 5).map((n) => `    at ${n.target}${n.summary ? ` — ${n.summary.replace(/\s+/g, " ").slice(0, 300)}` : ""}`),
  ]);
  throw new Error(`${screen}: ${violations.length} accessibility violation(s)\n${lines.join("\n")}`);
}
