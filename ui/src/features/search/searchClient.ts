// The business-search client: asks the listing service for the businesses of
// one type in one country and normalises the answer. It never talks to the
// network itself: every request goes through the core's HTTP relay, given to
// it as `relay`, which also attaches the service key. The client sends no
// header and no credential of its own.
//
// Its messages are fixed English texts in every interface language (the text
// table holds the same wording under errors.maps.*, but it is not looked up
// here). Only titles the client does not set, such as those of relay
// failures, come from the localised title table.

import { AppError, fromCoreError, toAppError } from "../../core/errors";
import { textRef, type Message } from "../../i18n/text";
import { findTotal, normaliseListings, type BusinessListing } from "./listing";

/** The arguments of the core's `http_request` command. */
export interface RelayRequest {
  url: string;
  method: string;
  headers: Record<string, string> | null;
  body: string | null;
  timeoutMs: number;
}

/** The result of `http_request`: any status is a result, only a failure to get one is an error. */
export interface RelayResponse {
  status: number;
  ok: boolean;
  body: string;
  headers: Record<string, string>;
}

/** Runs `http_request` in the core. */
export type HttpRelay = (request: RelayRequest) => Promise<RelayResponse>;

export const SEARCH_TIMEOUT_MS = 45_000;

export interface SearchOptions {
  /** Replaces the configured base URL. */
  baseUrl?: string;
  /** Replaces the 45-second time-out. */
  timeoutMs?: number;
  signal?: AbortSignal;
}

export interface SearchOutcome {
  businesses: BusinessListing[];
  meta: { total?: number; endpoint: string };
  endpoint: string;
  /** The service's own description of the query, when it sent one. */
  query?: string;
}

export interface SearchClientDeps {
  relay: HttpRelay;
  /** The configured base URL of the business-search service. */
  baseUrl: () => string;
}

export type SearchBusinesses = (type: string, country: string, options?: SearchOptions) => Promise<SearchOutcome>;

// The search's failures are shown to the user, so they are references into
// the text table and read in the interface's language; only the service's
// own words (a message in its error body) stay as the service wrote them.

export function emptyTypeError(): AppError {
  return new AppError({ kind: "validation", title: textRef("errors.maps.enterType.title"), message: textRef("errors.maps.enterType.message") });
}

