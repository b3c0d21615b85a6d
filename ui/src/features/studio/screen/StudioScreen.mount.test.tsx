// Opening and closing the studio again and again, as a long session does:
// every listener on the window and the document, every interval, every
// subscription to the studio store and every core event the screen asked
// for must be gone once the screen has closed, or each opening would keep
// the closed screen's tree alive.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";

/** Counts what is added to and taken from `target` while the test runs. */
function countListeners(target: EventTarget) {
  const live = new Set<string>();
  const add = target.addEventListener.bind(target);
  const remove = target.removeEventListener.bind(target);
  const ids = new WeakMap<object, number>();
  let next = 0;
  const key = (type: string, listener: EventListenerOrEventListenerObject | null, options?: boolean | EventListenerOptions) => {
    if (listener === null) return null;
    if (!ids.has(listener)) ids.set(listener, (next += 1));
    const capture = typeof options === "boolean" ? options : options?.capture === true;
    return `${type}:${ids.get(listener)}:${capture}`;
  };
  vi.spyOn(target, "addEventListener").mockImplementation((type, listener, options) => {
    const k = key(type, listener, options);
    if (k !== null) live.add(k);
    add(type, listener, options);
  });
  vi.spyOn(target, "removeEventListener").mockImplementation((type, listener, options) => {
    const k = key(type, listener, options);
    if (k !== null) live.delete(k);
    remove(type, listener, options);
  });
  return live;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("studio opened and closed", { timeout: 60_000 }, () => {
  it("leaves no listener, interval, store subscription or core event behind", async () => {
    const { bridge } = installFakeBridge(async (cmd) => (cmd === "list_project_files" ? [] : null));
    const { studioStore } = await import("../store");
    const { StudioScreen } = await import("./StudioScreen");
    const project = { id: "p1", name: "p1", businessName: "Café Central", createdAt: "2026-03-04T10:00:00+00:00", updatedAt: "2026-03-04T10:00:00+00:00", status: "ready", deployment: { status: "" } };
    // The preview runs, so every opening makes its frame as in the app.
    studioStore.setState({ projectId: "p1", project, stage: "ready", previewUrl: "http://127.0.0.1:5999/", previewRunning: true, loadProject: vi.fn(async () => {}) });

    const onWindow = countListeners(window);
    const onDocument = countListeners(document);
    const intervals = new Set<number>();
    const setInterval = window.setInterval.bind(window);
    const clearInterval = window.clearInterval.bind(window);
    vi.spyOn(window, "setInterval").mockImplementation(((handler: TimerHandler, ms?: number, ...rest: unknown[]) => {
      const id = setInterval(handler, ms, ...rest);
      intervals.add(id);
      return id;
    }) as typeof window.setInterval);
    vi.spyOn(window, "clearInterval").mockImplementation((id?: number) => {
      if (id !== undefined) intervals.delete(id);
      clearInterval(id);
    });
    let subscriptions = 0;
    const subscribe = studioStore.subscribe;
    vi.spyOn(studioStore, "subscribe").mockImplementation((listener) => {
      subscriptions += 1;
      const unsubscribe = subscribe(listener);
      return () => {
        subscriptions -= 1;
        unsubscribe();
      };
    });
    const listened = () => bridge.listen.mock.calls.length;
    const start = { window: onWindow.size, intervals: intervals.size, subscriptions, listened: listened() };
    // React puts one listener for the selection on the document at the first
    // render and keeps it for the page's life: the document's count is read
    // against the first closing, not against the start.
    let documentAfterFirst = -1;

    for (let opening = 1; opening <= 5; opening += 1) {
      const view = render(
        <Tooltip.Provider>
          <MemoryRouter initialEntries={["/studio/p1"]}>
            <Routes>
              <Route path="/studio/:projectId" element={<StudioScreen />} />
            </Routes>
          </MemoryRouter>
        </Tooltip.Provider>,
      );
      expect(await screen.findByTestId("preview-frame")).toBeTruthy();
      // The screen did subscribe while open, so the counts below are not trivially equal.
      expect(subscriptions).toBeGreaterThan(start.subscriptions);
      await act(async () => view.unmount());
      if (opening === 1) documentAfterFirst = onDocument.size;
      expect({ window: onWindow.size, document: onDocument.size, intervals: intervals.size, subscriptions, opening }).toEqual({
        window: start.window,
        document: documentAfterFirst,
        intervals: start.intervals,
        subscriptions: start.subscriptions,
        opening,
      });
    }
    // The screen itself takes no core events; the store that does keeps one set for the session.
    expect(listened()).toBe(start.listened);
  });
});
