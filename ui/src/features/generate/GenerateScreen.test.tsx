import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import { installFakeBridge } from "../../test/fakeBridge";
import type { BusinessListing } from "../search/listing";
import type { RunGenerateOptions, RunState, Stage, Step, StepId } from "./run";

const STEP_IDS: StepId[] = ["generating", "writing", "installing", "building", "fixing", "starting"];
const freshSteps = (): Step[] => STEP_IDS.map((id) => ({ id, status: "pending" }));

/**
 * A run store whose `generate` plays `script` (it may change the state the
 * way a real run would) and records what it was given.
 */
function runStore(initial: Partial<RunState> = {}, script?: (set: (partial: Partial<RunState>) => void, options: RunGenerateOptions) => Promise<{ id: string } | null>) {
  const generated: RunGenerateOptions[] = [];
  const clearRun = vi.fn();
  const store = createStore<RunState>()((set) => ({
    projectId: null,
    stage: "idle" as Stage,
    steps: freshSteps(),
    logs: [],
    error: null,
    stopping: false,
    async generate(options) {
      generated.push(options);
      return script === undefined ? null : script(set, options);
    },
    stopBuild: vi.fn(async () => {}),
    clearRun() {
      clearRun();
      set({ stage: "idle", steps: freshSteps(), logs: [], error: null, projectId: null, stopping: false });
    },
    ...initial,
  }));
  return { store, generated, clearRun };
}

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

