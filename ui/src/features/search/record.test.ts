import { describe, expect, it } from "vitest";
import { networkOf, normaliseWebAddress } from "./links";
import { normaliseListings } from "./listing";
import { businessRecordOf, verifiedDetailCount } from "./record";

describe("normaliseWebAddress", () => {
  it.each([
    ["https://darjeld.tn/menu", "https://darjeld.tn/menu"],
    ["  HTTP://Example.com  ", "HTTP://Example.com"],
    ["darjeld.tn", "https://darjeld.tn"],
    ["www.dar-el-jeld.com.tn/fr/menu?x=1#top", "https://www.dar-el-jeld.com.tn/fr/menu?x=1#top"],
    ["//cdn.example.com/page", "https://cdn.example.com/page"],
    ["dar el jeld.tn", undefined],
    ["https://darjeld.tn/a b", undefined],
    ["darjeld.tn/\u0007", undefined],
    ["localhost", undefined],
    ["-bad.example.com", undefined],
    ["bad-.example.com", undefined],
    ["mailto:a@b.tn", undefined],
    ["example.com:8080", undefined],
    ["example.com/a<b>", undefined],
    ["", undefined],
    [42, undefined],
  ])("%j → %j", (input, expected) => {
    expect(normaliseWebAddress(input)).toBe(expected);
  });

  it.each([
    ["https://www.facebook.com/darjeld", "facebook"],
    ["m.facebook.com/darjeld", "facebook"],
    ["https://fb.me/x", "facebook"],
    ["https://notfacebook.com/x", undefined],
    ["https://youtu.be/abc", "youtube"],
    ["https://www.yelp.co.uk/biz/x", "yelp"],
    ["https://www.tiktok.com/@x", "tiktok"],
    ["https://twitter.com/x", undefined],
    ["https://darjeld.tn", undefined],
  ])("%s is on %s", (address, network) => {
    expect(networkOf(address)).toBe(network);
  });
});

describe("businessRecordOf", () => {
  const listing = (item: Record<string, unknown>) => normaliseListings([item], "https://maps.example")[0]!;

  it("records a Facebook website as the facebook link and no website", () => {
    const record = businessRecordOf(listing({ name: "Dar", website: "facebook.com/dar", facebook: "https://facebook.com/old" }));
    expect(record.website).toBeUndefined();
    expect(record.socialLinks).toEqual({ facebook: "https://facebook.com/dar" });
  });

  it("holds exactly what the search returned, in order, links normalised and broken ones dropped", () => {
    const record = businessRecordOf(
      listing({
        name: "  Dar El Jeld ",
        id: "d1",
        place_id: "p1",
        category: "Restaurant",
        rating: 4.56,
        reviews_count: "1,234",
        address: "5 Rue Dar El Jeld, Tunis",
        phone: "+216 71 560 916",
        website: "darjeld.tn",
        email: "contact@darjeld.tn",
        lat: 36.8,
        lng: 10.17,
        photos: ["https://i.example/1.jpg"],
        instagram: "https://instagram.com/dar el jeld",
        youtube: "https://youtube.com/@darjeld",
        hours: ["Monday: 12-15"],
      }),
    );
    expect(Object.keys(record)).toEqual([
      "name",
      "raw",
      "id",
      "category",
      "rating",
      "reviewCount",
      "address",
      "phone",
      "website",
      "email",
      "latitude",
      "longitude",
      "images",
      "socialLinks",
      "openingHours",
    ]);
    expect(record).toMatchObject({
      name: "Dar El Jeld",
      id: "d1",
      rating: 4.6,
      reviewCount: 1,
      website: "https://darjeld.tn",
      images: ["https://i.example/1.jpg"],
      socialLinks: { youtube: "https://youtube.com/@darjeld" },
      openingHours: { Monday: "12-15" },
    });
    expect(verifiedDetailCount(record)).toBe(5);
  });

  it("gives a name-only listing a record of name and raw, and zero verified details", () => {
    const record = businessRecordOf(listing({ name: "Only A Name", website: "not a site" }));
    expect(record).toEqual({ name: "Only A Name", raw: { name: "Only A Name", website: "not a site" } });
    expect(verifiedDetailCount(record)).toBe(0);
  });

  it("counts a rating of 0 as a verified detail", () => {
    expect(verifiedDetailCount(businessRecordOf(listing({ name: "A", rating: 0 })))).toBe(1);
  });
});
