import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

let announced = false;

/**
 * Notes on the console, once, that the interface has rendered for the first
 * time. The core copies the page's console to its standard output when its
 * shell log is on, and the start-up benchmark times this line, since the
 * first core answer now arrives before React has rendered anything.
 */
function FirstRenderNote({ children }: { children: ReactNode }) {
  useEffect(() => {
    if (announced) return;
    announced = true;
    console.info("corvane: interface rendered");
  }, []);
  return children;
}

/** Renders the whole interface into `container`. */
export function renderApp(container: HTMLElement): void {
  createRoot(container).render(
    <StrictMode>
      <FirstRenderNote>
        <App />
      </FirstRenderNote>
    </StrictMode>,
  );
}
