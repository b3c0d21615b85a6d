import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./test/fakeBridge";
import indexHtml from "../index.html?raw";
import type { ApiKeyStatus, WorkspaceInfo } from "./core/types";

const WORKSPACE: WorkspaceInfo = {
  root: "~/Corvane/projects/",
  home: "~/",
  packageManager: "pnpm",
  vercelConfigured: true,
};

type Answers = Record<string, unknown>;

/** A core that answers the named commands and fails the rest as the current core does. */
function coreAnswering(answers: Answers) {
  return installFakeBridge(async (command) => {
    if (!(command in answers)) throw `command ${command} not found`;
    return answers[command];
  });
}

// The app is imported after each test has set up its window, because the
// command client remembers the bridge it found first (see src/test/setup.ts).
async function renderAt(path: string, locale: "en" | "ar" = "en") {
  window.history.replaceState(null, "", path);
  const { usePreferences } = await import("./shell/preferences");
  usePreferences.getState().setLocale(locale);
  const { App } = await import("./App");
  const view = render(<App />);
  // Let the shell's start-up requests settle.
  await act(async () => {});
  return { view, usePreferences, shell: (await import("./shell/shellState")).useShell };
}

// The key dialog opens by itself at start without a readable key; the
// dialog's own tests cover its buttons, so here it is closed through the
// shell state, whatever the language.
async function closeKeyDialog() {
  const { useShell } = await import("./shell/shellState");
  act(() => useShell.getState().closeApiKeyDialog());
}

/** Radix moves the roving focus in a timer after the key press. */
const settleFocus = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

const currentEntry = () => screen.getByRole("navigation", { name: "Main navigation" }).querySelector('[aria-current="page"]');

describe("routes inside the layout", () => {
  // The first test of the file imports the whole application; on a busy machine that alone can take seconds.
  it("redirects the root to the search screen, replacing the history entry", { timeout: 30_000 }, async () => {
    const before = window.history.length;
    await renderAt("/");
    expect(window.location.pathname).toBe("/maps");
    expect(window.history.length).toBe(before);
    expect(screen.getByTestId("header-title").textContent).toBe("Search");
  });

  it.each([
    { path: "/maps", header: "Search", current: "From Google Maps", shows: "search-screen" },
    { path: "/generate", header: "Generate", current: "From Google Maps", shows: "generate-empty" },
    { path: "/ecommerce", header: "E-commerce", current: "E-commerce", shows: "shop-builder" },
    { path: "/build/portfolio", header: "Portfolio", current: "Portfolio", shows: "portfolio-builder" },
    { path: "/build/video-editor", header: "Video editor", current: "Video editor", shows: "portfolio-builder" },
    { path: "/projects", header: "Projects", current: "Projects", shows: "projects-screen" },
    { path: "/studio/abc", header: "Studio", current: "Projects", shows: "studio" },
    { path: "/settings", header: "Settings", current: "Settings", shows: "settings-screen" },
  ])("$path shows its screen, the header $header and marks $current", { timeout: 30_000 }, async ({ path, header, current, shows }) => {
    await renderAt(path);
    await closeKeyDialog();
    if (shows === undefined) {
      expect(screen.getByTestId("screen-placeholder")).toBeTruthy();
      expect(screen.getByTestId("route-path").textContent).toBe(path);
    } else if (shows === "studio") {
      // The studio loads on first use; it then says it is opening the project, or that it could not.
      await waitFor(() => expect(document.querySelector('[data-testid="studio-loading"], [data-testid="studio-open-failed"]')).toBeTruthy(), { timeout: 15_000 });
    } else {
      // Each screen is a chunk loaded on first use, which takes a moment
      // the first time a test imports it.
      expect(await screen.findByTestId(shows, {}, { timeout: 15_000 })).toBeTruthy();
    }
    expect(screen.getByTestId("header-title").textContent).toBe(header);
    expect(currentEntry()?.textContent).toBe(current);
    expect(screen.getByRole("navigation", { name: "Main navigation" }).querySelectorAll('[aria-current="page"]')).toHaveLength(1);
  });

  it("shows the not-found page for an unknown path, marks the search entry, and goes back to the start", async () => {
    await renderAt("/no/such/page");
    await closeKeyDialog();
    const page = screen.getByTestId("not-found");
    expect(page.textContent).toContain("404");
    expect(page.textContent).toContain("That page does not exist.");
    expect(currentEntry()?.textContent).toBe("From Google Maps");

    fireEvent.click(within(page).getByRole("button", { name: "Back" }));
    expect(window.location.pathname).toBe("/maps");
    expect(screen.queryByTestId("not-found")).toBeNull();
  });

  it("redirects a builder for an unknown craft to the start route", async () => {
    await renderAt("/build/photographer");
    expect(window.location.pathname).toBe("/maps");
  });
});

