// Corvane's own region of index.html: the title, description, Open Graph
// tags and JSON-LD that the core writes from the business record after
// every change. The AI is not asked to edit it, so it never sees it: the
// sources sent with a change leave it out, and the core puts it back after
// every write.

export const SITE_FACTS_BEGIN = "<!-- corvane:site-facts:begin";
export const SITE_FACTS_END = "<!-- corvane:site-facts:end -->";

/** `html` without Corvane's region and the blank space before it. */
export function withoutSiteFacts(html: string): string {
  let out = html;
  for (;;) {
    const begin = out.indexOf(SITE_FACTS_BEGIN);
    if (begin < 0) return out;
    const end = out.indexOf(SITE_FACTS_END, begin);
    let start = begin;
    while (start > 0 && /\s/.test(out.charAt(start - 1))) start -= 1;
    // A begin marker without its end loses only itself, never the page.
    const stop = end < 0 ? out.indexOf("-->", begin) + 3 : end + SITE_FACTS_END.length;
    out = out.slice(0, start) + out.slice(stop);
  }
}

/**
 * `html` with Corvane's region blanked out, every line kept: what is left
 * keeps its line numbers. The region is written from the record, so
 * nothing in it is the AI's to answer for.
 */
export function blankSiteFacts(html: string): string {
  let out = html;
  let from = 0;
  for (;;) {
    const begin = out.indexOf(SITE_FACTS_BEGIN, from);
    if (begin < 0) return out;
    const end = out.indexOf(SITE_FACTS_END, begin);
    const close = out.indexOf("-->", begin);
    const stop = end >= 0 ? end + SITE_FACTS_END.length : close >= 0 ? close + 3 : out.length;
    out = out.slice(0, begin) + out.slice(begin, stop).replace(/[^\n]/g, " ") + out.slice(stop);
    from = stop;
  }
}
