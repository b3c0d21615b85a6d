// Scripts that WebDriver runs inside the app's page. They are plain strings
// because WebDriver sends script source, not functions; each one reports its
// result through the callback that WebDriver appends to `arguments`.

/**
 * Shared prelude: argument unpacking and a check of every answer. Every
 * timing script takes, after its counts, the command and its arguments.
 */
const prelude = `
  const done = arguments[arguments.length - 1];
  const bridge = window.__CORVANE__;
  let bad = 0;
  let firstBad = null;
  // get_conversation of an empty project must answer an empty list, and any
  // other command some value; anything else means the benchmark timed a
  // failure path, so it is counted and reported.
  const checkAnswer = (cmd, value) => {
    const good = cmd === 'get_conversation' ? Array.isArray(value) && value.length === 0 : value !== undefined;
    if (!good) {
      bad++;
      if (firstBad === null) firstBad = JSON.stringify(value).slice(0, 200);
    }
  };
  const describe = (e) => (e && e.message) ? e.message : (typeof e === 'string' ? e : JSON.stringify(e));
`;

/**
 * The smallest step performance.now() takes in the page. WebKit coarsens the
 * clock against timing attacks, and the report has to say how fine the
 * per-call figures can be.
 */
export const clockStepScript = `
  const steps = [];
  for (let i = 0; i < 20; i++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    steps.push(b - a);
  }
  return Math.min(...steps);
`;

/**
 * Sequential calls, one in flight: after the warm-up, a timestamp is taken
 * before the first call and after every call, so stamps[i+1] - stamps[i] is
 * call i and the last minus the first is the total.
 */
export const sequentialScript = `${prelude}
  const [warmup, n, cmd, args] = arguments;
  const check = (value) => checkAnswer(cmd, value);
  (async () => {
    for (let i = 0; i < warmup; i++) check(await bridge.invoke(cmd, args));
    const stamps = new Array(n + 1);
    stamps[0] = performance.now();
    for (let i = 0; i < n; i++) {
      check(await bridge.invoke(cmd, args));
      stamps[i + 1] = performance.now();
    }
    done({ stamps, bad, firstBad });
  })().catch((e) => done({ error: describe(e) }));
`;

/**
 * A burst with `inFlight` calls outstanding at all times until `total` calls
 * have been answered: each worker starts its next call as soon as its
 * previous one is answered.
 */
export const burstScript = `${prelude}
  const [warmup, total, inFlight, cmd, args] = arguments;
  const check = (value) => checkAnswer(cmd, value);
  (async () => {
    await Promise.all(Array.from({ length: warmup }, () => bridge.invoke(cmd, args).then(check)));
    let started = 0;
    const worker = async () => {
      while (started < total) {
        started++;
        check(await bridge.invoke(cmd, args));
      }
    };
    const t0 = performance.now();
    await Promise.all(Array.from({ length: inFlight }, worker));
    const ms = performance.now() - t0;
    done({ ms, total: started, bad, firstBad });
  })().catch((e) => done({ error: describe(e) }));
`;

/** True once the app's page has loaded and its bridge is present. */
export const pageReadyScript = `
  return document.readyState === 'complete' && typeof window.__CORVANE__ === 'object' && location.href;
`;

/**
 * The page as it stands, for a static copy of it: the markup without its
 * scripts, preloads and style elements, and the text of every style rule the
 * page applies. `staticPage` puts the two together again.
 */
export const snapshotScript = `
  let css = '';
  for (const sheet of document.styleSheets) for (const rule of sheet.cssRules) css += rule.cssText + '\\n';
  const copy = document.documentElement.cloneNode(true);
  for (const e of copy.querySelectorAll('script, link, style')) e.remove();
  return { html: copy.outerHTML, css, dialogOpen: document.querySelector('[role=dialog]') !== null };
`;

/** Whether a dialog is open in the page. */
export const dialogOpenScript = `return document.querySelector('[role=dialog]') !== null;`;

/**
 * One HTML document from a snapshot: its rules in a single style element at
 * the end of the head, where the page's own stylesheet link was. A rule's
 * text that held "</style" would end that element early, so the slash is
 * escaped, which CSS reads as the same character.
 */
export function staticPage({ html, css }) {
  const style = `<style>\n${css.replaceAll('</style', '<\\/style')}</style>`;
  const at = html.indexOf('</head>');
  if (at < 0) throw new Error('the snapshot has no head');
  return `<!doctype html>\n${html.slice(0, at)}${style}${html.slice(at)}`;
}
