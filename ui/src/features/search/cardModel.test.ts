import { describe, expect, it } from "vitest";
import { textFor } from "../../i18n/text";
import { linkChips, resultsCountText, searchCountForm } from "./cardModel";

describe("the results count", () => {
  it.each([
    { count: 20, total: 120, text: "20 of 120 results" },
    { count: 20, total: undefined, text: "20 results" },
    { count: 20, total: 20, text: "20 results" },
    { count: 20, total: 5, text: "20 results" },
    { count: 1, total: undefined, text: "1 result" },
  ])("$count listings with total $total read “$text”", ({ count, total, text }) => {
    const ref = resultsCountText(count, total);
    expect(textFor("en", ref.key, ref.params)).toBe(text);
  });

  it("picks the count word by the count itself", () => {
    expect([0, 1, 2, 3, 10, 11, 102].map(searchCountForm)).toEqual(["many", "one", "two", "few", "few", "many", "many"]);
  });
});

describe("link chips", () => {
  it("labels, orders and de-duplicates the chips of a listing", () => {
    const chips = linkChips({
      name: "A",
      raw: {},
      website: "https://youtube.com/@a",
      instagram: "instagram.com/a",
      facebook: "https://shop.example/fb-page",
      youtube: "https://youtube.com/@a",
      yelp: "https://yelp.com/biz/a b",
      twitter: "https://twitter.com/a",
    });
    expect(chips).toEqual([
      { field: "website", address: "https://youtube.com/@a", network: "youtube", label: { kind: "networkPage", network: "youtube" } },
      { field: "instagram", address: "https://instagram.com/a", network: "instagram", label: { kind: "network", network: "instagram" } },
      // An address on no network keeps the name of the field it came in.
      { field: "facebook", address: "https://shop.example/fb-page", label: { kind: "network", network: "facebook" } },
    ]);
  });
});
