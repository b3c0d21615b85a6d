// Performance marks of the first render, read back by render.tsx for its
// timeline note. The page's clock is the web view's; where a test's document
// has no performance timeline, marking does nothing.

/** Sets the mark `corvane:<name>` on the page's performance timeline. */
export function mark(name: string): void {
  globalThis.performance?.mark?.(`corvane:${name}`);
}

/** Milliseconds since the page's time origin, to a tenth. */
const at = (ms: number) => Math.round(ms * 10) / 10;

/**
 * The first render's timeline as one line of JSON, in milliseconds since the
 * page's time origin: the document's own points, the page's marks, the
 * paints the web view records, and for each style sheet, script chunk and
 * font the time its fetch started and its last byte came. The start-up
 * benchmark reads it from the console to say where the time between the
 * first core answer and the first render goes.
 */
export function firstRenderTimeline(): string {
  const perf = globalThis.performance;
  const entries = (type: string) => perf?.getEntriesByType?.(type) ?? [];
  const marks = Object.fromEntries(entries("mark").filter((m) => m.name.startsWith("corvane:")).map((m) => [m.name.slice(8), at(m.startTime)]));
  const files = (entries("resource") as PerformanceResourceTiming[]).map((r) => [r.name.replace(/^.*\//, ""), at(r.startTime), at(r.responseEnd)]);
  const paints = Object.fromEntries(entries("paint").map((p) => [p.name, at(p.startTime)]));
  const nav = entries("navigation")[0] as PerformanceNavigationTiming | undefined;
  const page = nav === undefined ? {} : { document: at(nav.responseEnd), interactive: at(nav.domInteractive), loaded: at(nav.domContentLoadedEventEnd) };
  return JSON.stringify({ now: at(perf?.now?.() ?? 0), page, marks, paints, files });
}
