import { mark } from "./core/marks";
import {
  FIRST_SCREEN_ATTRIBUTE,
  FIRST_SCREEN_SHOWN_EVENT,
  FIRST_SCREEN_STATE_ATTRIBUTE,
  firstScreenVariant,
  NAV_RAIL_QUERY,
  setDocumentLocale,
  setDocumentTheme,
  startingChoices,
} from "./shell/startChoices";

// index.html runs this as a classic script in its head, so it runs before
// the body is parsed and the window paints anything: the static copy of the
// first screen in the body then shows in the right language, direction and
// theme from its first frame. The content security policy allows no inline
// script, hence a file of its own, built apart from the entry (see
// vite.config.ts). The interface's preferences store reads the same stored
// choices again when it starts, and stores them.

const root = document.documentElement;
const { locale, theme } = startingChoices();
setDocumentLocale(locale);
setDocumentTheme(theme);
const narrow = typeof window.matchMedia === "function" && window.matchMedia(NAV_RAIL_QUERY).matches;
const variant = firstScreenVariant(location.pathname, window.__CORVANE__ !== undefined, narrow, locale, theme);

// The copy's faces: Montserrat for Latin text in both languages, Cairo for
// the Arabic script. The copy shows once they are in, so that its text is
// never drawn in a fallback face and then moves when the face comes (the
// faces swap in when they arrive); a face that has not come in half a
// second is not waited for.
const FACES: [string, string][] = [["16px 'Montserrat Variable'", "a"], ...(locale === "ar" ? ([["16px Cairo", "\u0628"]] as [string, string][]) : [])];
const FACE_WAIT_MS = 500;

if (variant !== null) {
  root.setAttribute(FIRST_SCREEN_ATTRIBUTE, variant);
  const show = () => {
    root.setAttribute(FIRST_SCREEN_STATE_ATTRIBUTE, "ready");
    // Animation frames run just before a frame is painted: this one paints
    // the copy. The note is a point of the first render's timeline, and the
    // start-up benchmark times its console line as the moment the interface
    // is first on screen. The entry's render waits for the event.
    requestAnimationFrame(() => {
      if (!root.hasAttribute(FIRST_SCREEN_ATTRIBUTE)) return;
      mark("shell-frame");
      console.info("corvane: first screen painted");
      setTimeout(() => {
        root.setAttribute(FIRST_SCREEN_STATE_ATTRIBUTE, "shown");
        window.dispatchEvent(new Event(FIRST_SCREEN_SHOWN_EVENT));
      }, 0);
    });
  };
  // The faces are asked for once the stylesheet that declares them is in.
  // The document's and the stylesheets' own events say when, rather than a
  // look at every display frame, which would put off the copy by up to a
  // frame each time it looked too early.
  let asked = false;
  // Stylesheets that have loaded or failed to; one that fails is not waited
  // for, as the interface would show without it too.
  const settled = new WeakSet<HTMLLinkElement>();
  const watched = new WeakSet<HTMLLinkElement>();
  const whenStyled = () => {
    if (asked) return;
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", whenStyled, { once: true });
      return;
    }
    const links = Array.from(document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]'));
    const pending = links.filter((link) => link.sheet === null && !settled.has(link));
    for (const link of pending) {
      if (watched.has(link)) continue;
      watched.add(link);
      const done = () => {
        settled.add(link);
        whenStyled();
      };
      link.addEventListener("load", done, { once: true });
      link.addEventListener("error", done, { once: true });
    }
    if (pending.length > 0) return;
    asked = true;
    const faces = Promise.all(FACES.map(([font, text]) => document.fonts.load(font, text)));
    void Promise.race([faces, new Promise((resolve) => setTimeout(resolve, FACE_WAIT_MS))]).then(show, show);
  };
  whenStyled();
}
