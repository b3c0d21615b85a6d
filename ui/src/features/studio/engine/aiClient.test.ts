import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { OUTAGE_SENTENCE, startFakeAiService, type FakeAiService } from "../../../../../tests/fakes/ai-service/server.mjs";
import { AppError } from "../../../core/errors";
import { createFakeCore, type FakeCore } from "../../../test/fakeCore.mjs";
import {
  DEFAULT_AI_URL,
  DEFAULT_SEARCH_URL,
  createAiClient,
  extractReplyText,
  resolveAiEndpoint,
  serviceConfig,
  serviceError,
  type AiClientDeps,
} from "./aiClient";
import { createCommandClient } from "../../../core/client";

/** A relay result as the core's `http_request` answers. */
const relayReply = (status: number, body: unknown) => ({
  status,
  ok: status >= 200 && status <= 299,
  body: typeof body === "string" ? body : JSON.stringify(body),
  headers: { "content-type": "application/json" },
});

type Step = unknown | ((args: Record<string, unknown>) => unknown);

/**
 * A fake `invoke` that answers the n-th `http_request` with the n-th step:
 * a value is returned, an Error or a `{kind, message}` object with `throw`
 * set is thrown. It records every call and the waits the client asks for.
 */
function scriptedClient(steps: Step[], deps: Partial<AiClientDeps> = {}) {
  const calls: Array<Record<string, unknown>> = [];
  const waits: number[] = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    expect(command).toBe("http_request");
    calls.push(args);
    const step = steps[Math.min(calls.length - 1, steps.length - 1)];
    const value = typeof step === "function" ? (step as (a: Record<string, unknown>) => unknown)(args) : step;
    if (value instanceof Error || (typeof value === "object" && value !== null && "throw" in value)) throw value;
    return value;
  });
  const client = createAiClient({
    invoke: createCommandClient({ invoke }).invoke,
    env: { VITE_GEMINI_API_URL: "https://ai.example/api/ask" },
    wait: async (ms) => {
      waits.push(ms);
    },
    ...deps,
  });
  return { client, calls, waits, invoke };
}

const networkFailure = { throw: true, kind: "network", message: "The service could not be reached: connection refused" };
const ok = (text: string) => relayReply(200, { response: text });

const failureOf = (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error as AppError,
  );