describe("language and theme", () => {
  it("switches to Arabic at once: texts, direction and the stored choice", async () => {
    await renderAt("/projects");
    await closeKeyDialog();
    fireEvent.click(screen.getByRole("radio", { name: "Switch to العربية" }));

    expect(document.documentElement.dir).toBe("rtl");
    expect(localStorage.getItem("corvane:locale")).toBe("ar");
    expect(screen.getByTestId("header-title").textContent).toBe("المشاريع");
    expect(screen.getByRole("navigation", { name: "التنقل الرئيسي" })).toBeTruthy();
    // Each language keeps its own name, whatever the interface language.
    expect(screen.getByRole("radio", { name: "التبديل إلى English" }).textContent).toBe("English");
    expect(screen.getByRole("radiogroup").getAttribute("dir")).toBe("rtl");
  });

  it.each([
    { start: "en", key: "ArrowRight", lands: "ar" },
    { start: "en", key: "ArrowLeft", lands: "ar" },
    { start: "ar", key: "ArrowLeft", lands: "en" },
    { start: "ar", key: "ArrowRight", lands: "en" },
  ] as const)("from $start, $key moves the choice and the focus to $lands", async ({ start, key, lands }) => {
    const { usePreferences } = await renderAt("/maps", start);
    await closeKeyDialog();
    const checked = screen.getByRole("radio", { checked: true });
    checked.focus();
    fireEvent.keyDown(checked, { key });
    await settleFocus();

    expect(usePreferences.getState().locale).toBe(lands);
    const now = screen.getByRole("radio", { checked: true });
    expect(now.getAttribute("lang")).toBe(lands);
    expect(document.activeElement).toBe(now);
  });

  it("ignores the up and down arrows", async () => {
    const { usePreferences } = await renderAt("/maps");
    await closeKeyDialog();
    const checked = screen.getByRole("radio", { checked: true });
    checked.focus();
    fireEvent.keyDown(checked, { key: "ArrowDown" });
    await settleFocus();
    expect(usePreferences.getState().locale).toBe("en");
  });

  it("toggles the theme from its button, with the label naming the other theme", async () => {
    const { usePreferences } = await renderAt("/maps");
    await closeKeyDialog();
    usePreferences.setState({ theme: "dark" });
    fireEvent.click(await screen.findByRole("button", { name: "Light mode" }));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(localStorage.getItem("corvane:theme")).toBe("light");
    fireEvent.click(screen.getByRole("button", { name: "Dark mode" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });
});

describe("the navigation footer and the header", () => {
  it("in a plain browser shows the notice and unknown states without crashing", async () => {
    await renderAt("/maps");
    await closeKeyDialog();
    expect(screen.getByText("Browser preview — the desktop backend is not running")).toBeTruthy();
    expect(screen.getByTestId("footer-workspace").textContent).toContain("Not available");
    expect(screen.getByRole("button", { name: /Subscription key/ }).textContent).toContain("Not set");
    expect(screen.getByTestId("footer-vercel").textContent).toContain("Not connected");
    expect(screen.queryByRole("button", { name: "Projects folder" })).toBeNull();
  });

  it("with the current core, whose shell commands do not exist yet, degrades the same way", async () => {
    const core = coreAnswering({});
    await renderAt("/maps");
    await closeKeyDialog();
    expect(screen.queryByText("Browser preview — the desktop backend is not running")).toBeNull();
    expect(screen.getByTestId("footer-workspace").textContent).toContain("Not available");
    // The shell's two start-up reads, the stored generation queue, and the
    // projects the search screen marks as already made.
    expect(core.bridge.invoke.mock.calls.map(([command]) => command).sort()).toEqual(
      ["api_key_status", "get_generation_queue", "get_workspace_info", "list_projects"].sort(),
    );
  });

  it("shows the workspace, the key with its days left, Vercel, and the projects folder button", async () => {
    const key: ApiKeyStatus = {
      configured: true,
      hint: "eyJhbGci…c2lnbmF0",
      algorithm: "HS256",
      expiresAt: Math.floor(Date.now() / 1000) + 36 * 3600,
      account: { uid: "u1", name: "Amal", phone: null, role: null, label: null },
    };
    const core = coreAnswering({ get_workspace_info: WORKSPACE, api_key_status: key, open_workspace_folder: null });
    const { shell } = await renderAt("/maps");
    act(() => shell.setState({ vercel: { installed: true, version: "37.0.0", account: "amal-dev" } }));

    expect(screen.queryByTestId("api-key-dialog")).toBeNull();
    expect(screen.getByTestId("footer-workspace").textContent).toContain("~/Corvane/projects/");
    const badge = screen.getByTestId("key-expiry");
    expect([badge.textContent, badge.dataset.tone]).toEqual(["2 days left", "soon"]);
    expect(screen.getByRole("button", { name: /Subscription key/ }).textContent).toContain("Amal");
    expect(screen.getByTestId("footer-vercel").textContent).toContain("amal-dev");

    fireEvent.click(screen.getByRole("button", { name: "Projects folder" }));
    expect(core.bridge.invoke).toHaveBeenCalledWith("open_workspace_folder", {});
  });

  it("watches the clock for the key's badge only while the badge can still change", async () => {
    const minuteTimers = () => setInterval.mock.calls.filter(([, ms]) => ms === 60_000).length;
    const setInterval = vi.spyOn(window, "setInterval");
    const clearInterval = vi.spyOn(window, "clearInterval");
    const key = (expiresAt: number | null): ApiKeyStatus => ({ configured: true, hint: "eyJhbGci…c2lnbmF0", algorithm: "HS256", expiresAt, account: null });
    coreAnswering({ get_workspace_info: WORKSPACE, api_key_status: key(null) });
    const { shell } = await renderAt("/maps");
    expect(minuteTimers()).toBe(0);

    act(() => shell.setState({ apiKey: key(Math.floor(Date.now() / 1000) + 36 * 3600) }));
    expect(screen.getByTestId("key-expiry").textContent).toBe("2 days left");
    expect(minuteTimers()).toBe(1);
    const timer = setInterval.mock.results.at(-1)?.value;

    act(() => shell.setState({ apiKey: key(Math.floor(Date.now() / 1000) - 60) }));
    expect(screen.getByTestId("key-expiry").textContent).toBe("Expired");
    expect(clearInterval).toHaveBeenCalledWith(timer);
    expect(minuteTimers()).toBe(1);
    vi.restoreAllMocks();
  });

  it("opens the key dialog from the footer's key button", async () => {
    coreAnswering({ api_key_status: { configured: false, hint: null, algorithm: null, expiresAt: null, account: null } });
    await renderAt("/maps");
    await closeKeyDialog();
    expect(screen.queryByTestId("api-key-dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Subscription key/ }));
    // The dialog is a chunk of its own, which may still be loading.
    expect(await screen.findByTestId("api-key-dialog", undefined, { timeout: 15_000 })).toBeTruthy();
  });

  it("with a key stored, loads the key dialog when the footer's key button first opens it", async () => {
    const key: ApiKeyStatus = { configured: true, hint: "eyJhbGci…c2lnbmF0", algorithm: "HS256", expiresAt: null, account: null };
    coreAnswering({ get_workspace_info: WORKSPACE, api_key_status: key });
    await renderAt("/maps");
    expect(screen.queryByTestId("api-key-dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Subscription key/ }));
    const dialog = await screen.findByTestId("api-key-dialog", undefined, { timeout: 15_000 });
    await waitFor(() => expect(document.activeElement === document.body).toBe(false));
    expect(dialog.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(dialog, { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("api-key-dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: /Subscription key/ }));
    expect(screen.getByTestId("api-key-dialog")).toBeTruthy();
  });
});

describe("the crash boundary", () => {
  it("replaces the interface with the crash screen when rendering throws", async () => {
    const { CrashBoundary } = await import("./ui/CrashBoundary");
    function Broken(): never {
      throw new Error("render failed");
    }
    const quiet = console.error;
    console.error = () => {};
    try {
      render(
        <CrashBoundary>
          <Broken />
        </CrashBoundary>,
      );
    } finally {
      console.error = quiet;
    }
    expect(screen.getByRole("heading").textContent).toBe("Something broke in the interface");
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
  });
});

describe("index.html", () => {
  const doc = new DOMParser().parseFromString(indexHtml, "text/html");

  // The page runs under script-src 'self': an inline script would be blocked
  // silently and leave a blank window.
  it("loads every script from a file, none inline", () => {
    const scripts = [...doc.querySelectorAll("script")];
    expect(scripts.length).toBeGreaterThan(0);
    for (const script of scripts) {
      expect(script.getAttribute("src")).toBeTruthy();
      expect(script.textContent?.trim()).toBe("");
    }
    expect(doc.querySelector("[onload],[onclick],[onerror]")).toBeNull();
  });

  it("starts as English with the dark class and the title Corvane", () => {
    expect(doc.documentElement.getAttribute("lang")).toBe("en");
    expect(doc.documentElement.classList.contains("dark")).toBe(true);
    expect(doc.title).toBe("Corvane");
  });
});
