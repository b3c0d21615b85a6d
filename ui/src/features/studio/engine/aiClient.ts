// The AI service client: every prompt that Corvane sends goes through
// `askAi`, which posts it through the core's HTTP relay, retries transport
// failures with jittered back-off, recognises the service's apology replies,
// pulls the model's text out of whichever reply shape came back, and turns
// every failure into an AppError with a title, a hint and a retry flag.
//
// The module also holds the interface's HTTP request function (`sendRequest`,
// shared with the business-search client) and passes on the service
// configuration of core/serviceConfig.ts.

import { textRef, type Message, type TextKey, type TextParams } from "../../../i18n/text";
import { AppError, toAppError } from "../../../core/errors";
import { desktopClient, type InvokeCommand } from "../../../core/client";
import { serviceConfig, type BuildEnv, type ServiceConfig } from "../../../core/serviceConfig";

// ---------------------------------------------------------------------------
// Service configuration

// The configuration lives in a module of its own so that the search screen,
// which the interface shows at start-up, can read it without loading this
// client; it is re-exported here for the client's users.
export { DEFAULT_AI_URL, DEFAULT_SEARCH_URL, serviceConfig, type BuildEnv, type ServiceConfig } from "../../../core/serviceConfig";

/** Request time-outs in milliseconds. */
export const REQUEST_TIMEOUTS = { generation: 240_000, search: 45_000 } as const;

export const MAX_PROMPT_CHARS = 400_000;
export const AI_ATTEMPTS = 3;
export const WARM_UP_INTERVAL_MS = 300_000;

/** The AI endpoint for a configured URL: kept when it ends in /ask, else with /api/ask appended. */
export function resolveAiEndpoint(base: string): string {
  const trimmed = base.replace(/\/+$/, "");
  return trimmed.endsWith("/ask") ? trimmed : `${trimmed}/api/ask`;
}

// ---------------------------------------------------------------------------
// HTTP requests

