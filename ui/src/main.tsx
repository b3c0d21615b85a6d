import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import "./index.css";

// Follow the system's light or dark preference until the shell gains a theme
// setting. This runs here rather than in index.html because the content
// security policy forbids inline scripts.
const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
const applyTheme = () => document.documentElement.classList.toggle("dark", darkQuery.matches);
applyTheme();
darkQuery.addEventListener("change", applyTheme);

const container = document.getElementById("root");
if (container === null) throw new Error("index.html has no #root element to render into.");

createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
