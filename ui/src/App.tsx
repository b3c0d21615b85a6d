import * as Tooltip from "@radix-ui/react-tooltip";
import { lazy, Suspense, type ReactNode } from "react";
import { BrowserRouter, Navigate, Route, Routes, useParams } from "react-router-dom";
import { CrashBoundary } from "./ui/CrashBoundary";
import { Layout } from "./shell/Layout";
import { NotFound } from "./shell/NotFound";
import { SearchScreen } from "./features/search/SearchScreen";
import { isPortfolioKind, START_PATH } from "./shell/navigation";

// Every built screen is a chunk of its own, loaded on first use: the start
// route needs only the layout, so start-up does not parse the others. The
// studio is the largest and brings the generation pipeline with it.
const StudioScreen = lazy(() => import("./features/studio/screen/StudioScreen").then((module) => ({ default: module.StudioScreen })));
const ProjectsScreen = lazy(() => import("./features/projects/ProjectsScreen").then((module) => ({ default: module.ProjectsScreen })));
const PortfolioBuilderScreen = lazy(() =>
  import("./features/builders/PortfolioBuilderScreen").then((module) => ({ default: module.PortfolioBuilderScreen })),
);
const ShopBuilderScreen = lazy(() => import("./features/builders/ShopBuilderScreen").then((module) => ({ default: module.ShopBuilderScreen })));
// The generate screen drives the studio store, which brings the generation
// pipeline; both load together when the screen is first opened.
const GenerateScreen = lazy(async () => {
  const [screen, store] = await Promise.all([import("./features/generate/GenerateScreen"), import("./features/studio/store")]);
  return { default: () => <screen.GenerateScreen store={store.studioStore} /> };
});
const QueueScreen = lazy(() => import("./features/queue/QueueScreen").then((module) => ({ default: module.QueueScreen })));
const SettingsScreen = lazy(() => import("./features/settings/SettingsScreen").then((module) => ({ default: module.SettingsScreen })));

/** A builder exists for four crafts only; any other kind goes to the start route. */
function PortfolioBuilderRoute() {
  const { kind } = useParams();
  return isPortfolioKind(kind) ? (
    <Suspense fallback={null}>
      <PortfolioBuilderScreen key={kind} kind={kind} />
    </Suspense>
  ) : (
    <Navigate to={START_PATH} replace />
  );
}

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route index element={<Navigate to={START_PATH} replace />} />
        <Route path="maps" element={<SearchScreen />} />
        <Route
          path="generate"
          element={
            <Suspense fallback={null}>
              <GenerateScreen />
            </Suspense>
          }
        />
        <Route
          path="ecommerce"
          element={
            <Suspense fallback={null}>
              <ShopBuilderScreen />
            </Suspense>
          }
        />
        <Route path="build/:kind" element={<PortfolioBuilderRoute />} />
        <Route
          path="projects"
          element={
            <Suspense fallback={null}>
              <ProjectsScreen />
            </Suspense>
          }
        />
        <Route
          path="studio/:projectId"
          element={
            <Suspense fallback={null}>
              <StudioScreen />
            </Suspense>
          }
        />
        <Route
          path="queue"
          element={
            <Suspense fallback={null}>
              <QueueScreen />
            </Suspense>
          }
        />
        <Route
          path="settings"
          element={
            <Suspense fallback={null}>
              <SettingsScreen />
            </Suspense>
          }
        />
        <Route path="*" element={<NotFound />} />
      </Route>
    </Routes>
  );
}

/** The router's opt-ins to its next major version's behaviour, the same for every router of the interface. */
export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true } as const;

/**
 * What surrounds the routes: the crash boundary and the tooltips' provider.
 * The first screen's static copy in index.html is rendered inside the same
 * frame (src/shell/firstScreen.tsx), so that both have the same markup.
 */
export function AppFrame({ children }: { children: ReactNode }) {
  return (
    <CrashBoundary>
      <Tooltip.Provider delayDuration={400}>{children}</Tooltip.Provider>
    </CrashBoundary>
  );
}

/**
 * The whole application with history-based routing inside the crash
 * boundary. The core's asset scheme answers unknown paths with index.html,
 * so a reload on any route lands here.
 */
export function App() {
  return (
    <AppFrame>
      <BrowserRouter future={ROUTER_FUTURE}>
        <AppRoutes />
      </BrowserRouter>
    </AppFrame>
  );
}
