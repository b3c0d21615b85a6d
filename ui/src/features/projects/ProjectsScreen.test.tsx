// The projects screen against a stand-in bridge: cards, filter, delete.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";

const base = { createdAt: "2026-03-04T10:00:00+00:00", updatedAt: "2026-03-04T10:00:00+00:00", deployment: { status: "" } };

async function setup(initial: Array<Record<string, unknown>>, { failDelete = false } = {}) {
  let projects = [...initial];
  installFakeBridge(async (cmd, args) => {
    if (cmd === "list_projects") return projects;
    if (cmd === "delete_project") {
      if (failDelete) throw { kind: "filesystem", message: "~/Corvane/projects/a/ could not be deleted: busy" };
      projects = projects.filter((project) => project.id !== (args as { projectId: string }).projectId);
      return null;
    }
    return null;
  });
  const { ProjectsScreen } = await import("./ProjectsScreen");
  render(
    <MemoryRouter>
      <ProjectsScreen />
    </MemoryRouter>,
  );
}

describe("projects screen", { timeout: 30_000 }, () => {
  it("shows the badge that wins, filters by id, and deletes the last project into the empty state", async () => {
    await setup([
      { ...base, id: "cafe-1", businessName: "Café Central", status: "failed", deployment: { status: "ready", url: "https://cafe.vercel.app" } },
      { ...base, id: "x-portfolio", businessName: "Studio Nord", status: "ready", updatedAt: "2026-05-01T09:00:00+00:00" },
    ]);
    const cards = await screen.findAllByTestId("project-card");
    expect(cards.map((card) => within(card).queryByTestId("project-badge")?.textContent)).toEqual(["Deployed", "Ready"]);
    expect(within(cards[0]!).getByText("https://cafe.vercel.app")).toBeTruthy();
    expect(within(cards[0]!).queryByText(/updated/)).toBeNull();
    expect(within(cards[1]!).getByText(/updated/)).toBeTruthy();

    const filter = screen.getByLabelText("Filter projects");
    fireEvent.change(filter, { target: { value: "  X-PORT " } });
    expect(screen.getAllByTestId("project-card")).toHaveLength(1);
    fireEvent.change(filter, { target: { value: "zzz" } });
    expect(screen.getByText("No projects match “zzz”.")).toBeTruthy();
    fireEvent.change(filter, { target: { value: "   " } });
    expect(screen.getAllByTestId("project-card")).toHaveLength(2);

    for (const name of ["Café Central", "Studio Nord"]) {
      fireEvent.click(screen.getByLabelText(`Delete ${name}`));
      expect(await screen.findByText(`${name} and everything in its folder will be removed from this machine. This cannot be undone.`)).toBeTruthy();
      fireEvent.click(screen.getByTestId("confirm-delete"));
      await waitFor(() => expect(screen.queryByLabelText(`Delete ${name}`)).toBeNull());
    }
    expect(await screen.findByTestId("projects-empty")).toBeTruthy();
    expect(screen.getByText("Search businesses")).toBeTruthy();
  });

  it("keeps the dialog open with the error when deleting fails", async () => {
    await setup([{ ...base, id: "a", businessName: "A", status: "ready" }], { failDelete: true });
    fireEvent.click(await screen.findByLabelText("Delete A"));
    fireEvent.click(screen.getByTestId("confirm-delete"));
    expect(await screen.findByText(/could not be deleted: busy/)).toBeTruthy();
    expect(screen.getByTestId("confirm-delete")).toBeTruthy();
  });
});
