import { describe, expect, it, vi } from "vitest";
import { AppError } from "../../core/errors";
import { createSearchClient, type HttpRelay, type RelayRequest, type RelayResponse } from "./searchClient";

const BASE = "https://maps.example";

const reply = (status: number, body: unknown, type = "application/json"): RelayResponse => ({
  status,
  ok: status >= 200 && status <= 299,
  body: typeof body === "string" ? body : JSON.stringify(body),
  headers: { "content-type": type },
});

function clientWith(answer: (request: RelayRequest) => Promise<RelayResponse> | RelayResponse) {
  const requests: RelayRequest[] = [];
  const relay: HttpRelay = vi.fn(async (request: RelayRequest) => {
    requests.push(request);
    return answer(request);
  });
  return { search: createSearchClient({ relay, baseUrl: () => `${BASE}//` }), requests, relay };
}

async function failureOf(promise: Promise<unknown>): Promise<AppError> {
  try {
    await promise;
  } catch (failure) {
    expect(failure).toBeInstanceOf(AppError);
    return failure as AppError;
  }
  throw new Error("expected the search to fail");
}

describe("the search request", () => {
  it("asks the relay for one page, form-encoded, with no header, body or credential of its own", async () => {
    const { search, requests } = clientWith(() => reply(200, { total: 120, query: "car rental in tunisia", results: [{ name: "Hertz" }] }));
    const outcome = await search("  car rental ", " tunisia ");
    expect(requests).toEqual([
      { url: `${BASE}/api/search?type=car+rental&country=tunisia`, method: "GET", headers: null, body: null, timeoutMs: 45_000 },
    ]);
    expect(outcome).toMatchObject({
      businesses: [{ name: "Hertz" }],
      meta: { total: 120, endpoint: requests[0]!.url },
      endpoint: requests[0]!.url,
      query: "car rental in tunisia",
    });
  });

  it("leaves out a blank country and honours the base URL and time-out options", async () => {
    const { search, requests } = clientWith(() => reply(200, [{ name: "A" }]));
    const outcome = await search("dentist", "   ", { baseUrl: "http://127.0.0.1:9/", timeoutMs: 500 });
    expect(requests[0]).toMatchObject({ url: "http://127.0.0.1:9/api/search?type=dentist", timeoutMs: 500 });
    expect(outcome.meta).toEqual({ endpoint: "http://127.0.0.1:9/api/search?type=dentist" });
    expect(outcome.query).toBeUndefined();
  });

  it("turns photo resource names into photo addresses on the base URL the request used", async () => {
    const { search } = clientWith(() => reply(200, [{ name: "A", photos: [{ name: "places/p1/photos/f 1" }] }]));
    const outcome = await search("cafe", "", { baseUrl: "http://127.0.0.1:9" });
    expect(outcome.businesses[0]?.image).toBe("http://127.0.0.1:9/api/photo?name=places%2Fp1%2Fphotos%2Ff%201");
  });
});

interface FailureCase {
  name: string;
  type?: string;
  country?: string;
  answer: () => RelayResponse | Promise<RelayResponse>;
  expected: { message: string; kind: string; title?: string; hint?: string; status?: number; retryable: boolean; details?: string };
}

const ENDPOINT = `${BASE}/api/search?type=cafe&country=tunisia`;
const ENDPOINT_HINT = "The search service's address does not lead to a search. It is set when Corvane starts, with GOOGLE_MAPS_SCRAPER_URL.";

