import { mark } from "./core/marks";
import { FIRST_SCREEN_ATTRIBUTE, firstScreenVariant, setDocumentLocale, setDocumentTheme, startingChoices } from "./shell/startChoices";

// index.html runs this as a classic script in its head, so it runs before
// the body is parsed and the window paints anything: the static copy of the
// first screen in the body then shows in the right language, direction and
// theme from its first frame. The content security policy allows no inline
// script, hence a file of its own, built apart from the entry (see
// vite.config.ts). The interface's preferences store reads the same stored
// choices again when it starts, and stores them.

const { locale, theme } = startingChoices();
setDocumentLocale(locale);
setDocumentTheme(theme);
const variant = firstScreenVariant(location.pathname, window.__CORVANE__ !== undefined, locale, theme);
if (variant !== null) {
  document.documentElement.setAttribute(FIRST_SCREEN_ATTRIBUTE, variant);
  // The first frame with the copy on screen: the document parsed and its
  // stylesheets in, which the window waits for before it paints. Animation
  // frames run just before a frame is painted. The note is a point of the
  // first render's timeline, and the start-up benchmark times its console
  // line as the moment the interface is first on screen.
  const stylesheetsIn = () => Array.from(document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')).every((link) => link.sheet !== null);
  const painted = () => {
    if (document.readyState === "loading" || !stylesheetsIn()) {
      requestAnimationFrame(painted);
      return;
    }
    mark("shell-frame");
    if (document.documentElement.hasAttribute(FIRST_SCREEN_ATTRIBUTE)) console.info("corvane: first screen painted");
  };
  requestAnimationFrame(painted);
}
