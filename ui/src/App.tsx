import * as Tooltip from "@radix-ui/react-tooltip";
import { lazy, Suspense } from "react";
import { BrowserRouter, Navigate, Route, Routes, useParams } from "react-router-dom";
import { GenerateScreen } from "./features/generate/GenerateScreen";
import { SearchScreen } from "./features/search/SearchScreen";
import { studioStore } from "./features/studio/store";
import { CrashBoundary } from "./ui/CrashBoundary";
import { Layout } from "./shell/Layout";
import { NotFound } from "./shell/NotFound";
import { PortfolioBuilderScreen } from "./features/builders/PortfolioBuilderScreen";
import { ShopBuilderScreen } from "./features/builders/ShopBuilderScreen";
import { SettingsScreen } from "./features/settings/SettingsScreen";
import { isPortfolioKind, START_PATH } from "./shell/navigation";

// Every built screen is a chunk of its own, loaded on first use: the start
// route needs only the layout, so start-up does not parse the others. The
// studio is the largest and brings the generation pipeline with it.
const StudioScreen = lazy(() => import("./features/studio/screen/StudioScreen").then((module) => ({ default: module.StudioScreen })));
const ProjectsScreen = lazy(() => import("./features/projects/ProjectsScreen").then((module) => ({ default: module.ProjectsScreen })));

/** A builder exists for four crafts only; any other kind goes to the start route. */
function PortfolioBuilderRoute() {
  const { kind } = useParams();
  return isPortfolioKind(kind) ? <PortfolioBuilderScreen key={kind} kind={kind} /> : <Navigate to={START_PATH} replace />;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route index element={<Navigate to={START_PATH} replace />} />
        <Route path="maps" element={<SearchScreen />} />
        <Route path="generate" element={<GenerateScreen store={studioStore} />} />
        <Route path="ecommerce" element={<ShopBuilderScreen />} />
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
        <Route path="settings" element={<SettingsScreen />} />
        <Route path="*" element={<NotFound />} />
      </Route>
    </Routes>
  );
}

/**
 * The whole application with history-based routing inside the crash
 * boundary. The core's asset scheme answers unknown paths with index.html,
 * so a reload on any route lands here.
 */
export function App() {
  return (
    <CrashBoundary>
      <Tooltip.Provider delayDuration={400}>
        <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
          <AppRoutes />
        </BrowserRouter>
      </Tooltip.Provider>
    </CrashBoundary>
  );
}
