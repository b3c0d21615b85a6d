import "@fontsource-variable/montserrat/wght.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./index.css";
import { startPreferences } from "./shell/preferences";

// Language and theme are applied before the first render, here rather than
// in index.html because the content security policy forbids inline scripts.
startPreferences();

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element to render into.");

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
