import { useEffect } from "react";
import { Outlet } from "react-router-dom";
import { ApiKeyDialog } from "../features/settings/ApiKeyDialog";
import { useShell } from "./shellState";
import { Header } from "./Header";
import { SideNav } from "./SideNav";

/**
 * The frame of every route: the side navigation on the start side (left in
 * English, right in Arabic, by the document's direction alone), then the
 * header above the content. The key dialog is part of it.
 */
export function Layout() {
  const startShell = useShell((state) => state.startShell);
  useEffect(() => {
    void startShell();
  }, [startShell]);

  return (
    <div className="flex h-full min-h-0">
      <SideNav />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header />
        <main className="min-h-0 flex-1 overflow-y-auto px-6 py-6">
          <Outlet />
        </main>
      </div>
      <ApiKeyDialog />
    </div>
  );
}
