import "@fontsource-variable/montserrat/wght.css";
import "./index.css";
import { preloadTables, startPreferences } from "./shell/preferences";
import { useShell } from "./shell/shellState";
import { mark } from "./core/marks";
import { FIRST_SCREEN_ATTRIBUTE, FIRST_SCREEN_SHOWN_EVENT, FIRST_SCREEN_STATE_ATTRIBUTE, START_PATH } from "./shell/startChoices";

// This script holds only what the shell's first calls to the core need.
// React, the layout and the start screen are a chunk of their own
// (render.tsx), fetched and parsed after those calls are on their way, so
// the core works on them while the page prepares the interface.

// The entry's modules have run: a point of the first render's timeline,
// which render.tsx notes on the console.
mark("entry");

// Language and theme are applied before the first render, here rather than
// in index.html because the content security policy forbids inline scripts.
// The render waits for the starting language's texts, which only the
// Arabic table makes take a moment (English is part of this script).
const textsReady = startPreferences();
// The shell's first calls to the core (workspace, key status) start now, so
// they run while React loads and renders instead of after its first paint.
// The layout asks again when it mounts; the shell starts only once.
const shellStarted = useShell.getState().startShell();

// The start route is taken before the router starts rather than by its
// redirect from "/", which would make React's first commit the layout with
// an empty screen and only the next one the start screen: the first commit
// then has the same screen as the static copy in index.html it replaces.
if (location.pathname === "/") history.replaceState(history.state, "", START_PATH + location.search + location.hash);

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element to render into.");

// With a static copy of the first screen to show (see boot.ts), the render
// chunk waits for the frame that paints it: run at once, the chunk and
// React's render would hold the page's thread until React's first commit,
// and the copy would never be on screen by itself. By then the copy's style,
// layout and faces are done, and React's screen reuses them. A copy that
// has not shown within a second is not waited for.
const copyShown = document.documentElement.hasAttribute(FIRST_SCREEN_ATTRIBUTE)
  ? new Promise<void>((resolve) => {
      if (document.documentElement.getAttribute(FIRST_SCREEN_STATE_ATTRIBUTE) === "shown") return resolve();
      window.addEventListener(FIRST_SCREEN_SHOWN_EVENT, () => resolve(), { once: true });
      window.setTimeout(resolve, 1000);
    })
  : Promise.resolve();
const rendered = Promise.all([copyShown.then(() => import("./render")), textsReady]).then(([{ renderApp }]) => renderApp(container));

// Once the core has answered the first calls and React has the interface,
// the other language's texts load, in a task of their own after React's
// first render, so that the language switch shows the new language as soon
// as it is clicked without the load holding up the first paint.
// A render chunk that fails to load stays an unhandled rejection, for the
// web inspector to show.
void Promise.all([shellStarted.catch(() => {}), rendered]).then(() => window.setTimeout(preloadTables, 0));