export interface HttpRequest {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  /** Any JSON value; absent means no body. */
  body?: unknown;
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface HttpReply {
  status: number;
  ok: boolean;
  /** The parsed JSON body, the body text when it is not JSON, or null when it is empty. */
  data: unknown;
  headers: Record<string, string>;
}

export const DEFAULT_HTTP_TIMEOUT_MS = 60_000;
const BROWSER_JSON_LIMIT = 5_000_000;
const BROWSER_TEXT_LIMIT = 100_000;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function relayHeaders(value: unknown): Record<string, string> {
  const headers: Record<string, string> = {};
  if (!isRecord(value)) return headers;
  for (const [name, text] of Object.entries(value)) {
    if (typeof text === "string") headers[name.toLowerCase()] = text;
  }
  return headers;
}

async function sendThroughRelay(invoke: InvokeCommand, request: HttpRequest): Promise<HttpReply> {
  const result = await invoke("http_request", {
    url: request.url,
    method: request.method ?? "GET",
    headers: request.headers ?? null,
    body: request.body === undefined ? null : JSON.stringify(request.body),
    timeoutMs: request.timeoutMs ?? DEFAULT_HTTP_TIMEOUT_MS,
  });
  // A core of another version could answer with another shape; that is a
  // failed request rather than a reply with an undefined status.
  if (!isRecord(result) || typeof result.status !== "number") {
    throw new AppError({ message: textRef("errors.http.failed"), kind: "unknown", details: JSON.stringify(result) ?? "" });
  }
  const status = result.status;
  return {
    status,
    ok: status >= 200 && status <= 299,
    data: typeof result.body === "string" ? parseBody(result.body) : null,
    headers: relayHeaders(result.headers),
  };
}

async function sendFromBrowser(fetchFn: typeof fetch, request: HttpRequest): Promise<HttpReply> {
  const timeoutMs = request.timeoutMs ?? DEFAULT_HTTP_TIMEOUT_MS;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const onAbort = () => controller.abort();
  const signal = request.signal;
  if (signal?.aborted) controller.abort();
  signal?.addEventListener("abort", onAbort);
  const headers: Record<string, string> = { Accept: "application/json", ...(request.headers ?? {}) };
  if (request.body !== undefined) headers["Content-Type"] = "application/json";
  try {
    const response = await fetchFn(request.url, {
      method: request.method ?? "GET",
      headers,
      ...(request.body === undefined ? {} : { body: JSON.stringify(request.body) }),
      signal: controller.signal,
    });
    const text = await response.text();
    let data: unknown;
    if (text === "") data = null;
    else if (text.length < BROWSER_JSON_LIMIT) {
      data = parseBody(text);
      if (typeof data === "string") data = text.slice(0, BROWSER_TEXT_LIMIT);
    } else data = text.slice(0, BROWSER_TEXT_LIMIT);
    const replyHeaders: Record<string, string> = {};
    response.headers.forEach((value, name) => {
      replyHeaders[name.toLowerCase()] = value;
    });
    return { status: response.status, ok: response.status >= 200 && response.status <= 299, data, headers: replyHeaders };
  } catch (failure) {
    if (timedOut) {
      throw new AppError({
        message: textRef("errors.http.timeout", { seconds: Math.round(timeoutMs / 1000) }),
        kind: "timeout",
        retryable: true,
        cause: failure,
      });
    }
    if (controller.signal.aborted) {
      throw new AppError({ message: textRef("errors.http.cancelled"), kind: "cancelled", cause: failure });
    }
    throw toAppError(failure, textRef("errors.http.failed"));
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

// ---------------------------------------------------------------------------
// Reply text extraction

const TEXT_MEMBERS = ["response", "text", "output", "answer", "content", "message", "data"] as const;

const isBlank = (text: string) => text.trim() === "";

/** The text of a Gemini-style `candidates` (or `generatedContent`) array, or null. */
function candidatesText(body: Record<string, unknown>): string | null {
  const list = Array.isArray(body.candidates)
    ? body.candidates
    : Array.isArray(body.generatedContent)
      ? body.generatedContent
      : null;
  if (list === null) return null;
  const pieces: string[] = [];
  for (const candidate of list) {
    if (!isRecord(candidate)) continue;
    const content = candidate.content;
    if (isRecord(content) && Array.isArray(content.parts)) {
      for (const part of content.parts) {
        if (isRecord(part) && typeof part.text === "string" && !isBlank(part.text)) pieces.push(part.text);
      }
    }
    if (typeof candidate.text === "string" && !isBlank(candidate.text)) pieces.push(candidate.text);
  }
  return pieces.length === 0 ? null : pieces.join("\n");
}

function replyShapeError(): AppError {
  return new AppError({
    message: textRef("errors.ai.parser.badShape.message"),
    kind: "parse",
    title: textRef("errors.ai.titles.unexpectedResponse"),
    hint: textRef("errors.ai.parser.badShape.hint"),
    retryable: false,
  });
}

/** The model's text in a reply body, or null when the body holds none. */
function findReplyText(body: unknown): string | null {
  if (isRecord(body)) {
    for (const name of TEXT_MEMBERS) {
      const member = body[name];
      if (typeof member === "string") {
        if (!isBlank(member)) return member;
      } else if (Array.isArray(member)) {
        const joined = member.filter((item): item is string => typeof item === "string").join("\n");
        if (!isBlank(joined)) return joined;
      } else if (isRecord(member)) {
        const text = candidatesText(member);
        if (text !== null) return text;
      }
    }
    return candidatesText(body);
  }
  if (typeof body === "string" && !isBlank(body)) return body;
  return null;
}

/** The model's text in a reply body; fails with the reply-shape error when there is none. */
export function extractReplyText(body: unknown): string {
  const text = findReplyText(body);
  if (text === null) throw replyShapeError();
  return text;
}

export const OUTAGE_SENTENCES = [
  "Sorry, something went wrong. Please try your request again.",
  "I seem to be encountering an error. Can I try something else for you?",
] as const;

/** True when the body's text is one of the service's apologies rather than an answer. */
export function isOutageReply(body: unknown): boolean {
  const text = findReplyText(body)?.trim();
  return text !== undefined && OUTAGE_SENTENCES.some((sentence) => text.startsWith(sentence));
}

// ---------------------------------------------------------------------------
// Failures

// The AI client's messages, titles and hints are references into the text
// table, so the error panel shows them in the interface's language; only a
// reason the service itself wrote stays in the service's words.
const ai = (key: string, params?: TextParams) => textRef(`errors.ai.${key}` as TextKey, params);

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && !isBlank(value) ? value.trim() : undefined;
}

function firstText(body: Record<string, unknown>, names: readonly string[], nested: string): string | undefined {
  for (const name of names) {
    const member = body[name];
    const text = nonBlank(member) ?? (isRecord(member) ? nonBlank(member[nested]) : undefined);
    if (text !== undefined) return text;
  }
  return undefined;
}

function serviceHint(code: string | undefined, status: number): Message {
  if (code === "missing_token") return ai("hints.missingToken");
  if (code === "token_expired" || code === "invalid_token") return ai("hints.tokenExpired");
  if (code === "auth_unavailable") return ai("hints.authUnavailable");
  if (status === 401 || status === 403) return ai("hints.rejectedKey");
  if (status === 400) return ai("hints.malformedRequest");
  if (status === 429) return ai("hints.rateLimited");
  if (status >= 500) return ai("hints.temporarilyUnavailable");
  return ai("hints.checkUrl");
}

/** The failure for a reply whose status is not 2xx. */
export function serviceError(status: number, body: unknown): AppError {
  let detail: string | undefined;
  let code: string | undefined;
  if (typeof body === "string") {
    const trimmed = body.trim();
    // An HTML error page says nothing a user can act on.
    if (trimmed !== "" && !trimmed.startsWith("<")) detail = trimmed.slice(0, 300).trim();
  } else if (isRecord(body)) {
    detail = firstText(body, ["message", "error", "detail", "reason"], "message");
    code = firstText(body, ["code", "error", "errorCode", "type"], "code");
  }
  const message =
    detail === undefined
      ? ai("respondedWith", { status })
      : code === undefined
        ? detail
        : `${detail} (${code})`;
  return new AppError({
    message,
    // A refused key (401, or 403 from a gateway) is the user's to mend, and
    // the error panel offers to add one.
    kind: status === 401 || status === 403 ? "auth" : "api",
    status,
    retryable: status === 429 || status >= 500,
    hint: serviceHint(code, status),
    ...(status === 401 || status === 403 ? { title: ai("titles.keyRejected") } : {}),
  });
}

function cancelledError(): AppError {
  return new AppError({ message: textRef("errors.http.cancelled"), kind: "cancelled" });
}

function outageError(): AppError {
  return new AppError({
    message: ai("outage"),
    kind: "api",
    retryable: true,
  });
}

// ---------------------------------------------------------------------------
// The client

export interface AskAiOptions {
  signal?: AbortSignal;
  /** Overrides the generation time-out of 240,000 ms. */
  timeoutMs?: number;
  /** Overrides the configured AI endpoint. */
  baseUrl?: string;
}

export interface AiReply {
  /** The model's text, untrimmed. */
  rawResponse: string;
  /** The prompt that was sent. */
  prompt: string;
}

export type AskAi = (prompt: string, options?: AskAiOptions) => Promise<AiReply>;

export interface AiClient {
  sendRequest(request: HttpRequest): Promise<HttpReply>;
  askAi: AskAi;
  warmUpAi(): void;
  config(): ServiceConfig;
}

export interface AiClientDeps {
  /**
   * Runs core commands: a command client's `invoke`, which delivers
   * failures as AppErrors. When given, every request goes through the relay
   * with it; when absent, the desktop command client is used inside the
   * desktop application and a direct request outside it.
   */
  invoke?: InvokeCommand;
  /** Forces the plain-browser path (a direct request) even inside the desktop application. */
  browser?: boolean;
  fetch?: typeof fetch;
  /** Uniform numbers in [0, 1) for the back-off jitter. */
  random?: () => number;
  /** Waits the given milliseconds, ending early (without an error) when the signal aborts. */
  wait?: (ms: number, signal?: AbortSignal) => Promise<void>;
  /** Milliseconds on a monotonic-enough clock, for the warm-up interval. */
  now?: () => number;
  env?: BuildEnv;
}

/** A wait that ends when the time has passed or the signal aborts, whichever comes first. */
export function abortableWait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) {
      resolve();
      return;
    }
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener("abort", done);
  });
}

