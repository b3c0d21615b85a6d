import { describe, expect, it } from "vitest";
import { bakery } from "../../../test/records";
import { recordValue } from "./factRows";

describe("what the record says for a fact the page gives", () => {
  it.each([
    { kind: "phone", business: { name: "A", phone: "+216 71 000 001", whatsapp: "+216 20 000 002" }, value: "+216 71 000 001 · +216 20 000 002" },
    { kind: "phone", business: { name: "A" }, value: null },
    { kind: "email", business: { name: "A", email: " hello@a.tn " }, value: "hello@a.tn" },
    { kind: "address", business: { name: "A", website: "https://a.tn", socialLinks: { instagram: "https://instagram.com/a" } }, value: "https://a.tn · https://instagram.com/a" },
    { kind: "rating", business: { name: "A", rating: 4.6 }, value: "4.6" },
    { kind: "reviews", business: { name: "A", reviewCount: 0 }, value: "0" },
    { kind: "hours", business: { name: "A", openingHours: { Monday: "8–18", Sunday: " " } }, value: "Monday 8–18" },
    { kind: "hours", business: undefined, value: null },
  ] as const)("$kind from $business.name gives $value", ({ kind, business, value }) => {
    expect(recordValue(kind, business as never)).toBe(value);
  });

  it("reads the test bakery without failing on any kind", () => {
    for (const kind of ["phone", "email", "address", "rating", "reviews", "hours"] as const) expect(() => recordValue(kind, bakery)).not.toThrow();
  });
});
