import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HistoryNotice } from "./HistoryNotice";
import { useShell } from "./shellState";

const workspace = { root: "~/Corvane/projects/", home: "~", packageManager: "pnpm", vercelConfigured: false };

describe("the history notice", () => {
  it.each([
    { name: "nothing without a notice", notice: undefined, text: null, dismissible: false },
    {
      name: "a history set aside names where the old file went, and can be dismissed",
      notice: { available: true, movedTo: "~/.local/share/Corvane/conversations.db.damaged-20261214T220000Z", reason: "file is not a database" },
      text: "Your chat history could not be read, so Corvane started a new one. The old file was kept at \u2066~/.local/share/Corvane/conversations.db.damaged-20261214T220000Z\u2069.",
      dismissible: true,
    },
    {
      name: "a session without a history says so and stays",
      notice: { available: false, reason: "disk I/O error" },
      text: "Your chat history could not be opened, so chats are not saved in this session. Restart Corvane to try again.",
      dismissible: false,
    },
  ])("$name", ({ notice, text, dismissible }) => {
    useShell.setState({ workspace: { ...workspace, ...(notice === undefined ? {} : { historyNotice: notice }) } });
    render(<HistoryNotice />);
    expect(screen.queryByTestId("history-notice")?.textContent ?? null).toBe(text);
    const dismiss = screen.queryByRole("button", { name: "Dismiss" });
    expect(dismiss !== null).toBe(dismissible);
    if (dismiss !== null) {
      fireEvent.click(dismiss);
      expect(screen.queryByTestId("history-notice")).toBeNull();
    }
  });
});
