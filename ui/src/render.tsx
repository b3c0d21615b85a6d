import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

/** Renders the whole interface into `container`. */
export function renderApp(container: HTMLElement): void {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