const FAILURE_CASES: FailureCase[] = [
  {
    name: "404 with an HTML page",
    answer: () => reply(404, "<!doctype html><html><body>Not Found</body></html>", "text/html"),
    expected: { message: "The search service responded with 404.", kind: "api", title: "Search service error", hint: ENDPOINT_HINT, status: 404, retryable: false },
  },
  {
    name: "404 whose text mentions text/html",
    answer: () => reply(404, "Cannot serve text/html here", "text/plain"),
    expected: { message: "The search service responded with 404.", kind: "api", title: "Search service error", hint: ENDPOINT_HINT, status: 404, retryable: false },
  },
  {
    name: "400 with the service's message",
    answer: () => reply(400, { error: "  type is required  " }),
    expected: {
      message: "type is required",
      kind: "api",
      title: "The search was rejected",
      hint: "The service rejected the query. Pick a business type and try again.",
      status: 400,
      retryable: false,
    },
  },
  {
    name: "429 with a nested message",
    answer: () => reply(429, { error: { code: 429, message: "Slow down" } }),
    expected: {
      message: "Slow down",
      kind: "api",
      title: "Search service error",
      hint: "Rate limited by the search service. Wait a moment and retry.",
      status: 429,
      retryable: true,
    },
  },
  {
    name: "503 with a long text body cut to 300 characters",
    answer: () => reply(503, `  ${"x".repeat(400)}  `, "text/plain"),
    expected: {
      message: "x".repeat(300),
      kind: "api",
      title: "Search service error",
      hint: "The search service is having trouble. Try again shortly.",
      status: 503,
      retryable: true,
    },
  },
  {
    name: "500 with an empty body",
    answer: () => reply(500, ""),
    expected: {
      message: "The search service responded with 500.",
      kind: "api",
      title: "Search service error",
      hint: "The search service is having trouble. Try again shortly.",
      status: 500,
      retryable: true,
    },
  },
  {
    name: "401: the key is missing or refused, with the service's words in the details",
    answer: () => reply(401, { error: "  ", message: "Missing token" }),
    expected: {
      message: "The search service did not accept the subscription key, or none is stored yet.",
      kind: "auth",
      title: "Subscription key needed",
      hint: "Add your subscription key to search. It is saved only on this computer.",
      status: 401,
      retryable: false,
      details: `Missing token\n${ENDPOINT}`,
    },
  },
  {
    name: "403 is the key's too",
    answer: () => reply(403, "Forbidden"),
    expected: {
      message: "The search service did not accept the subscription key, or none is stored yet.",
      kind: "auth",
      title: "Subscription key needed",
      status: 403,
      retryable: false,
    },
  },
  {
    name: "an empty list",
    answer: () => reply(200, { results: [] }),
    expected: {
      message: "No cafe results in tunisia.",
      kind: "validation",
      title: "No results",
      hint: "Try a broader business type, or a different country.",
      retryable: false,
      details: ENDPOINT,
    },
  },
  {
    name: "no results without a country",
    country: "  ",
    answer: () => reply(200, [{ rating: 5 }]),
    expected: {
      message: "No cafe results.",
      kind: "validation",
      title: "No results",
      retryable: false,
      details: `${BASE}/api/search?type=cafe`,
    },
  },
  {
    name: "a 200 whose body is not JSON",
    answer: () => reply(200, "<html>maintenance</html>", "text/html"),
    expected: { message: "No cafe results in tunisia.", kind: "validation", title: "No results", retryable: false },
  },
  {
    name: "an empty type is never sent",
    type: "   ",
    answer: () => reply(200, [{ name: "A" }]),
    expected: { message: "Enter a business type, for example “restaurant” or “dentist”.", kind: "validation", title: "Nothing to search", retryable: false },
  },
  {
    name: "the relay's own failure passes unchanged",
    answer: () => Promise.reject({ kind: "network", message: "The service could not be reached: connection refused" }),
    expected: { message: "The service could not be reached: connection refused", kind: "network", title: "Connection problem", retryable: true },
  },
];

describe("search failures", () => {
  it.each(FAILURE_CASES)("$name", async ({ type = "cafe", country = "tunisia", answer, expected }) => {
    const { search, requests } = clientWith(answer);
    const failure = await failureOf(search(type, country));
    expect({
      message: failure.message,
      kind: failure.kind,
      title: failure.title,
      hint: failure.hint,
      status: failure.status,
      retryable: failure.retryable,
      details: failure.details,
    }).toMatchObject(expected);
    if (type.trim() === "") expect(requests).toHaveLength(0);
  });

  it("is cancelled before sending when the signal already fired, and while waiting when it fires", async () => {
    const aborted = new AbortController();
    aborted.abort();
    const { search, requests } = clientWith(() => reply(200, [{ name: "A" }]));
    const early = await failureOf(search("cafe", "", { signal: aborted.signal }));
    expect([early.kind, early.message, requests.length]).toEqual(["cancelled", "Search cancelled.", 0]);

    const late = new AbortController();
    const slow = clientWith(() => new Promise<RelayResponse>(() => {}));
    const pending = slow.search("cafe", "", { signal: late.signal });
    late.abort();
    const failure = await failureOf(pending);
    expect([failure.kind, failure.message]).toEqual(["cancelled", "Search cancelled."]);
  });
});
