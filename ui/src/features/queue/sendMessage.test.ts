import { describe, expect, it } from "vitest";
import { fillTemplate, sendTarget, sendTemplate, whatsappDigits } from "./sendMessage";

describe("the message to the business", () => {
  it.each([
    ["+216 71 234 567", "21671234567"],
    ["00216-71-234-567", "21671234567"],
    ["(555) 010-9999", "5550109999"],
    ["123", null],
    [undefined, null],
  ])("reads %s as the WhatsApp digits %s", (number, digits) => {
    expect(whatsappDigits(number)).toBe(digits);
  });

  it("fills the name and the address, leaving other braces as typed", () => {
    expect(fillTemplate("Hello {name}, see {url} {other}", "Café & Co", "https://x.vercel.app")).toBe("Hello Café & Co, see https://x.vercel.app {other}");
  });

  it.each([
    ["WhatsApp first", { whatsapp: "+216 20 000 000", phone: "+216 71 000 000", email: "a@b.tn" }, "https://wa.me/21620000000?text=Hi%20%26%20bye%3A%20https%3A%2F%2Fx.app"],
    ["the phone when no WhatsApp number", { phone: "+216 71 000 000", email: "a@b.tn" }, "https://wa.me/21671000000?text=Hi%20%26%20bye%3A%20https%3A%2F%2Fx.app"],
    ["e-mail without a number", { email: "owner@shop.tn" }, "mailto:owner@shop.tn?subject=Your%20site&body=Hi%20%26%20bye%3A%20https%3A%2F%2Fx.app"],
    ["copy when an e-mail would add its own fields", { email: "owner@shop.tn?cc=evil@x.com" }, null],
    ["copy with nothing", {}, null],
  ])("%s", (_name, business, address) => {
    const target = sendTarget(business, "Hi & bye: https://x.app", "Your site");
    expect(target.kind === "copy" ? null : target.address).toBe(address);
  });

  it("uses the user's template for the language, and the default for a language without one or a blank one", () => {
    expect(sendTemplate("ar", { ar: "أهلًا {name}: {url}", en: "Hi {url}" })).toBe("أهلًا {name}: {url}");
    expect(sendTemplate("en", { ar: "أهلًا {name}: {url}" })).toBe("Hello {name}, we made a website for you: {url}");
    expect(sendTemplate("en", { en: "  " })).toBe("Hello {name}, we made a website for you: {url}");
  });
});
