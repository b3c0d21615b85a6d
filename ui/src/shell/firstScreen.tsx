import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router-dom";
import { AppFrame, AppRoutes, ROUTER_FUTURE } from "../App";
import { loadTable, type Locale } from "../i18n/text";
import { usePreferences } from "./preferences";
import { START_PATH, type Theme } from "./startChoices";

export { NAV_RAIL_QUERY } from "./navigation";
export { FIRST_SCREEN_ATTRIBUTE, FIRST_SCREEN_STATE_ATTRIBUTE } from "./startChoices";

/**
 * The first screen (the layout and the start screen, as a fresh launch
 * shows them before the core's first answers) as markup, in one language
 * and theme. The build puts it into index.html, which the window shows
 * until React's first commit replaces it (see vite.config.ts). It is the
 * same tree the interface renders, inside the same frame, rendered by the
 * same client renderer into a detached element, so the two have the same
 * markup; only the router is a memory one, standing at the start route.
 * (React's server renderer would read every store's created state rather
 * than the language and theme asked for.) The build runs it in a document
 * of its own (jsdom).
 */
export async function renderFirstScreen(locale: Locale, theme: Theme): Promise<string> {
  await loadTable(locale);
  usePreferences.setState({ locale, theme });
  const container = document.createElement("div");
  const root = createRoot(container);
  try {
    flushSync(() =>
      root.render(
        <StrictMode>
          <AppFrame>
            <MemoryRouter initialEntries={[START_PATH]} future={ROUTER_FUTURE}>
              <AppRoutes />
            </MemoryRouter>
          </AppFrame>
        </StrictMode>,
      ),
    );
    return container.innerHTML;
  } finally {
    root.unmount();
  }
}
