// The studio's panels against the real store with its data set by hand and
// its actions replaced by spies: what the user sees and what each gesture
// asks the store to do.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render as renderBare, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import type { TreeEntry } from "./fileTree";

async function setup(state: Record<string, unknown> = {}) {
  const { studioStore } = await import("../store");
  const spies = {
    sendInstruction: vi.fn(async () => {}),
    openFile: vi.fn(async () => {}),
    saveOpenFile: vi.fn(async (text: string) => {
      const { openPath, fileCache } = studioStore.getState();
      studioStore.setState({ fileCache: { ...fileCache, [openPath!]: text } });
    }),
    setUnsavedText: vi.fn(),
    loadProject: vi.fn(async () => {}),
  };
  studioStore.setState({ projectId: "p1", ...spies, ...state });
  return { studioStore, spies };
}

/** Renders inside the tooltip provider that the application puts around every screen. */
const render = (element: ReactElement) => renderBare(<Tooltip.Provider>{element}</Tooltip.Provider>);

const file = (path: string, size = 100): TreeEntry => ({ name: path.split("/").at(-1)!, path, type: "file", size });
const dir = (path: string, children: TreeEntry[]): TreeEntry => ({ name: path.split("/").at(-1)!, path, type: "directory", children });

describe("file panel", { timeout: 30_000 }, () => {
  const tree = [
    dir("public", [file("public/logo.png", 2048)]),
    dir("src", [dir("src/components", [dir("src/components/sections", [file("src/components/sections/Hero.jsx")])]), file("src/App.jsx", 1536)]),
    file("index.html"),
  ];

  it("opens top-level folders, expands the chain of a filtered file, and opens editable files only", async () => {
    await setup({ tree });
    const { FilePanel } = await import("./FilePanel");
    const onOpenFile = vi.fn();
    render(<FilePanel onOpenFile={onOpenFile} onRefreshed={() => {}} />);
    expect(screen.getByText("App.jsx")).toBeTruthy();
    expect(screen.queryByText("Hero.jsx")).toBeNull();
    expect(screen.getByText("4 files")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Filter project files"), { target: { value: "HERO" } });
    expect(screen.getByText("Hero.jsx")).toBeTruthy();
    expect(screen.queryByText("App.jsx")).toBeNull();
    fireEvent.click(screen.getByText("Hero.jsx"));
    expect(onOpenFile).toHaveBeenCalledWith("src/components/sections/Hero.jsx");

    fireEvent.change(screen.getByLabelText("Filter project files"), { target: { value: "logo" } });
    const picture = screen.getByText("logo.png").closest('[role="treeitem"]')!;
    expect(picture.getAttribute("aria-disabled")).toBe("true");
    expect(within(picture as HTMLElement).getByText("preview only")).toBeTruthy();
    fireEvent.click(screen.getByText("logo.png"));
    expect(onOpenFile).toHaveBeenCalledTimes(1);

    fireEvent.change(screen.getByLabelText("Filter project files"), { target: { value: "nothing" } });
    expect(screen.getByText("No files match this filter.")).toBeTruthy();
  });

  it.each([
    { stage: "installing", disabled: true },
    { stage: "building", disabled: true },
    { stage: "ready", disabled: false },
  ])("refresh while $stage: disabled $disabled", async ({ stage, disabled }) => {
    const { spies } = await setup({ tree, stage });
    const { FilePanel } = await import("./FilePanel");
    const onRefreshed = vi.fn();
    render(<FilePanel onOpenFile={() => {}} onRefreshed={onRefreshed} />);
    const button = screen.getByLabelText("Refresh file list") as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    fireEvent.click(button);
    expect(spies.loadProject).toHaveBeenCalledTimes(disabled ? 0 : 1);
    expect(onRefreshed).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });
});

describe("preview", { timeout: 30_000 }, () => {
  it("recreates the frame when the epoch changes with the same address, inside a sandbox without top navigation", async () => {
    const { studioStore } = await setup({ previewUrl: "http://127.0.0.1:5173/", previewRunning: true, previewEpoch: 1, deviceWidth: null });
    const { PreviewPane } = await import("./PreviewPane");
    render(<PreviewPane />);
    const first = screen.getByTitle("Generated website preview");
    const sandbox = first.getAttribute("sandbox")!.split(" ");
    expect(sandbox).toEqual(expect.arrayContaining(["allow-scripts", "allow-same-origin"]));
    expect(sandbox.some((token) => token.startsWith("allow-top-navigation"))).toBe(false);
    expect(sandbox).not.toContain("allow-popups-to-escape-sandbox");
    act(() => studioStore.setState({ previewEpoch: 2 }));
    const second = screen.getByTitle("Generated website preview");
    expect(second).not.toBe(first);
    expect(second.getAttribute("src")).toBe("http://127.0.0.1:5173/");
  });

  it.each([
    { name: "booting", state: { previewBooting: true }, text: "Starting the Vite dev server…", start: false },
    { name: "stopped", state: { previewBooting: false }, text: "The preview server is stopped. Start it to see the generated website here.", start: true },
  ])("shows the $name state", async ({ state, text, start }) => {
    await setup({ previewUrl: null, previewRunning: false, ...state });
    const { PreviewPane } = await import("./PreviewPane");
    render(<PreviewPane />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByText("Start preview") !== null).toBe(start);
  });
});

describe("chat", { timeout: 30_000 }, () => {
  const message = (extra: Record<string, unknown>) => ({ id: `m${Math.random()}`, role: "assistant", content: "Done.", createdAt: new Date().toISOString(), ...extra });

  it.each([
    { name: "400 ms shows no time", elapsedMs: 400, shown: null },
    { name: "12.3 s shows 12 seconds", elapsedMs: 12_300, shown: /^12\s?s$/ },
  ])("reply time: $name", async ({ elapsedMs, shown }) => {
    await setup({ chat: [message({ elapsedMs })], chatBusy: false });
    const { ChatPanel } = await import("./ChatPanel");
    render(<ChatPanel />);
    const time = screen.queryByTestId("reply-time");
    if (shown === null) expect(time).toBeNull();
    else expect(time?.textContent?.replace(/\u00a0|\u202f/g, " ")).toMatch(shown);
  });

  it("sends the trimmed draft with Ctrl+Enter, and does nothing while busy", async () => {
    const { studioStore, spies } = await setup({ chat: [], chatBusy: false });
    const { ChatPanel } = await import("./ChatPanel");
    render(<ChatPanel />);
    const input = screen.getByLabelText("Describe a change to the website");
    fireEvent.change(input, { target: { value: "  Make it blue  " } });
    fireEvent.keyDown(input, { key: "Enter", ctrlKey: true });
    expect(spies.sendInstruction).toHaveBeenCalledWith("Make it blue");
    expect((input as HTMLTextAreaElement).value).toBe("");

    act(() => studioStore.setState({ chatBusy: true }));
    fireEvent.change(input, { target: { value: "Another" } });
    fireEvent.keyDown(input, { key: "Enter", ctrlKey: true });
    expect(spies.sendInstruction).toHaveBeenCalledTimes(1);
  });

  it("refuses to start again over an unsaved edit and names the file", async () => {
    const rebuildProject = vi.fn(async () => {});
    await setup({ chat: [], chatBusy: false, dirtyPaths: ["src/App.jsx"], rebuildProject });
    const { ChatPanel } = await import("./ChatPanel");
    render(<ChatPanel />);
    fireEvent.click(screen.getByText("start again"));
    expect(screen.getByText(/src\/App\.jsx/)).toBeTruthy();
    expect((screen.getByText("Yes, start again") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("code tab", { timeout: 30_000 }, () => {
  it("falls back to the plain editor when the syntax editor cannot load, and keeps unsaved text, Ctrl+S and discard", async () => {
    vi.doMock("./editor/codemirror", () => {
      throw new Error("chunk missing");
    });
    const { spies } = await setup({ openPath: "src/App.jsx", fileCache: { "src/App.jsx": "export default 1;\n" } });
    const { CodePane } = await import("./CodePane");
    render(<CodePane />);
    const area = await screen.findByRole("textbox", { name: "Editing src/App.jsx" });
    expect(screen.getByText(/^The syntax editor could not be loaded: ./)).toBeTruthy();
    expect(screen.getByText("The syntax editor could not be loaded — using the plain text editor instead.")).toBeTruthy();
    expect(area.getAttribute("dir")).toBe("ltr");

    fireEvent.change(area, { target: { value: "export default 2;\n" } });
    expect(screen.getByTestId("editor-unsaved")).toBeTruthy();
    expect(spies.setUnsavedText).toHaveBeenLastCalledWith("src/App.jsx", "export default 2;\n");
    fireEvent.click(screen.getByText("Discard changes"));
    expect(screen.queryByTestId("editor-unsaved")).toBeNull();
    expect(spies.setUnsavedText).toHaveBeenLastCalledWith("src/App.jsx", null);

    fireEvent.change(area, { target: { value: "export default 3;\n" } });
    fireEvent.keyDown(area, { key: "s", ctrlKey: true });
    await waitFor(() => expect(spies.saveOpenFile).toHaveBeenCalledWith("export default 3;\n"));
    await waitFor(() => expect(screen.queryByTestId("editor-unsaved")).toBeNull());
    vi.doUnmock("./editor/codemirror");
  });
});
