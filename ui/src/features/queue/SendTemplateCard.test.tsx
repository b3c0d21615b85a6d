// The message templates in Settings: kept in the core's settings, and a
// template an earlier version left in the web view's storage moved into the
// core once and removed there, without ever losing it.

import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createFakeCore, type FakeCore } from "../../test/fakeCore.mjs";
import { installFakeBridge } from "../../test/fakeBridge";

let core: FakeCore | null = null;
afterEach(async () => {
  await core?.dispose();
  core = null;
});

// The card is imported after the bridge is in place: the command client
// remembers the bridge it found first (see src/test/setup.ts).
async function renderCard(stored: Record<string, unknown> = {}) {
  core = await createFakeCore();
  if (Object.keys(stored).length > 0) await core.invoke("update_settings", { patch: stored });
  core.calls.length = 0;
  const fake = core;
  installFakeBridge((command, args) => fake.invoke(command, args as Record<string, unknown>));
  const { SendTemplateCard } = await import("./SendTemplateCard");
  render(<SendTemplateCard />);
  await screen.findByTestId("send-template-en");
  return fake;
}

const field = (locale: "en" | "ar") => screen.getByTestId<HTMLTextAreaElement>(`send-template-${locale}`);
const settings = async (fake: FakeCore) => (await fake.invoke("get_settings", {})) as { sendTemplates?: Record<string, string> };

describe("the message templates in Settings", () => {
  it.each([
    {
      name: "moves templates left in the web view's storage into the core, then removes them there",
      legacy: { en: "Hi {name}: {url}", ar: "أهلًا {name}: {url}" },
      stored: {},
      shown: { en: "Hi {name}: {url}", ar: "أهلًا {name}: {url}" },
    },
    {
      name: "keeps the core's template over an older one left behind, and still removes the old one",
      legacy: { en: "Old {url}" },
      stored: { sendTemplates: { en: "Newer {url}" } },
      shown: { en: "Newer {url}" } as Record<string, string>,
    },
  ])("$name", async ({ legacy, stored, shown }) => {
    for (const [locale, text] of Object.entries(legacy)) localStorage.setItem(`corvane.sendTemplate.${locale}`, text);
    const fake = await renderCard(stored);
    expect(field("en").value).toBe(shown.en);
    if (shown.ar !== undefined) expect(field("ar").value).toBe(shown.ar);
    expect((await settings(fake)).sendTemplates).toEqual({ ...legacy, ...(stored as { sendTemplates?: object }).sendTemplates });
    expect(localStorage.getItem("corvane.sendTemplate.en")).toBeNull();
    expect(localStorage.getItem("corvane.sendTemplate.ar")).toBeNull();
    // Once moved, a later session reads the core alone and moves nothing again.
    expect(fake.calls.filter((call) => call.command === "update_settings").length).toBe(Object.keys(stored).length > 0 ? 0 : 1);
  });

  it("keeps the old template where it was when the core refuses to store it", async () => {
    localStorage.setItem("corvane.sendTemplate.en", "Hi {url}");
    core = await createFakeCore();
    const fake = core;
    fake.hooks.update_settings = async () => {
      throw Object.assign(new Error("The settings could not be written"), { kind: "filesystem", message: "The settings could not be written" });
    };
    installFakeBridge((command, args) => fake.invoke(command, args as Record<string, unknown>));
    const { SendTemplateCard } = await import("./SendTemplateCard");
    render(<SendTemplateCard />);
    expect(await screen.findByText("The settings could not be written")).toBeTruthy();
    expect(localStorage.getItem("corvane.sendTemplate.en")).toBe("Hi {url}");
  });

  it("keeps what is typed in the core, not in the web view's storage, and a blank text goes back to the default", async () => {
    const fake = await renderCard();
    fireEvent.change(field("ar"), { target: { value: "أهلًا {name}، موقعك: {url}" } });
    fireEvent.blur(field("ar"));
    await waitFor(async () => expect((await settings(fake)).sendTemplates).toEqual({ ar: "أهلًا {name}، موقعك: {url}" }));
    expect(Object.keys(localStorage).filter((key) => key.includes("sendTemplate"))).toEqual([]);

    fireEvent.change(field("ar"), { target: { value: "  " } });
    // Typing is kept once the user pauses, without leaving the field.
    await act(() => new Promise((resolve) => setTimeout(resolve, 500)));
    expect((await settings(fake)).sendTemplates).toEqual({});
  });
});