describe("service configuration", () => {
  it.each([
    { name: "nothing configured", env: {}, ai: DEFAULT_AI_URL, search: DEFAULT_SEARCH_URL },
    {
      name: "the VITE_ name wins over the plain one",
      env: { VITE_GEMINI_API_URL: "https://a.example/api/ask", GEMINI_API_URL: "https://b.example/api/ask" },
      ai: "https://a.example/api/ask",
      search: DEFAULT_SEARCH_URL,
    },
    {
      name: "a blank VITE_ value falls to the plain name",
      env: { VITE_GEMINI_API_URL: "   ", GEMINI_API_URL: " https://b.example/x/// " },
      ai: "https://b.example/x",
      search: DEFAULT_SEARCH_URL,
    },
    {
      name: "values that are not http or https URLs are ignored",
      env: { VITE_GEMINI_API_URL: "ftp://a.example/api/ask", GEMINI_API_URL: "not a url", GOOGLE_MAPS_SCRAPER_URL: "javascript:alert(1)" },
      ai: DEFAULT_AI_URL,
      search: DEFAULT_SEARCH_URL,
    },
    {
      name: "the search URL has the same rule",
      env: { GOOGLE_MAPS_SCRAPER_URL: "http://127.0.0.1:9/" },
      ai: DEFAULT_AI_URL,
      search: "http://127.0.0.1:9",
    },
  ])("$name", ({ env, ai, search }) => {
    expect(serviceConfig(env, {})).toEqual({ geminiApiUrl: ai, googleMapsScraperUrl: search, keyUrl: "" });
  });

  it.each([
    {
      name: "the core's resolved addresses win over the build-time ones",
      core: { CORE_GEMINI_API_URL: "http://127.0.0.1:7/api/ask", CORE_GOOGLE_MAPS_SCRAPER_URL: "http://127.0.0.1:8" },
      ai: "http://127.0.0.1:7/api/ask",
      search: "http://127.0.0.1:8",
    },
    { name: "without the core (a plain browser) the build-time values serve", core: {}, ai: "https://build.example/api/ask", search: DEFAULT_SEARCH_URL },
    { name: "a core value that is no URL is ignored", core: { CORE_GEMINI_API_URL: "nonsense" }, ai: "https://build.example/api/ask", search: DEFAULT_SEARCH_URL },
  ])("$name", ({ core, ai, search }) => {
    expect(serviceConfig({ VITE_GEMINI_API_URL: "https://build.example/api/ask" }, core)).toEqual({ geminiApiUrl: ai, googleMapsScraperUrl: search, keyUrl: "" });
  });

  it("reads the core's addresses from the bridge", async () => {
    // The logic tests run without a DOM, so the test gives the page a window
    // holding nothing but the bridge the core would inject.
    vi.stubGlobal("window", {});
    window.__CORVANE__ = {
      invoke: async () => null,
      listen: () => () => {},
      openExternal: async () => {},
      services: { geminiApiUrl: "http://127.0.0.1:7/api/ask", googleMapsScraperUrl: "http://127.0.0.1:8/", keyUrl: "https://get.example/key" },
    };
    const fresh = await import("./aiClient");
    expect(fresh.serviceConfig({ VITE_GEMINI_API_URL: "https://build.example/api/ask" })).toEqual({
      geminiApiUrl: "http://127.0.0.1:7/api/ask",
      googleMapsScraperUrl: "http://127.0.0.1:8",
      keyUrl: "https://get.example/key",
    });
    vi.unstubAllGlobals();
  });

  it.each([
    { name: "no link unless one is configured", core: {}, keyUrl: "" },
    { name: "the core's link, without trailing slashes", core: { CORE_KEY_URL: " https://get.example/key/ " }, keyUrl: "https://get.example/key" },
    { name: "a link that is not a web address is not shown", core: { CORE_KEY_URL: "javascript:alert(1)" }, keyUrl: "" },
  ])("the key link: $name", ({ core, keyUrl }) => {
    expect(serviceConfig({}, core).keyUrl).toBe(keyUrl);
  });

  it.each([
    ["https://ai.example/api/ask", "https://ai.example/api/ask"],
    ["https://ai.example/api/ask///", "https://ai.example/api/ask"],
    ["https://ai.example/custom/ask/", "https://ai.example/custom/ask"],
    ["https://ai.example", "https://ai.example/api/ask"],
    ["https://ai.example/", "https://ai.example/api/ask"],
    ["https://ai.example/v1", "https://ai.example/v1/api/ask"],
    ["https://ai.example/task", "https://ai.example/task/api/ask"],
  ])("the endpoint for %s is %s", (base, endpoint) => {
    expect(resolveAiEndpoint(base)).toBe(endpoint);
  });

  it("posts to the configured endpoint, or to the baseUrl option", async () => {
    const { client, calls } = scriptedClient([ok("hi")], { env: { GEMINI_API_URL: "https://conf.example/" } });
    await client.askAi("a");
    await client.askAi("b", { baseUrl: "https://other.example/ask/" });
    expect(calls.map((call) => call.url)).toEqual(["https://conf.example/api/ask", "https://other.example/ask"]);
  });
});

