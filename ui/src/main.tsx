import "@fontsource-variable/montserrat/wght.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./index.css";
import { preloadTables, startPreferences } from "./shell/preferences";
import { useShell } from "./shell/shellState";

// Language and theme are applied before the first render, here rather than
// in index.html because the content security policy forbids inline scripts.
// The render waits for the starting language's texts, which only the
// Arabic table makes take a moment (English is part of this script).
const textsReady = startPreferences();
// The shell's first calls to the core (workspace, key status) start now, so
// they run while React renders instead of after its first paint. The layout
// asks again when it mounts; the shell starts only once.
const shellStarted = useShell.getState().startShell();
// Once the core has answered them, the other language's texts load, so that
// the language switch shows the new language as soon as it is clicked.
void shellStarted.then(
  () => preloadTables(),
  () => preloadTables(),
);

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element to render into.");

void textsReady.then(() =>
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
