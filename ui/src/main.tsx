import "@fontsource-variable/montserrat/wght.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./index.css";
import { startPreferences } from "./shell/preferences";
import { useShell } from "./shell/shellState";

// Language and theme are applied before the first render, here rather than
// in index.html because the content security policy forbids inline scripts.
startPreferences();
// The shell's first calls to the core (workspace, key status) start now, so
// they run while React renders instead of after its first paint. The layout
// asks again when it mounts; the shell starts only once.
void useShell.getState().startShell();

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element to render into.");

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