async function renderGenerate(store: ReturnType<typeof runStore>["store"], listing: BusinessListing | null) {
  const fake = installFakeBridge(async () => ({ status: 200, ok: true, body: "{}", headers: {} }));
  const { useShell } = await import("../../shell/shellState");
  useShell.getState().selectBusiness(listing);
  const { GenerateScreen } = await import("./GenerateScreen");
  render(
    <Tooltip.Provider>
      <MemoryRouter initialEntries={["/generate"]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <Routes>
          <Route path="/generate" element={<GenerateScreen store={store} />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </Tooltip.Provider>,
  );
  await act(async () => {});
  return fake;
}

const click = (element: HTMLElement) => act(async () => void fireEvent.click(element));

// The screen's first import transforms the studio store and the engine;
// doing it once here keeps that cost out of the first test's time limit.
beforeAll(async () => {
  await import("./GenerateScreen");
}, 60_000);

describe("generate screen", () => {
  it("without a picked business shows only the way back to the search", async () => {
    const { store } = runStore();
    await renderGenerate(store, null);
    expect(screen.getByTestId("generate-empty").textContent).toContain("No business selected");
    expect(screen.queryByTestId("generate-button")).toBeNull();
    await click(screen.getByRole("button", { name: "Back to search" }));
    expect(screen.getByTestId("where").textContent).toBe("/maps");
  });

  it("shows a name-only listing as three missing facts and the no-details notice", async () => {
    const { store, clearRun } = runStore();
    const fake = await renderGenerate(store, { name: "Only A Name", rating: 0, raw: { name: "Only A Name" } });
    for (const fact of ["fact-address", "fact-phone", "fact-website"]) expect(screen.getByTestId(fact).textContent).toBe("Not provided");
    // A rating of 0 shows no rating line but counts as a verified detail.
    expect(screen.queryByTestId("rating-line")).toBeNull();
    expect(screen.getByTestId("facts-notice").textContent).toBe(
      "1 verified detail will be passed to the AI. Anything the search service did not return is explicitly marked as unavailable so it cannot be invented.",
    );
    // Opening the screen cleared the finished run of before and woke the AI service.
    expect(clearRun).toHaveBeenCalledTimes(1);
    expect(fake.bridge.invoke.mock.calls.some(([command, args]) => command === "http_request" && (args as { method?: string }).method === "POST")).toBe(true);
  });

  it("generates with the record, the chosen style, the instructions and TypeScript, then opens the studio when ready", async () => {
    const { store, generated } = runStore({}, async (set) => {
      set({ stage: "ready", projectId: "sahara-1", steps: STEP_IDS.map((id) => ({ id, status: "success" })) });
      return { id: "sahara-1" };
    });
    await renderGenerate(store, {
      name: "Sahara",
      website: "https://facebook.com/sahara",
      phone: "+216 1",
      images: ["https://i.example/1.jpg"],
      image: "https://i.example/1.jpg",
      placeId: "p",
      raw: { name: "Sahara" },
    });
    expect(screen.getByTestId("facts-notice").textContent).toContain("2 verified details will be passed to the AI.");
    await click(screen.getByTestId("style-luxury"));
    expect(screen.getByTestId("style-luxury").getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(screen.getByTestId("instructions"), { target: { value: "Warm palette" } });
    await click(screen.getByRole("switch"));
    await click(screen.getByTestId("generate-button"));
    expect(generated).toEqual([
      {
        business: {
          name: "Sahara",
          raw: { name: "Sahara" },
          phone: "+216 1",
          images: ["https://i.example/1.jpg"],
          socialLinks: { facebook: "https://facebook.com/sahara" },
        },
        style: "luxury",
        instructions: "Warm palette",
        typescript: true,
      },
    ]);
    expect(screen.getByTestId("where").textContent).toBe("/studio/sahara-1");
  });

  it("starts a new run from the progress card after a run that failed before a project existed", async () => {
    const { AppError } = await import("../../core/errors");
    const { store, generated } = runStore({}, async (set) => {
      set({
        stage: "failed",
        error: new AppError({ kind: "api", message: "The AI service is down." }),
        steps: STEP_IDS.map((id, index) => ({ id, status: index === 0 ? "error" : "pending" })),
        logs: ["Asking the AI to write the site."],
      });
      return null;
    });
    await renderGenerate(store, { name: "Dar", raw: {} });
    await click(screen.getByTestId("generate-button"));
    const progress = screen.getByTestId("run-progress");
    expect(within(progress).getByRole("alert").textContent).toContain("The AI service is down.");
    expect(within(progress).queryByRole("button", { name: "Retry" })).toBeNull();
    expect(within(progress).getByTestId("run-output").textContent).toContain("Output (1 line)");
    const again = within(progress).getByTestId("generate-button");
    expect(again.textContent).toBe("Generate Website");
    expect(within(progress).queryByRole("button", { name: "Open studio" })).toBeNull();
    await click(again);
    expect(generated).toHaveLength(2);
    expect(screen.queryByTestId("where")).toBeNull();
  });

  it("inherits a run that is already going: no generate button, a way to the running build, nothing cleared", async () => {
    const { store, clearRun } = runStore({ stage: "building", projectId: "other-1", steps: freshSteps() });
    await renderGenerate(store, { name: "Dar", raw: {} });
    expect(screen.getByTestId("inherited-run").textContent).toContain("Another build is still running");
    expect(screen.queryByTestId("generate-button")).toBeNull();
    expect(clearRun).not.toHaveBeenCalled();
    // The style and instructions are disabled while that run goes.
    expect((screen.getByTestId("style-modern") as HTMLButtonElement).disabled).toBe(true);
    await click(screen.getByRole("button", { name: "Go to the build that is running" }));
    expect(screen.getByTestId("where").textContent).toBe("/studio/other-1");
  });

  it("titles a stopped run Stopped and shows the store's keyed failure in the interface's language", async () => {
    const { KeyedError } = await import("../studio/store");
    const { textFor } = await import("../../i18n/text");
    const { usePreferences } = await import("../../shell/preferences");
    const { store } = runStore();
    await renderGenerate(store, { name: "Dar", raw: {} });
    act(() => {
      usePreferences.getState().setLocale("ar");
      store.setState({
        stage: "stopped",
        projectId: "dar-1",
        error: new KeyedError({ messageKey: "errors.project.stopped.message", kind: "cancelled", titleKey: "errors.project.stopped.title" }),
        steps: STEP_IDS.map((id, i) => ({ id, status: i === 0 ? "error" : "pending", ...(i === 0 ? { detail: "stopped" } : {}) })),
      });
    });
    const progress = screen.getByTestId("run-progress");
    expect(within(progress).getByRole("heading").textContent).toBe(textFor("ar", "generate.stage.stopped"));
    const alert = within(progress).getByRole("alert");
    expect(alert.textContent).toContain(textFor("ar", "errors.project.stopped.message"));
    expect(alert.textContent).toContain(textFor("ar", "errors.project.stopped.title"));
    // With a project, the main button offers to generate again and the studio is one press away.
    expect(within(progress).getByTestId("generate-button").textContent).toBe(textFor("ar", "generate.action.regenerate"));
    expect(within(progress).getByRole("button", { name: textFor("ar", "generate.action.openStudio") })).toBeTruthy();
  });

  it("asks before stopping a running build", async () => {
    const { store } = runStore();
    await renderGenerate(store, { name: "Dar", raw: {} });
    act(() => store.setState({ stage: "installing", projectId: "dar-1", steps: STEP_IDS.map((id, i) => ({ id, status: i < 2 ? "success" : i === 2 ? "running" : "pending" })) }));
    expect(screen.getByTestId("generate-button").textContent).toBe("Working…");
    await click(screen.getByTestId("stop-build"));
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("Stop the build?");
    await click(within(dialog).getByRole("button", { name: "Stop the build" }));
    expect(store.getState().stopBuild).toHaveBeenCalledTimes(1);
  });
});
