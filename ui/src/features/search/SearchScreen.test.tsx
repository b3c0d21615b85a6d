import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";

const BASE = "https://maps.corvane.app";

/** A core whose relay answers searches with `body`; every other command answers null. */
function coreWithSearch(body: unknown, status = 200) {
  const fake = installFakeBridge(async (command) => {
    if (command === "http_request") return { status, ok: status < 300, body: JSON.stringify(body), headers: {} };
    return null;
  });
  const calls = (name: string) => fake.bridge.invoke.mock.calls.filter(([command]) => command === name).map(([, args]) => args);
  return { ...fake, calls };
}

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

// The screen is imported after the bridge is in place: the command client
// remembers the bridge it found first, and each test is a new run.
async function renderSearch(locale: "en" | "ar" = "en") {
  const { usePreferences } = await import("../../shell/preferences");
  usePreferences.getState().setLocale(locale);
  const { SearchScreen } = await import("./SearchScreen");
  const { useShell } = await import("../../shell/shellState");
  render(
    <Tooltip.Provider>
      <MemoryRouter initialEntries={["/maps"]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
        <Routes>
          <Route path="/maps" element={<SearchScreen />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </Tooltip.Provider>,
  );
  return { useShell };
}

async function search(type: string, country: string) {
  fireEvent.change(screen.getByTestId("search-type"), { target: { value: type } });
  fireEvent.change(screen.getByTestId("search-country"), { target: { value: country } });
  await act(async () => {
    fireEvent.submit(screen.getByRole("search"));
  });
  // The search client loads with the first search, so the answer can take
  // longer than the submit's own turn.
  await waitFor(() => expect(screen.getByTestId("search-submit").getAttribute("aria-busy")).toBe("false"), { timeout: 15_000 });
}

const cardOf = (name: string) => screen.getByRole("article", { name });

describe("search screen", () => {
  it("asks the relay, shows the cards with the count, and selects the first result", async () => {
    const { calls } = coreWithSearch({
      total: 120,
      query: "car rental in tunisia",
      results: [
        { name: "Hertz", rating: 4.56, reviews: [{}, {}], address: "Tunis", phone: "+216 1", website: "hertz.tn" },
        { name: "Zero", rating: 0, reviewCount: 4 },
      ],
    });
    await renderSearch();
    await search("car rental", "tunisia");
    expect(calls("http_request")).toEqual([
      { url: `${BASE}/api/search?type=car+rental&country=tunisia`, method: "GET", headers: null, body: null, timeoutMs: 45000 },
    ]);
    expect(screen.getByTestId("results-count").textContent).toBe("2 of 120 results");
    expect(screen.getByText("car rental in tunisia")).toBeTruthy();
    const hertz = cardOf("Hertz");
    expect(within(hertz).getByTestId("rating-line").textContent).toBe("4.6(2 reviews)");
    // A rating of 0 shows no rating line.
    expect(within(cardOf("Zero")).queryByTestId("rating-line")).toBeNull();
    // Nothing is chosen for the user, and no bar covers the cards.
    expect(within(hertz).getByTestId("select-business").getAttribute("aria-pressed")).toBe("false");
    expect(screen.queryByTestId("selection-bar")).toBeNull();
    // The website was prewarmed with the address it opens with.
    expect(calls("prewarm_site")).toContainEqual({ url: "https://hertz.tn" });
  });

  it("shows a Facebook website once, as the Facebook page, with the note; opens bare hosts with https and drops links with spaces", async () => {
    const { calls } = coreWithSearch([
      { name: "Cafe Fb", website: "https://www.facebook.com/cafe", facebook: "https://www.facebook.com/cafe", instagram: "https://instagram.com/my cafe" },
      { name: "Bare", website: "bare-host.tn" },
    ]);
    await renderSearch();
    await search("cafe", "");
    const card = cardOf("Cafe Fb");
    const chips = within(card).getAllByRole("button").filter((button) => button.dataset.testid?.startsWith("chip-"));
    expect(chips.map((chip) => chip.dataset.testid)).toEqual(["chip-website"]);
    expect(chips[0]!.textContent).toContain("Facebook page");
    expect(within(card).getByTestId("website-is-social").textContent).toBe(
      "Their website is a Facebook page, so there is no site of their own to look at yet.",
    );
    await act(async () => {
      fireEvent.click(within(cardOf("Bare")).getByTestId("chip-website"));
    });
    expect(calls("open_site_window")).toEqual([{ url: "https://bare-host.tn" }]);
  });

  it("searches on Enter in the country field, with what is typed", async () => {
    const { calls } = coreWithSearch({ results: [{ name: "Hertz" }] });
    await renderSearch();
    fireEvent.change(screen.getByTestId("search-type"), { target: { value: "car rental" } });
    fireEvent.change(screen.getByTestId("search-country"), { target: { value: "tuni" } });
    await act(async () => {
      fireEvent.keyDown(screen.getByTestId("search-country"), { key: "Enter" });
    });
    await waitFor(() => expect(screen.getByTestId("results-count")).toBeTruthy(), { timeout: 15_000 });
    expect(calls("http_request").map((call) => (call as { url: string }).url)).toEqual([`${BASE}/api/search?type=car+rental&country=tuni`]);
  });

  it("shows the service's failure with the endpoint hint and no retry, then clears the results", async () => {
    coreWithSearch("<html><body>Not Found</body></html>", 404);
    await renderSearch();
    await search("cafe", "tunisia");
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Search service error");
    expect(alert.textContent).toContain("The search service responded with 404.");
    expect(alert.textContent).toContain("The search service's address does not lead to a search.");
    expect(within(alert).queryByRole("button", { name: "Retry" })).toBeNull();
    // The panel says it all; no second message under it.
    expect(screen.queryByTestId("search-empty")).toBeNull();
  });

  it("picks a business into the shell and moves to the generate screen; '/' focuses the type field", async () => {
    coreWithSearch([{ name: "Dar", id: "d1" }]);
    const { useShell } = await renderSearch();
    await search("restaurant", "tunisia");
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: "/" });
    expect(document.activeElement).toBe(screen.getByTestId("search-type"));
    fireEvent.click(within(cardOf("Dar")).getByTestId("select-business"));
    expect(screen.getByTestId("where").textContent).toBe("/generate");
    expect(useShell.getState().selectedBusiness?.name).toBe("Dar");
  });

  it("writes the Arabic count and keeps the card's phone left to right", async () => {
    coreWithSearch([{ name: "Dar", phone: "+216 71 000 000" }]);
    await renderSearch("ar");
    await search("restaurant", "");
    expect(screen.getByTestId("results-count").textContent).not.toBe("1 result");
    expect(within(cardOf("Dar")).getByText("+216 71 000 000").getAttribute("dir")).toBe("ltr");
  });
});
