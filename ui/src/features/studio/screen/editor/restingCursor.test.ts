import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RESTING_CLASS, restingCursor } from "./restingCursor";

describe("the editor's resting cursor", () => {
  let view: EditorView;
  let other: HTMLButtonElement;
  const resting = () => view.dom.classList.contains(RESTING_CLASS);
  // CodeMirror reports a change of focus a moment after the event.
  const settle = () => vi.advanceTimersByTime(50);

  beforeEach(() => {
    vi.useFakeTimers();
    other = document.body.appendChild(document.createElement("button"));
    view = new EditorView({
      parent: document.body,
      state: EditorState.create({ doc: "const a = 1;\n", extensions: [restingCursor(1000)] }),
    });
  });

  afterEach(() => {
    view.destroy();
    other.remove();
    vi.useRealTimers();
  });

  it("rests only in a focused editor left alone for the timeout, and wakes on a key, a click, a change or a new focus", () => {
    vi.advanceTimersByTime(5000);
    expect(resting()).toBe(false); // never focused: nothing blinks, nothing to stop

    view.focus();
    settle();
    vi.advanceTimersByTime(900);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(100);
    expect(resting()).toBe(true);

    const wakers: [string, () => void][] = [
      ["a key", () => view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Shift", bubbles: true }))],
      ["a click", () => view.contentDOM.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }))],
      ["a change", () => view.dispatch({ changes: { from: 0, insert: "x" } })],
      ["a moved cursor", () => view.dispatch({ selection: { anchor: 3 } })],
    ];
    for (const [what, wake] of wakers) {
      wake();
      expect(resting(), what).toBe(false);
      vi.advanceTimersByTime(1000);
      expect(resting(), `${what}, then the timeout`).toBe(true);
    }

    // Leaving the editor drops the class and the timer; coming back starts over.
    other.focus();
    settle();
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(resting()).toBe(false);
    view.focus();
    settle();
    vi.advanceTimersByTime(1000);
    expect(resting()).toBe(true);
  });

  it("stays at rest when the window takes the focus away and gives it back, but not when the user leaves", () => {
    view.focus();
    settle();
    vi.advanceTimersByTime(1000);
    expect(resting()).toBe(true);

    // The window loses the focus: the document no longer has it either.
    const windowFocused = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    view.contentDOM.blur();
    settle();
    windowFocused.mockReturnValue(true);
    view.focus();
    settle();
    expect(resting()).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(resting()).toBe(true);
    windowFocused.mockRestore();

    // The user moves to another control and comes back: it blinks again.
    other.focus();
    settle();
    view.focus();
    settle();
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(resting()).toBe(true);
  });
});
