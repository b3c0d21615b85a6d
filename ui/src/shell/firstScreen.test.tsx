import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import type { Locale } from "../i18n/text";
import type { Theme } from "./startChoices";

// The markup the build puts into index.html, against the interface's own
// first render at the start route, both before the core has answered (the
// copy stands only until then). Test ids and ids are what the build strips
// from the copy, and React numbers its generated ids per root.
function comparable(html: string): string {
  return html.replace(/ (?:data-testid|id)="[^"]*"/g, "").replace(/:r[0-9a-z]+:/g, ":id:");
}

async function interfaceAt(locale: Locale, theme: Theme): Promise<string> {
  localStorage.setItem("corvane:locale", locale);
  localStorage.setItem("corvane:theme", theme);
  window.history.replaceState(null, "", "/maps");
  const [{ startPreferences }, { App }] = await Promise.all([import("./preferences"), import("../App")]);
  await startPreferences();
  return render(<App />).container.innerHTML;
}

describe("the first screen's static copy", () => {
  it.each([
    ["en", "light", "Search", "Dark mode"],
    ["en", "dark", "Search", "Light mode"],
    ["ar", "light", "البحث", "الوضع الداكن"],
    ["ar", "dark", "البحث", "الوضع الفاتح"],
  ] as const)("in %s, %s, is the interface's first render of the start screen", async (locale, theme, title, themeButton) => {
    // The core never answers here: the copy shows the screen before it does.
    installFakeBridge(() => new Promise(() => {}));
    const { renderFirstScreen } = await import("./firstScreen");
    const copy = await renderFirstScreen(locale, theme);
    const rendered = await interfaceAt(locale, theme);

    expect(comparable(copy)).toBe(comparable(rendered));
    // Not two empty renders: the layout, the start screen, the language and
    // the theme's own labels.
    const page = document.createElement("div");
    page.innerHTML = copy;
    expect(page.querySelector('[data-testid="header-title"]')?.textContent).toBe(title);
    expect(page.querySelector('[data-testid="search-screen"] form[role="search"]')).not.toBeNull();
    expect(page.querySelector('[data-testid="theme-toggle"]')?.textContent).toBe(themeButton);
    // Nothing of a plain browser (its notice) and nothing the core has yet to say.
    expect(page.querySelector('[role="note"]')).toBeNull();
    expect(page.querySelector('[data-testid="footer-workspace"]')?.textContent).not.toContain("Not available");
  });
});

describe("which copy the head script shows", () => {
  it.each([
    ["/", true, false, "ar", "dark", "ar-dark"],
    ["/maps", true, false, "en", "light", "en-light"],
    // Another route opens on another screen; a plain browser shows a notice
    // the copy lacks; a narrow window has the navigation rail.
    ["/studio/abc", true, false, "en", "dark", null],
    ["/settings", true, false, "ar", "light", null],
    ["/maps", false, false, "en", "dark", null],
    ["/maps", true, true, "en", "dark", null],
  ] as const)("at %s (bridge %s, narrow %s) in %s, %s: %s", async (path, desktop, narrow, locale, theme, expected) => {
    const { firstScreenVariant } = await import("./startChoices");
    expect(firstScreenVariant(path, desktop, narrow, locale, theme)).toBe(expected);
  });
});
