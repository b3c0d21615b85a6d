import { StrictMode, useEffect, useLayoutEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { firstRenderTimeline, mark } from "./core/marks";
import { FIRST_SCREEN_ATTRIBUTE, FIRST_SCREEN_STATE_ATTRIBUTE } from "./shell/startChoices";

// This chunk (React, the layout and the start screen) has been fetched,
// parsed and run.
mark("render-chunk");

let announced = false;

/**
 * Notes on the console, once, that the interface has rendered for the first
 * time. The core copies the page's console to its standard output when its
 * shell log is on, and the start-up benchmark times this line, since the
 * first core answer now arrives before React has rendered anything.
 */
function FirstRenderNote({ children }: { children: ReactNode }) {
  // Layout effects run once React has committed the whole tree to the
  // document, before the web view lays it out and paints it.
  useLayoutEffect(() => {
    if (announced) return;
    mark("first-commit");
    // React has replaced the static copy of the first screen that
    // index.html showed until now (it clears its container on the first
    // commit); the root's note of which copy to show goes with it.
    document.documentElement.removeAttribute(FIRST_SCREEN_ATTRIBUTE);
    document.documentElement.removeAttribute(FIRST_SCREEN_STATE_ATTRIBUTE);
  }, []);
  useEffect(() => {
    if (announced) return;
    announced = true;
    console.info("corvane: interface rendered");
    console.info(`corvane: first render timeline ${firstRenderTimeline()}`);
  }, []);
  return children;
}

/** Renders the whole interface into `container`. */
export function renderApp(container: HTMLElement): void {
  mark("render-start");
  createRoot(container).render(
    <StrictMode>
      <FirstRenderNote>
        <App />
      </FirstRenderNote>
    </StrictMode>,
  );
}
