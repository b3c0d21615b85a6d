import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { Outlet } from "react-router-dom";
import { useShell } from "./shellState";
import { useText } from "../i18n/lookup";
import { Header } from "./Header";
import { HistoryNotice } from "./HistoryNotice";
import { SideNav } from "./SideNav";
import { KeyActionContext } from "../ui/keyAction";
import { QueueSession } from "../features/queue/QueueSession";

// The key dialog and its dialog primitives load the first time the dialog
// opens: with a key stored it stays closed at start, and the start screen
// should not parse it.
const ApiKeyDialog = lazy(() => import("../features/settings/ApiKeyDialog").then((module) => ({ default: module.ApiKeyDialog })));

/**
 * The key dialog once it has been asked for. After its first opening it
 * stays mounted, so that closing and reopening behave exactly as for a
 * dialog that was there from the start.
 */
function KeyDialogSlot() {
  const open = useShell((state) => state.apiKeyDialogOpen);
  const [wanted, setWanted] = useState(open);
  if (open && !wanted) setWanted(true);
  return wanted ? (
    <Suspense fallback={null}>
      <ApiKeyDialog />
    </Suspense>
  ) : null;
}

/**
 * The frame of every route: the side navigation on the start side (left in
 * English, right in Arabic, by the document's direction alone), then the
 * header above the content. The key dialog is part of it.
 */
export function Layout() {
  const startShell = useShell((state) => state.startShell);
  const openKeyDialog = useShell((state) => state.openApiKeyDialog);
  const main = useRef<HTMLElement>(null);
  const { t } = useText();
  useEffect(() => {
    void startShell();
  }, [startShell]);

  return (
    <KeyActionContext.Provider value={openKeyDialog}>
      <div className="flex h-full min-h-0">
        {/* The first stop of the Tab order: past the navigation to the screen itself. */}
        <a
          href="#main-content"
          className="sr-only z-50 rounded bg-primary text-sm font-medium text-primary-foreground focus:not-sr-only focus:fixed focus:px-3 focus:py-2 focus:start-2 focus:top-2 focus:outline-none focus:ring-2 focus:ring-ring"
          onClick={(event) => {
            event.preventDefault();
            main.current?.focus();
          }}
        >
          {t("nav.skipToContent")}
        </a>
        <SideNav />
        <div className="flex min-w-0 flex-1 flex-col">
          <Header />
          <HistoryNotice />
          <main id="main-content" ref={main} tabIndex={-1} className="min-h-0 flex-1 overflow-y-auto px-6 py-6 focus:outline-none">
            <Outlet />
          </main>
        </div>
        <KeyDialogSlot />
        <QueueSession />
      </div>
    </KeyActionContext.Provider>
  );
}