function cancelledError(): AppError {
  return new AppError({ kind: "cancelled", message: textRef("errors.maps.searchCancelled") });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseBody(text: string): unknown {
  if (text.trim() === "") return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

/** The service's own message in an error body, if it gave one a user can read. */
function serviceMessage(body: unknown): string | undefined {
  if (typeof body === "string") {
    const trimmed = body.trim();
    // An HTML error page (a proxy's 404, say) says nothing a user can act on.
    if (trimmed === "" || trimmed.startsWith("<") || /text\/html/i.test(trimmed)) return undefined;
    return trimmed.slice(0, 300);
  }
  if (!isObject(body)) return undefined;
  for (const name of ["error", "message", "detail", "errorMessage", "reason"]) {
    const member = body[name];
    const text = nonBlank(member);
    if (text !== undefined) return text;
    if (isObject(member)) {
      for (const inner of ["message", "detail", "reason", "error"]) {
        const innerText = nonBlank(member[inner]);
        if (innerText !== undefined) return innerText;
      }
    }
  }
  return undefined;
}

function statusHint(status: number): Message {
  if (status === 400) return textRef("errors.maps.hints.rejected");
  if (status === 429) return textRef("errors.maps.hints.rateLimited");
  if (status >= 500) return textRef("errors.maps.hints.serviceTrouble");
  return textRef("errors.maps.hints.endpointUnavailable");
}

/**
 * The failure for an answer whose status is not 2xx. A refused key (401 or
 * 403) is the user's to mend, not the address's: it says so, and the error
 * panel offers to add the key.
 */
export function searchServiceError(status: number, bodyText: string, endpoint?: string): AppError {
  if (status === 401 || status === 403) {
    return new AppError({
      kind: "auth",
      status,
      title: textRef("errors.maps.titles.keyRefused"),
      message: textRef("errors.maps.keyRefused"),
      hint: textRef("errors.maps.hints.keyRefused"),
      retryable: false,
      details: [serviceMessage(parseBody(bodyText)), endpoint].filter((line) => line !== undefined).join("\n"),
    });
  }
  return new AppError({
    kind: "api",
    status,
    message: serviceMessage(parseBody(bodyText)) ?? textRef("errors.maps.respondedWith", { status }),
    title: textRef(status === 400 ? "errors.maps.titles.rejected" : "errors.maps.titles.serviceError"),
    hint: statusHint(status),
    retryable: status === 429 || status >= 500,
    ...(endpoint === undefined ? {} : { details: endpoint }),
  });
}

function noResultsError(type: string, country: string, endpoint: string): AppError {
  return new AppError({
    kind: "validation",
    title: textRef("errors.maps.titles.noResults"),
    message: country === "" ? textRef("errors.maps.noResults", { type }) : textRef("errors.maps.noResultsIn", { type, country }),
    hint: textRef("errors.maps.hints.noResults"),
    details: endpoint,
  });
}

/** The request URL of a search: `type` and, when given, `country`, form-encoded (a space is "+"). */
export function searchUrl(baseUrl: string, type: string, country: string): string {
  const query = new URLSearchParams({ type });
  if (country !== "") query.set("country", country);
  return `${baseUrl.replace(/\/+$/, "")}/api/search?${query.toString()}`;
}

/** Resolves with the relay's answer, or rejects with the cancelled error as soon as the signal fires. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (signal === undefined) return work;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(cancelledError());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (failure: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(failure);
      },
    );
  });
}

/** The name of the performance mark set when a search answer arrives. */
export const SEARCH_ANSWER_MARK = "corvane:search-answer";

/** The search client over a relay. */
export function createSearchClient(deps: SearchClientDeps): SearchBusinesses {
  return async (rawType, rawCountry, options = {}) => {
    const type = rawType.trim();
    const country = rawCountry.trim();
    if (type === "") throw emptyTypeError();
    if (options.signal?.aborted) throw cancelledError();
    const baseUrl = (options.baseUrl ?? deps.baseUrl()).replace(/\/+$/, "");
    const endpoint = searchUrl(baseUrl, type, country);

    let response: RelayResponse;
    try {
      response = await untilAborted(
        deps.relay({ url: endpoint, method: "GET", headers: null, body: null, timeoutMs: options.timeoutMs ?? SEARCH_TIMEOUT_MS }),
        options.signal,
      );
    } catch (failure) {
      // The relay's own failures (no connection, time-out, a refused URL)
      // are passed on as the command client made them.
      throw toAppError(fromCoreError(failure));
    }
    // The moment the service's answer reached the page, for the benchmark
    // that times what the interface does with it until the cards are painted.
    globalThis.performance?.mark?.(SEARCH_ANSWER_MARK);
    if (!isObject(response) || typeof response.status !== "number") {
      throw new AppError({ kind: "parse", message: textRef("errors.maps.notAResponse"), details: endpoint });
    }
    const bodyText = typeof response.body === "string" ? response.body : "";
    if (response.status < 200 || response.status > 299) throw searchServiceError(response.status, bodyText, endpoint);

    const body = parseBody(bodyText);
    const businesses = normaliseListings(body, baseUrl);
    if (businesses.length === 0) throw noResultsError(type, country, endpoint);
    const total = findTotal(body);
    const outcome: SearchOutcome = {
      businesses,
      meta: total === undefined ? { endpoint } : { total, endpoint },
      endpoint,
    };
    if (isObject(body) && typeof body.query === "string") outcome.query = body.query;
    return outcome;
  };
}
