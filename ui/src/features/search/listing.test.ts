import { describe, expect, it } from "vitest";
import { findTotal, listingKey, normaliseListings, type BusinessListing } from "./listing";
import { listingKeys } from "./listingKey";

const BASE = "https://maps.example";

type Expected = Omit<BusinessListing, "raw">;

/** The listings without their `raw` copies, so a field that should be absent fails the comparison when present. */
function normalised(body: unknown): Expected[] {
  return normaliseListings(body, BASE).map(({ raw: _raw, ...rest }) => rest);
}

interface BodyCase {
  name: string;
  body: unknown;
  expected: Expected[];
}

const BODY_CASES: BodyCase[] = [
  // Where the list is.
  { name: "a bare array", body: [{ name: "Dar El Jeld" }], expected: [{ name: "Dar El Jeld" }] },
  { name: "data.items", body: { data: { items: [{ title: "Café Sidi" }] } }, expected: [{ name: "Café Sidi" }] },
  {
    name: "results is text, places is the list",
    body: { results: "2 places found", places: [{ displayName: "Le Golfe" }] },
    expected: [{ name: "Le Golfe" }],
  },
  {
    name: "one named object is a list of one",
    body: { businessName: "Hammam Sahbi", phone: "+216 71 000 000" },
    expected: [{ name: "Hammam Sahbi", phone: "+216 71 000 000" }],
  },
  { name: "a container nested two levels is not searched", body: { data: { data: { items: [{ name: "Deep" }] } } }, expected: [] },
  { name: "text", body: "<html>no</html>", expected: [] },
  { name: "a number", body: 42, expected: [] },
  { name: "an object without a list or a name", body: { status: "ok" }, expected: [] },
  {
    name: "items that are not objects, or have no name, are dropped",
    body: { businesses: ["Dar", 7, null, { rating: 4 }, { name: "   " }, { name: "Kept" }] },
    expected: [{ name: "Kept" }],
  },
  // An item wrapping its listing.
  {
    name: "inner place with the outer photos and id",
    body: {
      results: [
        { id: "outer-1", photos: ["https://img.example/a.jpg", "https://img.example/a.jpg"], place: { displayName: "Inner Place", address: "Rue 1" } },
      ],
    },
    expected: [
      {
        name: "Inner Place",
        id: "outer-1",
        address: "Rue 1",
        image: "https://img.example/a.jpg",
        images: ["https://img.example/a.jpg"],
      },
    ],
  },
  {
    name: "inner pictures and id win over the outer ones",
    body: [{ id: "outer", image: "https://img.example/outer.jpg", business: { name: "B", id: "inner", image: "https://img.example/inner.jpg" } }],
    expected: [{ name: "B", id: "inner", image: "https://img.example/inner.jpg", images: ["https://img.example/inner.jpg"] }],
  },
  // Ratings and review counts.
  { name: "rating 4.56 rounds to 4.6", body: [{ name: "A", rating: 4.56 }], expected: [{ name: "A", rating: 4.6 }] },
  { name: "rating 87 is a percentage, 4.4", body: [{ name: "A", rating: 87 }], expected: [{ name: "A", rating: 4.4 }] },
  { name: "rating 7 is dropped", body: [{ name: "A", rating: 7 }], expected: [{ name: "A" }] },
  { name: "rating 150 is dropped", body: [{ name: "A", stars: 150 }], expected: [{ name: "A" }] },
  { name: "rating -1 is dropped", body: [{ name: "A", rating: -1 }], expected: [{ name: "A" }] },
  { name: "rating 0 is kept", body: [{ name: "A", rating: 0 }], expected: [{ name: "A", rating: 0 }] },
  { name: "rating text 4,5 stars", body: [{ name: "A", rating: "4,5 stars" }], expected: [{ name: "A", rating: 4.5 }] },
  { name: "rating object", body: [{ name: "A", averageRating: { value: "3.96" } }], expected: [{ name: "A", rating: 4 }] },
  { name: "reviews array counts its items", body: [{ name: "A", reviews: [{}, {}, {}, {}, {}] }], expected: [{ name: "A", reviewCount: 5 }] },
  {
    name: "review text 1,234 reviews reads the comma as a decimal mark",
    body: [{ name: "A", reviewsCountText: "1,234 reviews" }],
    expected: [{ name: "A", reviewCount: 1 }],
  },
  { name: "review object", body: [{ name: "A", user_ratings_total: { total: 12.6 } }], expected: [{ name: "A", reviewCount: 13 }] },
  // Field texts.
  {
    name: "category cut at the first comma, array and object forms",
    body: [
      { name: "A", category: "Car rental agency, Rental" },
      { name: "B", categories: ["", { title: "Dentist | Clinic" }] },
      { name: "C", type: { displayName: "Hotel" } },
      { name: "D", category: ", Spa" },
    ],
    expected: [
      { name: "A", category: "Car rental agency", categories: ["Car rental agency"] },
      { name: "B", category: "Dentist", categories: ["Dentist"] },
      { name: "C", category: "Hotel", categories: ["Hotel"] },
      { name: "D", category: ", Spa", categories: [", Spa"] },
    ],
  },
  {
    name: "address object composed without repeats",
    body: [{ name: "A", address: { street: "12 Rue de Rome", city: "Tunis", region: "Tunis", zip: 1000, country: "Tunisia" } }],
    expected: [{ name: "A", address: "12 Rue de Rome, Tunis, 1000, Tunisia" }],
  },
  {
    name: "address from city, region, postal code and country when no alias is present",
    body: [{ name: "A", city: "Sousse", addressState: "Sousse", postcode: "4000", countryName: "Tunisia" }],
    expected: [{ name: "A", address: "Sousse, 4000, Tunisia" }],
  },
  {
    name: "address array joined",
    body: [{ name: "A", formatted_address: ["Avenue Habib Bourguiba", "", "Tunis"] }],
    expected: [{ name: "A", address: "Avenue Habib Bourguiba, Tunis" }],
  },
  {
    name: "phone and e-mail objects and arrays",
    body: [
      { name: "A", phone: { international: "+216 1" }, emails: ["", "a@b.tn"] },
      { name: "B", phoneNumber: ["  ", "+216 2"], email: { address: "b@c.tn" } },
      { name: "C", telephone: 21671000000 },
    ],
    expected: [
      { name: "A", phone: "+216 1", email: "a@b.tn" },
      { name: "B", phone: "+216 2", email: "b@c.tn" },
      { name: "C", phone: "21671000000" },
    ],
  },
  {
    name: "a null or empty alias does not hide the next one",
    body: [{ name: "A", website: "", websiteUri: null, url: "darjeld.tn" }],
    expected: [{ name: "A", website: "darjeld.tn" }],
  },
  // Coordinates.
  {
    name: "coordinates from geometry.location",
    body: [{ name: "A", geometry: { location: { lat: 36.8, lng: 10.18 } } }],
    expected: [{ name: "A", latitude: 36.8, longitude: 10.18 }],
  },
  {
    name: "coordinates from a location object and from text",
    body: [
      { name: "A", location: { latitude: "35.8", long: 10.6 } },
      { name: "B", coordinates: "36.4; 10.6" },
      { name: "C", latitude: 95, longitude: 200 },
    ],
    expected: [
      { name: "A", latitude: 35.8, longitude: 10.6 },
      { name: "B", latitude: 36.4, longitude: 10.6 },
      { name: "C" },
    ],
  },
  // Social links.
  {
    name: "a website on Facebook fills the facebook link",
    body: [{ name: "A", website: "https://www.facebook.com/darjeld" }],
    expected: [{ name: "A", website: "https://www.facebook.com/darjeld", facebook: "https://www.facebook.com/darjeld" }],
  },
  {
    name: "own links, the social container, and a link that is not a web address",
    body: [
      {
        name: "A",
        instagramUrl: "instagram.com/a",
        socialLinks: { instagram: "https://instagram.com/from-container", yelp: "https://yelp.com/biz/a", youtube: "nope" },
        fb: "https://fb.com/a",
        website: "https://m.facebook.com/other",
      },
    ],
    expected: [
      {
        name: "A",
        website: "https://m.facebook.com/other",
        instagram: "https://instagram.com/from-container",
        facebook: "https://fb.com/a",
        yelp: "https://yelp.com/biz/a",
      },
    ],
  },
  // Pictures.
  {
    name: "photo resource names, site paths and relative paths",
    body: [
      {
        name: "A",
        photos: [
          { name: "places/ChIJ123/photos/AbC-9" },
          { url: "/media/front.jpg" },
          "media/relative.jpg",
          { src: "https://img.example/x.png" },
        ],
      },
    ],
    expected: [
      {
        name: "A",
        image: `${BASE}/api/photo?name=places%2FChIJ123%2Fphotos%2FAbC-9`,
        images: [`${BASE}/api/photo?name=places%2FChIJ123%2Fphotos%2FAbC-9`, `${BASE}/media/front.jpg`, "https://img.example/x.png"],
      },
    ],
  },
  {
    name: "every picture list is collected; the single picture only without them",
    body: [
      { name: "A", images: ["https://i.example/1.jpg"], gallery: ["https://i.example/2.jpg", "https://i.example/1.jpg"], thumbnail: "https://i.example/t.jpg" },
      { name: "B", thumbnailUrl: "https://i.example/t.jpg" },
      { name: "C", photos: ["relative.jpg"], logo: "https://i.example/logo.png" },
    ],
    expected: [
      { name: "A", image: "https://i.example/1.jpg", images: ["https://i.example/1.jpg", "https://i.example/2.jpg"] },
      { name: "B", image: "https://i.example/t.jpg", images: ["https://i.example/t.jpg"] },
      { name: "C", image: "https://i.example/logo.png", images: ["https://i.example/logo.png"] },
    ],
  },
  // Opening hours.
  {
    name: "opening hours in their four forms",
    body: [
      { name: "A", regularOpeningHours: { weekdayDescriptions: ["Monday: 9:00 AM – 5:00 PM", "Sunday", ": stray"] } },
      { name: "B", openingHours: { Monday: "9-17", Tuesday: ["9-12", "14-18"], Wednesday: "", note: { x: 1 } } },
      { name: "C", hours: ["Friday: 10:00 - 22:00", "closed sometimes", { day: "Saturday", text: "Closed" }] },
      { name: "D", schedule: "Every day 8-20" },
      { name: "E", hours: [] },
    ],
    expected: [
      { name: "A", openingHours: { Monday: "9:00 AM – 5:00 PM", Sunday: "" } },
      { name: "B", openingHours: { Monday: "9-17", Tuesday: "9-12 / 14-18" } },
      { name: "C", openingHours: { Friday: "10:00 - 22:00", Saturday: "Closed" } },
      { name: "D", openingHours: { "Opening hours": "Every day 8-20" } },
      { name: "E" },
    ],
  },
  // Repeats.
  {
    name: "repeats differing only in letter case are dropped",
    body: [
      { id: "x1", name: "Dar El Jeld", address: "Rue Dar El Jeld", phone: "71" },
      { id: "X1", name: "DAR EL JELD", address: "rue dar el jeld", phone: "71" },
      { id: "x1", name: "Dar El Jeld", address: "Other street", phone: "71" },
    ],
    expected: [
      { name: "Dar El Jeld", id: "x1", address: "Rue Dar El Jeld", phone: "71" },
      { name: "Dar El Jeld", id: "x1", address: "Other street", phone: "71" },
    ],
  },
];

