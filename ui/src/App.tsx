import { BrowserRouter, Route, Routes } from "react-router-dom";
import { Layout } from "./components/Layout";
import { Home } from "./pages/Home";
import { RoutePlaceholder } from "./pages/RoutePlaceholder";

export function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route index element={<Home />} />
        {/* Screens arrive in later work; until then every other path still
            renders inside the layout, so reloading a deep link keeps working. */}
        <Route path="*" element={<RoutePlaceholder />} />
      </Route>
    </Routes>
  );
}

/**
 * The whole application with history-based routing. The core's asset scheme
 * answers unknown paths with index.html, so a reload on any route lands here.
 */
export function App() {
  return (
    <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppRoutes />
    </BrowserRouter>
  );
}