describe("askAi", () => {
  it("sends exactly one prompt member as JSON text with the generation time-out, and returns the text untrimmed", async () => {
    const { client, calls } = scriptedClient([ok("  {\"files\": []}\n")]);
    const reply = await client.askAi("Build a site");
    expect(reply).toEqual({ rawResponse: '  {"files": []}\n', prompt: "Build a site" });
    expect(calls).toEqual([
      { url: "https://ai.example/api/ask", method: "POST", headers: null, body: '{"prompt":"Build a site"}', timeoutMs: 240000 },
    ]);
  });

  it.each([
    { length: 400_000, sent: true },
    { length: 400_001, sent: false },
  ])("a prompt of $length characters is sent: $sent", async ({ length, sent }) => {
    const { client, calls } = scriptedClient([ok("fine")]);
    const result = client.askAi("x".repeat(length));
    if (sent) await expect(result).resolves.toMatchObject({ rawResponse: "fine" });
    else {
      await expect(result).rejects.toMatchObject({
        message: "This request is too large for the AI service.",
        kind: "validation",
        title: "Prompt too large",
        hint: "Shorten the instructions or reduce the number of project files sent for editing.",
        retryable: false,
      });
    }
    expect(calls).toHaveLength(sent ? 1 : 0);
  });

  it.each([
    { random: 0, waits: [600, 1200] },
    { random: 0.5, waits: [900, 1800] },
    { random: 0.999999, waits: [1200, 2400] },
  ])("retries two network failures and returns the third reply (jitter $random → waits $waits)", async ({ random, waits }) => {
    const run = scriptedClient([networkFailure, networkFailure, ok("third time")], { random: () => random });
    await expect(run.client.askAi("p")).resolves.toMatchObject({ rawResponse: "third time" });
    expect(run.calls).toHaveLength(3);
    expect(run.waits).toEqual(waits);
    expect(run.waits[0]).toBeGreaterThanOrEqual(600);
    expect(run.waits[0]).toBeLessThanOrEqual(1200);
    expect(run.waits[1]).toBeGreaterThanOrEqual(1200);
    expect(run.waits[1]).toBeLessThanOrEqual(2400);
  });

  it("raises the third network failure as the relay gave it", async () => {
    const run = scriptedClient([networkFailure]);
    const error = await failureOf(run.client.askAi("p"));
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ kind: "network", message: networkFailure.message, retryable: true });
    expect(run.calls).toHaveLength(3);
  });

  it("raises a validation failure of the relay at once", async () => {
    const run = scriptedClient([{ throw: true, kind: "validation", message: "Only http and https URLs can be requested." }]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({ kind: "validation", retryable: false });
    expect(run.calls).toHaveLength(1);
  });

  it("retries outage replies and raises the outage failure on the third", async () => {
    const run = scriptedClient([ok(`${OUTAGE_SENTENCE} (code 7)`)]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({
      message: "The AI service answered with an outage reply; retrying.",
      kind: "api",
      retryable: true,
    });
    expect(run.calls).toHaveLength(3);
  });

  it("accepts a good reply after two outage replies (the second apology sentence too)", async () => {
    const run = scriptedClient([
      ok("I seem to be encountering an error. Can I try something else for you?"),
      ok(`  ${OUTAGE_SENTENCE}`),
      ok("{}"),
    ]);
    await expect(run.client.askAi("p")).resolves.toMatchObject({ rawResponse: "{}" });
  });

  it("asks again after a 503 and fails, retryable, with the temporarily-unavailable hint once three tries are spent", async () => {
    const run = scriptedClient([relayReply(503, { message: "Service Unavailable" })]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({
      message: "Service Unavailable",
      kind: "api",
      status: 503,
      retryable: true,
      title: "Service error",
      hint: "The AI service is temporarily unavailable. Try again shortly.",
    });
    expect(run.calls).toHaveLength(3);
  });

  const limited = (retryAfter?: string) => ({
    ...relayReply(429, { message: "Too many requests" }),
    headers: { "content-type": "application/json", ...(retryAfter === undefined ? {} : { "retry-after": retryAfter }) },
  });

  it.each([
    { name: "Retry-After in seconds is waited as asked", first: limited("1"), waits: [1000], calls: 2, answered: true },
    { name: "a 429 without Retry-After uses the client's back-off", first: limited(), waits: [900], calls: 2, answered: true },
    { name: "an unreadable Retry-After uses the back-off", first: limited("soon"), waits: [900], calls: 2, answered: true },
    { name: "a Retry-After date in the past asks again at once", first: limited("Thu, 01 Jan 1970 00:00:00 GMT"), waits: [0], calls: 2, answered: true },
    { name: "a Retry-After beyond the 30 s budget ends the request", first: limited("45"), waits: [], calls: 1, answered: false },
    { name: "a 500 is asked again", first: relayReply(500, "boom"), waits: [900], calls: 2, answered: true },
    { name: "a 401 is not asked again", first: relayReply(401, { message: "bad key" }), waits: [], calls: 1, answered: false },
  ])("$name", async ({ first, waits, calls, answered }) => {
    const run = scriptedClient([first, ok("{}")], { random: () => 0.5 });
    const outcome = run.client.askAi("p");
    if (answered) await expect(outcome).resolves.toMatchObject({ rawResponse: "{}" });
    else await expect(outcome).rejects.toMatchObject({ status: (first as { status: number }).status });
    expect(run.waits).toEqual(waits);
    expect(run.calls).toHaveLength(calls);
  });

  it("stops asking when the waits of one request would pass 30 s in all", async () => {
    const run = scriptedClient([limited("20"), limited("20"), ok("{}")]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({ status: 429, retryable: true });
    expect(run.waits).toEqual([20_000]);
    expect(run.calls).toHaveLength(2);
  });

  it("fails as cancelled without a request when the signal is already aborted", async () => {
    const run = scriptedClient([ok("x")]);
    const controller = new AbortController();
    controller.abort();
    await expect(run.client.askAi("p", { signal: controller.signal })).rejects.toMatchObject({
      message: "The request was cancelled.",
      kind: "cancelled",
    });
    expect(run.calls).toHaveLength(0);
  });

  it("ends a back-off wait early when the signal aborts, and the next attempt fails as cancelled", async () => {
    vi.useFakeTimers();
    try {
      const controller = new AbortController();
      const run = scriptedClient([networkFailure, ok("never")]);
      // The client's own wait, on the fake clock.
      const client = createAiClient({ invoke: createCommandClient(run).invoke, random: () => 0 });
      const result = failureOf(client.askAi("p", { signal: controller.signal }));
      await vi.advanceTimersByTimeAsync(100);
      controller.abort();
      const error = await result;
      expect(error).toMatchObject({ kind: "cancelled", message: "The request was cancelled." });
      expect(run.calls).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    { name: "an object with no text", body: { status: "done" } },
    { name: "a blank response and nothing else", body: { response: "   \n" } },
    { name: "an empty body", body: "" },
    { name: "a JSON array", body: ["a"] },
  ])("fails with the reply-shape error for $name", async ({ body }) => {
    const run = scriptedClient([relayReply(200, body)]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({
      message: "The AI service returned an unexpected response shape.",
      kind: "parse",
      title: "Unexpected AI response",
      hint: "The service replied, but without a `response` field containing the result.",
      retryable: false,
    });
  });
});

describe("service errors", () => {
  it.each([
    {
      name: "401 with error token_expired",
      status: 401,
      body: { error: "token_expired" },
      expected: {
        message: "token_expired (token_expired)",
        kind: "auth",
        title: "Subscription key rejected",
        hint: "The service rejected the subscription key. Paste a current one in Settings.",
        retryable: false,
      },
    },
    {
      name: "401 with missing_token as a code beside a message",
      status: 401,
      body: { message: "No key", code: "missing_token" },
      expected: {
        message: "No key (missing_token)",
        kind: "auth",
        hint: "No subscription key is set. Open Settings and paste the JWT from your subscription to use the AI.",
      },
    },
    {
      name: "401 without a code",
      status: 401,
      body: { detail: "  Bad signature  " },
      expected: { message: "Bad signature", hint: "The service rejected the subscription key. Check it in Settings, or paste a current one." },
    },
    {
      name: "503 with auth_unavailable in a nested error object",
      status: 503,
      body: { error: { message: "Key server down", code: "auth_unavailable" } },
      expected: {
        message: "Key server down (auth_unavailable)",
        kind: "api",
        retryable: true,
        hint: "The AI service could not verify the key just now. Wait a moment and try again.",
      },
    },
    {
      name: "502 with an HTML page",
      status: 502,
      body: "<html><body>Bad Gateway</body></html>",
      expected: { message: "The AI service responded with 502.", kind: "api", retryable: true, title: "Service error" },
    },
    {
      name: "400 with a plain-text body",
      status: 400,
      body: "prompt missing",
      expected: {
        message: "prompt missing",
        retryable: false,
        hint: "The service rejected the request as malformed. Check the AI service URL in Settings.",
      },
    },
    {
      name: "429 with invalid_token as its type",
      status: 429,
      body: { reason: "slow down", type: "invalid_token" },
      expected: { message: "slow down (invalid_token)", retryable: true, hint: "The service rejected the subscription key. Paste a current one in Settings." },
    },
    {
      name: "429 with nothing to say",
      status: 429,
      body: {},
      expected: { message: "The AI service responded with 429.", retryable: true, hint: "The AI service is rate limited. Wait a moment and try again." },
    },
    {
      name: "404 with only a code",
      status: 404,
      body: { code: "not_found" },
      expected: { message: "The AI service responded with 404.", retryable: false, hint: "Check the configured AI service URL in Settings." },
    },
    {
      name: "a long text body is cut to 300 characters",
      status: 500,
      body: `  ${"e".repeat(400)}`,
      expected: { message: "e".repeat(300) },
    },
  ])("$name", async ({ status, body, expected }) => {
    expect(serviceError(status, body)).toMatchObject({ status, ...expected });
    // The same failure comes out of askAi for a reply with that status.
    const run = scriptedClient([relayReply(status, body)]);
    await expect(run.client.askAi("p")).rejects.toMatchObject({ status, ...expected });
  });
});

describe("extractReplyText", () => {
  it.each([
    { name: "response string", body: { response: "  hello " }, text: "  hello " },
    { name: "blank response falls through to text", body: { response: "  ", text: "from text" }, text: "from text" },
    { name: "an array of strings is joined", body: { output: ["a", 1, "b"] }, text: "a\nb" },
    { name: "a blank array falls through", body: { answer: [" ", ""], content: "c" }, text: "c" },
    {
      name: "candidates with two parts",
      body: { candidates: [{ content: { parts: [{ text: "part one" }, { text: "part two" }] } }] },
      text: "part one\npart two",
    },
    {
      name: "candidates inside a member, with the candidate's own text",
      body: { data: { candidates: [{ content: { parts: [{ text: " " }, { text: "x" }] }, text: "own" }, "junk"] } },
      text: "x\nown",
    },
    { name: "generatedContent when candidates is not an array", body: { candidates: "no", generatedContent: [{ text: "g" }] }, text: "g" },
    { name: "message before data", body: { data: "d", message: "m" }, text: "m" },
    { name: "a bare string body", body: "plain text reply", text: "plain text reply" },
  ])("$name", ({ body, text }) => {
    expect(extractReplyText(body)).toBe(text);
  });

  it.each([null, 42, true, "   ", [], ["text"], { response: null }, { candidates: [{ content: { parts: [] } }] }])(
    "fails with the reply-shape error for %j",
    (body) => {
      expect(() => extractReplyText(body)).toThrowError(
        expect.objectContaining({ kind: "parse", title: "Unexpected AI response" }) as Error,
      );
    },
  );
});

describe("warmUpAi", () => {
  it("sends one ping per five minutes, whatever the reply", async () => {
    let clock = 1_000;
    const run = scriptedClient([relayReply(500, "down")], { now: () => clock });
    run.client.warmUpAi();
    clock += 299_999;
    run.client.warmUpAi();
    await vi.waitFor(() => expect(run.calls).toHaveLength(1));
    expect(run.calls[0]).toMatchObject({ method: "POST", body: '{"prompt":"ping"}', timeoutMs: 60000, url: "https://ai.example/api/ask" });
    clock += 1;
    run.client.warmUpAi();
    await vi.waitFor(() => expect(run.calls).toHaveLength(2));
  });

  it("ignores a failing request", async () => {
    const run = scriptedClient([networkFailure]);
    expect(() => run.client.warmUpAi()).not.toThrow();
    await vi.waitFor(() => expect(run.calls).toHaveLength(1));
  });
});

describe("sendRequest through the relay", () => {
  it("passes the request members as the core expects them", async () => {
    const run = scriptedClient([relayReply(200, { a: 1 })]);
    await run.client.sendRequest({ url: "https://x.example/api/search?type=a" });
    await run.client.sendRequest({
      url: "https://x.example/y",
      method: "PUT",
      headers: { "X-Test": "1" },
      body: "text body",
      timeoutMs: 5,
    });
    expect(run.calls).toEqual([
      { url: "https://x.example/api/search?type=a", method: "GET", headers: null, body: null, timeoutMs: 60000 },
      { url: "https://x.example/y", method: "PUT", headers: { "X-Test": "1" }, body: '"text body"', timeoutMs: 5 },
    ]);
  });

  it.each([
    { name: "JSON", body: '{"a":[1]}', data: { a: [1] } },
    { name: "text that is not JSON", body: "<html>hi</html>", data: "<html>hi</html>" },
    { name: "an empty body", body: "", data: null },
  ])("turns a $name body into data", async ({ body, data }) => {
    const run = scriptedClient([{ status: 404, ok: false, body, headers: { "X-Mixed": "v" } }]);
    await expect(run.client.sendRequest({ url: "https://x.example" })).resolves.toEqual({
      status: 404,
      ok: false,
      data,
      headers: { "x-mixed": "v" },
    });
  });

  it("raises the core's failure as an AppError of the core's kind", async () => {
    const run = scriptedClient([{ throw: true, kind: "network", message: "The service could not be reached: timed out" }]);
    const error = await failureOf(run.client.sendRequest({ url: "https://x.example" }));
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ kind: "network", message: "The service could not be reached: timed out", retryable: true });
  });

  it("treats a result of the wrong shape as a failed request", async () => {
    const run = scriptedClient([{ nothing: true }]);
    await expect(run.client.sendRequest({ url: "https://x.example" })).rejects.toMatchObject({ message: "The request failed." });
  });
});

describe("sendRequest in a plain browser", () => {
  function browserClient(fetchImpl: (url: string, init: RequestInit) => Promise<Response>) {
    const fetchFn = vi.fn(fetchImpl);
    return { client: createAiClient({ browser: true, fetch: fetchFn as unknown as typeof fetch }), fetchFn };
  }

  it("sends Accept, and Content-Type only with a body; lower-cases reply header names", async () => {
    const { client, fetchFn } = browserClient(async () => new Response('{"ok":1}', { status: 201, headers: { "X-Id": "7" } }));
    const reply = await client.sendRequest({ url: "https://x.example", method: "POST", body: { q: 1 } });
    expect(reply).toMatchObject({ status: 201, ok: true, data: { ok: 1 } });
    expect(reply.headers["x-id"]).toBe("7");
    await client.sendRequest({ url: "https://x.example" });
    const [first, second] = fetchFn.mock.calls.map(([, init]) => init);
    expect(first).toMatchObject({ method: "POST", body: '{"q":1}', headers: { Accept: "application/json", "Content-Type": "application/json" } });
    expect(second?.headers).toEqual({ Accept: "application/json" });
    expect(second?.body).toBeUndefined();
  });

  it.each([
    { name: "text that is not JSON", text: "not json", data: "not json" },
    { name: "long text is cut to 100,000 characters", text: "y".repeat(150_000), data: "y".repeat(100_000) },
    { name: "a reply of 5,000,000 characters is not parsed", text: `"${"z".repeat(4_999_998)}"`, data: `"${"z".repeat(99_999)}` },
    { name: "an empty reply", text: "", data: null },
  ])("keeps $name", async ({ text, data }) => {
    const { client } = browserClient(async () => new Response(text, { status: 200 }));
    await expect(client.sendRequest({ url: "https://x.example" })).resolves.toMatchObject({ data });
  });

  const hang = (_url: string, init: RequestInit) =>
    new Promise<Response>((_resolve, reject) => {
      init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    });

  it("fails as timed out after timeoutMs", async () => {
    vi.useFakeTimers();
    try {
      const { client } = browserClient(hang);
      const result = failureOf(client.sendRequest({ url: "https://x.example", timeoutMs: 1500 }));
      await vi.advanceTimersByTimeAsync(1499);
      await vi.advanceTimersByTimeAsync(1);
      expect(await result).toMatchObject({ message: "The service did not respond within 2s.", kind: "timeout", retryable: true });
    } finally {
      vi.useRealTimers();
    }
  });

  it("fails as cancelled when the caller's signal aborts", async () => {
    const { client } = browserClient(hang);
    const controller = new AbortController();
    const result = client.sendRequest({ url: "https://x.example", signal: controller.signal });
    controller.abort();
    await expect(result).rejects.toMatchObject({ message: "The request was cancelled.", kind: "cancelled" });
  });

  it("reports a failed fetch as a connection problem", async () => {
    const { client } = browserClient(async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(client.sendRequest({ url: "https://x.example" })).rejects.toMatchObject({
      kind: "network",
      message: "Could not reach the service. Check your internet connection.",
    });
  });
});

describe("askAi over HTTP through the fake relay", () => {
  let service: FakeAiService;
  let core: FakeCore;
  beforeAll(async () => {
    service = await startFakeAiService();
    core = await createFakeCore();
  });
  afterAll(async () => {
    await service.close();
    await core.dispose();
  });

  it("posts the prompt and reads the service's reply; 401 token_expired arrives as the auth failure", async () => {
    service.setScript((request) =>
      request.prompt === "expired" ? { status: 401, body: { error: "token_expired" } } : { text: `echo: ${request.prompt}` },
    );
    const client = createAiClient({ invoke: createCommandClient(core).invoke, env: { VITE_GEMINI_API_URL: service.origin } });
    await expect(client.askAi("hello")).resolves.toEqual({ rawResponse: "echo: hello", prompt: "hello" });
    await expect(client.askAi("expired")).rejects.toMatchObject({ kind: "auth", status: 401, message: "token_expired (token_expired)" });
    expect(service.prompts).toEqual(["hello", "expired"]);
  });
});
