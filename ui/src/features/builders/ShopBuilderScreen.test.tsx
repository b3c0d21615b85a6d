import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";

// jsdom has no object URLs; the previews only need something to show.
beforeEach(() => {
  URL.createObjectURL = vi.fn(() => "blob:preview");
  URL.revokeObjectURL = vi.fn();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

/** The shop builder on a fresh store, with the studio route marked so navigation shows. */
async function open(storeState: Record<string, unknown> = {}) {
  const core = installFakeBridge(async (command) => {
    throw { kind: "unknown", message: `${command} is not expected here` };
  });
  const { studioStore } = await import("../studio/store");
  studioStore.setState(storeState);
  const { ShopBuilderScreen } = await import("./ShopBuilderScreen");
  const Tooltip = await import("@radix-ui/react-tooltip");
  render(
    <Tooltip.Provider>
      <MemoryRouter initialEntries={["/ecommerce"]}>
        <Routes>
          <Route path="/ecommerce" element={<ShopBuilderScreen />} />
          <Route path="/studio/:id" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </Tooltip.Provider>,
  );
  await act(async () => {});
  return { core, studioStore };
}

const png = (name: string) => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], name, { type: "image/png" });

// The first test pays for loading the store and the engine, which on a busy
// machine takes longer than the default five seconds.
describe("the shop builder", { timeout: 30_000 }, () => {
  it("shows the busy card and no build button while another run is going, and leads to it", async () => {
    const run = { id: 1, kind: "generation", projectId: "harbour-bakery", stage: "building", steps: [], stopping: false, end: null };
    await open({ stage: "building", projectId: "harbour-bakery", run });
    const card = screen.getByTestId("builder-busy");
    expect(card.textContent).toContain("Another build is still running");
    expect(screen.queryByTestId("build-button")).toBeNull();
    expect((screen.getByTestId("shop-name") as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(within(card).getByRole("button", { name: "Go to the build that is running" }));
    expect(screen.getByTestId("where").textContent).toBe("/studio/harbour-bakery");
  });

  it("clears a finished run on opening, lists the problems of an empty form and starts nothing", async () => {
    const { core, studioStore } = await open({ stage: "ready", projectId: "old-one" });
    expect(studioStore.getState().stage).toBe("idle");
    expect(studioStore.getState().projectId).toBeNull();

    fireEvent.click(screen.getByTestId("build-button"));
    await act(async () => {});
    expect(screen.getByTestId("builder-problems").textContent).toBe(
      "Give the shop a name.Add a WhatsApp number with your country code, so customers have a way to order.",
    );
    expect(core.bridge.invoke).not.toHaveBeenCalledWith("create_project", expect.anything());

    // Each field says its problem, tied to it, and the first takes the focus.
    const name = screen.getByTestId("shop-name");
    expect(name.getAttribute("aria-invalid")).toBe("true");
    const described = (name.getAttribute("aria-describedby") ?? "").split(" ").map((id) => document.getElementById(id)?.textContent);
    expect(described).toContain("Give the shop a name.");
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
    expect(document.activeElement).toBe(name);

    // The problems follow the form once shown: with a name only the number is left.
    fireEvent.change(screen.getByTestId("shop-name"), { target: { value: "Maya's Ceramics" } });
    expect(screen.getByTestId("builder-problems").textContent).toBe(
      "Add a WhatsApp number with your country code, so customers have a way to order.",
    );
  });

  it("titles a run that failed as failed and brings it into view with the focus", async () => {
    await open();
    fireEvent.change(screen.getByTestId("shop-name"), { target: { value: "Maya's Ceramics" } });
    fireEvent.change(screen.getByTestId("shop-whatsapp"), { target: { value: "+216 20 123 456" } });
    fireEvent.click(screen.getByTestId("build-button"));
    // The stand-in core refuses every command, so the run fails at its first step.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    const title = screen.getByTestId("builder-progress-title");
    expect(title.textContent).toBe("Build failed");
    expect(document.activeElement).toBe(title);
  });

  it("adds 12 of 15 pictures to the gallery and names the 3 it refused", async () => {
    await open();
    const input = screen.getByTestId("shop-gallery-input") as HTMLInputElement;
    const files = Array.from({ length: 15 }, (_, i) => png(`photo-${i + 1}.png`));
    fireEvent.change(input, { target: { files } });
    const gallery = screen.getByTestId("shop-gallery");
    await act(async () => {});
    expect(within(gallery).getAllByRole("button", { name: /^Remove photo-/ })).toHaveLength(12);
    expect(within(gallery).getByTestId("picture-messages").textContent).toBe(
      ["photo-13.png", "photo-14.png", "photo-15.png"].map((name) => `“${name}” was not added — this slot holds at most 12 pictures.`).join(""),
    );
    expect(screen.getByTestId("builder-summary").textContent).toContain("Pictures12");
  });
});