/** The longest a single request waits between its attempts, in all. */
export const MAX_RETRY_WAIT_MS = 30_000;

/**
 * A Retry-After header in milliseconds: delay-seconds, or an HTTP date
 * measured from `nowMs`. Absent or unreadable gives null (the client's own
 * back-off applies); a date in the past gives 0.
 */
export function retryAfterMs(value: string | undefined, nowMs: number): number | null {
  if (value === undefined) return null;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const date = Date.parse(text);
  if (Number.isNaN(date)) return null;
  return Math.max(0, date - nowMs);
}

/** The back-off before attempt `attempt + 1`: 600–1200 ms after attempt 0, 1200–2400 ms after attempt 1. */
export function backoffMs(attempt: number, random: number): number {
  return Math.round(1200 * 2 ** attempt * (0.5 + random * 0.5));
}

export function createAiClient(deps: AiClientDeps = {}): AiClient {
  const random = deps.random ?? Math.random;
  const wait = deps.wait ?? abortableWait;
  const now = deps.now ?? (() => Date.now());
  const config = () => serviceConfig(deps.env);
  // The time the last warm-up started; null until the first one.
  let lastWarmUp: number | null = null;

  function sendRequest(request: HttpRequest): Promise<HttpReply> {
    if (deps.invoke !== undefined && deps.browser !== true) return sendThroughRelay(deps.invoke, request);
    if (deps.browser !== true && desktopClient.available()) return sendThroughRelay(desktopClient.invoke, request);
    const fetchFn = deps.fetch ?? globalThis.fetch.bind(globalThis);
    return sendFromBrowser(fetchFn, request);
  }

  async function askAi(prompt: string, options: AskAiOptions = {}): Promise<AiReply> {
    const url = resolveAiEndpoint(options.baseUrl ?? config().geminiApiUrl);
    if (prompt.length > MAX_PROMPT_CHARS) {
      throw new AppError({
        message: ai("promptTooLarge.message"),
        kind: "validation",
        title: ai("titles.promptTooLarge"),
        hint: ai("promptTooLarge.hint"),
        retryable: false,
      });
    }
    const { signal } = options;
    // A rate limit (429) or a server failure (5xx) is asked again, as a
    // network failure or an outage sentence is: with eight requests in
    // flight during a generation, one busy moment of the service must not
    // end the whole run. The waits of one request add up to at most
    // MAX_RETRY_WAIT_MS, and a Retry-After that asks for more ends it.
    let reply: HttpReply | undefined;
    let waited = 0;
    for (let attempt = 0; reply === undefined; attempt += 1) {
      if (signal?.aborted) throw cancelledError();
      let retryAfter: number | null = null;
      try {
        const answer = await sendRequest({
          url,
          method: "POST",
          body: { prompt },
          timeoutMs: options.timeoutMs ?? REQUEST_TIMEOUTS.generation,
          ...(signal === undefined ? {} : { signal }),
        });
        if (!answer.ok) {
          retryAfter = retryAfterMs(answer.headers?.["retry-after"], Date.now());
          throw serviceError(answer.status, answer.data);
        }
        if (isOutageReply(answer.data)) throw outageError();
        reply = answer;
      } catch (failure) {
        const error = toAppError(failure);
        if (!error.retryable || attempt >= AI_ATTEMPTS - 1) throw error;
        const delay = retryAfter ?? backoffMs(attempt, random());
        if (waited + delay > MAX_RETRY_WAIT_MS) throw error;
        waited += delay;
        await wait(delay, signal);
      }
    }
    const text = extractReplyText(reply.data);
    if (isBlank(text)) {
      throw new AppError({
        message: ai("emptyResponse.message"),
        kind: "parse",
        title: ai("titles.emptyResponse"),
        hint: ai("emptyResponse.hint"),
        retryable: true,
      });
    }
    return { rawResponse: text, prompt };
  }

  function warmUpAi(): void {
    const started = now();
    if (lastWarmUp !== null && started - lastWarmUp < WARM_UP_INTERVAL_MS) return;
    lastWarmUp = started;
    const url = resolveAiEndpoint(config().geminiApiUrl);
    // Fire and forget: the point is to wake the service, not to read it.
    sendRequest({ url, method: "POST", body: { prompt: "ping" }, timeoutMs: 60_000 }).catch(() => undefined);
  }

  return { sendRequest, askAi, warmUpAi, config };
}

// The interface's one client, whose only state is the time of the last warm-up.
const defaultClient = createAiClient();

/** One HTTP exchange through the core's relay (or directly, in a plain browser). */
export const sendRequest = (request: HttpRequest): Promise<HttpReply> => defaultClient.sendRequest(request);
/** Sends one prompt to the AI service and returns the model's text. */
export const askAi: AskAi = (prompt, options) => defaultClient.askAi(prompt, options);
/** Wakes the AI service, at most once every five minutes. Returns at once. */
export const warmUpAi = (): void => defaultClient.warmUpAi();
