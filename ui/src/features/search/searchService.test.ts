// The search client over a real HTTP exchange: the fake core's relay (Node's
// HTTP client, as the core's) against the stand-in business-search service.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  NOT_FOUND_HTML,
  answerWith,
  sampleListings,
  shapes,
  startFakeSearchService,
  type FakeSearchService,
} from "../../../../tests/fakes/business-search/server.mjs";
import { createFakeCore, type FakeCore } from "../../test/fakeCore.mjs";
import { AppError } from "../../core/errors";
import { createSearchClient, type HttpRelay, type RelayResponse, type SearchBusinesses } from "./searchClient";

let service: FakeSearchService;
let core: FakeCore;
let search: SearchBusinesses;

beforeAll(async () => {
  service = await startFakeSearchService();
  core = await createFakeCore();
  const relay: HttpRelay = async (request) => (await core.invoke("http_request", { ...request })) as RelayResponse;
  search = createSearchClient({ relay, baseUrl: () => service.url });
});

afterAll(async () => {
  await service.close();
  await core.dispose();
});

describe("searching the stand-in service", () => {
  it.each(Object.keys(shapes) as Array<keyof typeof shapes>)("reads the same four listings from the %s shape", async (shape) => {
    service.setScript(answerWith(() => shapes[shape](sampleListings(service.origin))));
    const outcome = await search("car rental", "tunisia");
    expect(outcome.businesses.map((listing) => [listing.name, listing.rating, listing.reviewCount])).toEqual([
      ["Sahara Car Rental", 4.7, 212],
      ["Medina Car Rental", 4.4, 87],
      ["Cap Bon Car Rental", 4, 3],
      ["Djerba Car Rental", 0, undefined],
    ]);
    const last = service.searches.at(-1)!;
    expect(last.search).toBe("?type=car+rental&country=tunisia");
    expect(last.authorization).toBe(false);
  });

  it("serves a real picture at the photo address the listing was given", async () => {
    service.setScript(answerWith(() => shapes.array(sampleListings(service.origin))));
    const [sahara] = (await search("car rental", "")).businesses;
    expect(sahara?.image).toBe(`${service.url}/api/photo?name=places%2FChIJ-sahara%2Fphotos%2Ffront`);
    const photo = await fetch(sahara!.image!);
    expect(photo.headers.get("content-type")).toBe("image/png");
    const bytes = new DataView(await photo.arrayBuffer());
    // The PNG signature, then the width in the header chunk.
    expect([bytes.getUint8(1), bytes.getUint8(2), bytes.getUint8(3)]).toEqual([0x50, 0x4e, 0x47]);
    expect(bytes.getUint32(16)).toBe(160);
    expect(service.requests.at(-1)?.query.name).toBe("places/ChIJ-sahara/photos/front");
  });

  it("fails a 404 HTML page with the fallback message, and a slow answer with the relay's time-out", async () => {
    service.setScript(answerWith(NOT_FOUND_HTML, { status: 404 }));
    const notFound = await search("cafe", "").catch((failure: unknown) => failure);
    expect(notFound).toBeInstanceOf(AppError);
    expect(notFound).toMatchObject({ message: "The search service responded with 404.", status: 404, retryable: false });

    service.setScript(answerWith([{ name: "Late" }], { delayMs: 2000 }));
    const slow = await search("cafe", "", { timeoutMs: 200 }).catch((failure: unknown) => failure);
    expect(slow).toMatchObject({ kind: "network", retryable: true });
  });
});
