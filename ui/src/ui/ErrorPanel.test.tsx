import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

const load = async () => ({
  ...(await import("./ErrorPanel")),
  ...(await import("../core/errors")),
  ...(await import("../shell/preferences")),
});

describe("the error panel", () => {
  it("shows nothing without an error", async () => {
    const { ErrorPanel } = await load();
    const { container } = render(<ErrorPanel error={null} />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    { kind: "cancelled", edge: "border-s-muted-foreground" },
    { kind: "validation", edge: "border-s-warning" },
    { kind: "parse", edge: "border-s-warning" },
    { kind: "network", edge: "border-s-destructive" },
    { kind: "not-found", edge: "border-s-destructive" },
  ] as const)("colours the start edge of a $kind error", async ({ kind, edge }) => {
    const { ErrorPanel, AppError } = await load();
    render(<ErrorPanel error={new AppError({ message: "m", kind })} />);
    expect(screen.getByRole("alert").className).toContain(edge);
  });

  it.each([
    { name: "a refused key, in a shell that can open the key dialog, offers Add key", kind: "auth", provided: true, offered: true },
    { name: "a refused key outside the shell offers nothing", kind: "auth", provided: false, offered: false },
    { name: "any other failure offers no key", kind: "network", provided: true, offered: false },
  ] as const)("$name", async ({ kind, provided, offered }) => {
    const { ErrorPanel, AppError } = await load();
    const { KeyActionContext } = await import("./keyAction");
    const addKey = vi.fn();
    render(
      <KeyActionContext.Provider value={provided ? addKey : null}>
        <ErrorPanel error={new AppError({ message: "m", kind })} />
      </KeyActionContext.Provider>,
    );
    const button = screen.queryByRole("button", { name: "Add key" });
    expect(button !== null).toBe(offered);
    if (button !== null) fireEvent.click(button);
    expect(addKey).toHaveBeenCalledTimes(offered ? 1 : 0);
  });

  it("shows title, message and hint, and folds the details", async () => {
    const { ErrorPanel, AppError } = await load();
    render(<ErrorPanel error={new AppError({ message: "The build failed.", kind: "process", title: "Build failed", hint: "Open the logs.", details: "line 1\nline 2" })} />);
    const panel = screen.getByRole("alert");
    expect(panel.textContent).toContain("Build failed");
    expect(panel.textContent).toContain("The build failed.");
    expect(panel.textContent).toContain("Open the logs.");
    expect(panel.textContent).not.toContain("line 2");

    fireEvent.click(screen.getByRole("button", { name: "Show technical details" }));
    expect(panel.querySelector("pre")?.textContent).toBe("line 1\nline 2");
    fireEvent.click(screen.getByRole("button", { name: "Hide technical details" }));
    expect(panel.querySelector("pre")).toBeNull();
  });

  it("translates text references in the language current when it renders, and shows literal texts as written", async () => {
    const { ErrorPanel, AppError, usePreferences } = await load();
    const error = new AppError({ message: "~/x could not be read: denied", kind: "network", hint: { key: "errors.generic.unreachable" } });
    render(<ErrorPanel error={error} />);
    const panel = screen.getByRole("alert");
    expect(panel.textContent).toContain("Connection problem");
    expect(panel.textContent).toContain("Could not reach the service. Check your internet connection.");

    act(() => usePreferences.getState().setLocale("ar"));
    expect(panel.textContent).toContain("مشكلة في الاتصال");
    expect(panel.textContent).not.toContain("Connection problem");
    expect(panel.textContent).toContain("~/x could not be read: denied");
  });

  it.each([
    { name: "a retryable error with a retry action", kind: "network", onRetry: true, shown: true },
    { name: "an error that is not retryable", kind: "validation", onRetry: true, shown: false },
    { name: "a retryable error without a retry action", kind: "api", onRetry: false, shown: false },
  ] as const)("offers Retry for $name: $shown", async ({ kind, onRetry, shown }) => {
    const { ErrorPanel, AppError } = await load();
    const retry = vi.fn();
    render(<ErrorPanel error={new AppError({ message: "m", kind })} {...(onRetry ? { onRetry: retry } : {})} />);
    const button = screen.queryByRole("button", { name: "Retry" });
    expect(button !== null).toBe(shown);
    if (button !== null) {
      fireEvent.click(button);
      expect(retry).toHaveBeenCalledOnce();
    }
  });

  it("offers a dismiss button only with a dismiss action", async () => {
    const { ErrorPanel, AppError } = await load();
    const dismiss = vi.fn();
    const { rerender } = render(<ErrorPanel error={new AppError({ message: "m" })} />);
    expect(screen.queryByRole("button", { name: "Dismiss error" })).toBeNull();
    rerender(<ErrorPanel error={new AppError({ message: "m" })} onDismiss={dismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(dismiss).toHaveBeenCalledOnce();
  });
});
