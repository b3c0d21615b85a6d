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
  const stylesheetsIn = () => Array.from(document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')).every((link) => link.sheet !== null);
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
  const whenStyled = () => {
    if (document.readyState === "loading" || !stylesheetsIn()) {
      requestAnimationFrame(whenStyled);
      return;
    }
    const faces = Promise.all(FACES.map(([font, text]) => document.fonts.load(font, text)));
    void Promise.race([faces, new Promise((resolve) => setTimeout(resolve, FACE_WAIT_MS))]).then(show, show);
  };
  requestAnimationFrame(whenStyled);
}
