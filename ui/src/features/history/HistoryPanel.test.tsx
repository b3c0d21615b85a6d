// The History panel against the real store with its data set by hand and
// its restore replaced by a spy: the rows, the Live mark, a version's diff,
// the keyboard, and a history that cannot be read.
import * as Tooltip from "@radix-ui/react-tooltip";
import { fireEvent, render as renderBare, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { AppError } from "../../core/errors";
import type { VersionSummary } from "../../core/types";

const diffOf = vi.fn();
vi.mock("./api", () => ({ historyApi: { diff: (...args: unknown[]) => diffOf(...args) } }));

const render = (element: ReactElement) => renderBare(<Tooltip.Provider>{element}</Tooltip.Provider>);

const version = (id: string, message: string, extra: Partial<VersionSummary> = {}): VersionSummary => ({
  id: id.repeat(40).slice(0, 40),
  message,
  kind: "chat",
  time: new Date(Date.now() - 5 * 60_000).toISOString(),
  author: "Corvane",
  files: [{ path: "src/App.jsx", status: "modified", added: 2, removed: 1 }],
  added: 2,
  removed: 1,
  ...extra,
});

async function setup(state: Record<string, unknown>) {
  const { studioStore } = await import("../studio/store");
  const restoreVersion = vi.fn(async () => {});
  studioStore.setState({ projectId: "p1", run: null, deployment: null, historyError: null, historyMore: false, restoreVersion, ...state });
  const { HistoryPanel } = await import("./HistoryPanel");
  render(<HistoryPanel />);
  return { restoreVersion };
}

describe("the History panel", { timeout: 30_000 }, () => {
  const versions = [
    version("c", "Saved src/App.jsx", { kind: "save" }),
    version("b", "make the title red", { parent: "a".repeat(40) }),
    version("a", "Generated for Zitouna — Modern", { kind: "generation", files: [{ path: "logo.png", status: "added", added: 0, removed: 0, binary: true }] }),
  ];

  it("lists the versions newest first, marks the current and the live one, and restores the chosen one", async () => {
    diffOf.mockResolvedValue([{ path: "src/App.jsx", status: "modified", before: "old\n", after: "new\n", added: 1, removed: 1 }]);
    const { restoreVersion } = await setup({ versions, deployment: { status: "ready", version: "b".repeat(40) } });
    const rows = screen.getAllByTestId("history-row");
    expect(rows.map((row) => within(row).getByTestId("history-message").textContent)).toEqual([
      "Saved src/App.jsx",
      "make the title red",
      "Generated for Zitouna — Modern",
    ]);
    expect(within(rows[0]!).getByText("Current")).toBeTruthy();
    expect(within(rows[1]!).getByTestId("history-live").textContent).toBe("Live");
    expect(screen.getAllByTestId("history-live")).toHaveLength(1);
    expect(within(rows[1]!).getByText("5 minutes ago")).toBeTruthy();

    // The newest version is what the files hold: nothing to restore.
    fireEvent.click(rows[0]!);
    await screen.findByTestId("history-file");
    expect((screen.getByTestId("history-restore") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(rows[1]!);
    await waitFor(() => expect(diffOf).toHaveBeenLastCalledWith("p1", "b".repeat(40)));
    const restore = screen.getByTestId("history-restore") as HTMLButtonElement;
    expect(restore.disabled).toBe(false);
    fireEvent.click(restore);
    expect(restoreVersion).toHaveBeenCalledWith("b".repeat(40));

    // Escape leaves the diff for the chosen row in the list.
    restore.focus();
    fireEvent.keyDown(restore, { key: "Escape" });
    expect(document.activeElement).toBe(rows[1]);
  });

  it("says why a binary file's changes are not shown, and shows a diff that failed as an error", async () => {
    diffOf.mockResolvedValueOnce([{ path: "logo.png", status: "added", before: null, after: null, binary: true, added: 0, removed: 0 }]);
    await setup({ versions });
    fireEvent.click(screen.getAllByTestId("history-row")[2]!);
    expect(await screen.findByText("A picture or other binary file; its changes are not shown.")).toBeTruthy();

    diffOf.mockRejectedValueOnce({ kind: "not-found", message: "That version is not in this project's history." });
    fireEvent.click(screen.getAllByTestId("history-row")[1]!);
    expect(await screen.findByText("That version is not in this project's history.")).toBeTruthy();
  });

  it("reports a history that cannot be read in its own words, with the cause", async () => {
    const error = new AppError({ message: "The history of this project could not be read: object not found - no match for id", kind: "filesystem" });
    await setup({ versions: [], historyError: error });
    expect(screen.getByTestId("history-error").textContent).toContain("The history of this project could not be read: object not found - no match for id");
    expect(screen.queryByTestId("history-list")).toBeNull();
  });
});