describe("normaliseListings", () => {
  it.each(BODY_CASES)("$name", ({ body, expected }) => {
    expect(normalised(body)).toEqual(expected);
  });

  it("keeps the service's own object as raw, without its bulky lists", () => {
    const item = { name: "A", place_id: "p1", photos: ["https://i.example/1.jpg"], reviews: [{}], openingHours: "9-5", extra: { deep: true } };
    const [listing] = normaliseListings([item], BASE);
    expect(listing?.raw).toEqual({ name: "A", place_id: "p1", openingHours: "9-5", extra: { deep: true } });
    expect(listing?.id).toBe("p1");
    expect(listing?.placeId).toBe("p1");
    // The listing's copy is its own: the service's item is untouched.
    expect(item.photos).toHaveLength(1);
  });
});

describe("findTotal and listingKey", () => {
  it.each([
    [{ totalReturned: null, total: "", totalResults: "120 matches" }, 120],
    [{ count: -3 }, 0],
    [{ total: 19.6 }, 20],
    [[{ total: 3 }], undefined],
    [{ items: [] }, undefined],
  ])("total of %j is %s", (body, total) => {
    expect(findTotal(body)).toBe(total);
  });

  it("keys a listing by id, else place id, else name, address and phone", () => {
    expect(listingKey({ name: "A", id: "1", placeId: "p", raw: {} })).toBe("1");
    expect(listingKey({ name: "A", placeId: "p", raw: {} })).toBe("p");
    expect(listingKey({ name: "A", phone: "71", raw: {} })).toBe("A||71");
  });

  it("gives two branches that share a listing id keys of their own, the first keeping the plain key", () => {
    const branches: BusinessListing[] = [
      { name: "Hertz", id: "h1", address: "Airport", raw: {} },
      { name: "Avis", id: "a1", raw: {} },
      { name: "Hertz", id: "h1", address: "Port", raw: {} },
      { name: "Hertz", id: "h1", address: "Centre", raw: {} },
    ];
    expect(listingKeys(branches)).toEqual(["h1", "a1", "h1#2", "h1#3"]);
    expect(new Set(listingKeys(branches)).size).toBe(branches.length);
  });
});
