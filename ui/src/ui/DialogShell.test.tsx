import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DialogActions, DialogCancel, DialogShell } from "./DialogShell";

describe("the dialog shell", () => {
  it("is a modal dialog named and described by its title and text, in the interface's direction", () => {
    render(
      <DialogShell open onClose={() => {}} title="Wait for the queue?" description="One site is being made." testId="shell">
        <DialogActions>
          <button type="button">Wait</button>
        </DialogActions>
      </DialogShell>,
    );
    const dialog = screen.getByRole("dialog", { name: "Wait for the queue?" });
    expect(dialog.getAttribute("aria-describedby")).toBe(screen.getByText("One site is being made.").id);
    expect(dialog.getAttribute("dir")).toBe("ltr");
    expect(screen.getByTestId("shell")).toBe(dialog);
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
    ["its Cancel button", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("closes as a cancel by %s", (_way, close) => {
    const onClose = vi.fn();
    render(
      <DialogShell open onClose={onClose} title="Title" description="Text" testId="shell">
        <DialogActions>
          <DialogCancel />
        </DialogActions>
      </DialogShell>,
    );
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
