// Types of the stand-in business-search service (server.mjs), for the TypeScript tests.

export interface FakeSearchRequest {
  method: string | undefined;
  path: string;
  /** The raw query string, with its "?" (for checking the encoding). */
  search: string;
  query: Record<string, string>;
  /** An Authorization header came with the request. */
  authorization: boolean;
  headers: Record<string, string | string[] | undefined>;
  index: number;
  at: number;
}

export interface FakeSearchReply {
  /** An object is sent as JSON; a string as text, or as HTML when it starts with "<". */
  body?: unknown;
  status?: number;
  delayMs?: number;
  headers?: Record<string, string>;
}

export type FakeSearchScript = (request: FakeSearchRequest) => FakeSearchReply | undefined | Promise<FakeSearchReply | undefined>;

export type Item = Record<string, unknown>;

export declare function makePng(width?: number, height?: number, seed?: string): Uint8Array;
export declare function sampleListings(origin: string, options?: { type?: string; country?: string; count?: number }): Item[];
export declare const shapes: {
  array(items: Item[]): unknown;
  businesses(items: Item[], total?: number): unknown;
  dataItems(items: Item[], total?: number): unknown;
  resultsVsPlaces(items: Item[]): unknown;
  nestedPlaces(items: Item[]): unknown;
};
export declare function answerWith(body: unknown | ((request: FakeSearchRequest) => unknown), extra?: Omit<FakeSearchReply, "body">): FakeSearchScript;
export declare const NOT_FOUND_HTML: string;
export declare function defaultScript(origin: string): FakeSearchScript;

export interface FakeSearchService {
  origin: string;
  /** The base URL to configure (GOOGLE_MAPS_SCRAPER_URL). */
  url: string;
  requests: FakeSearchRequest[];
  readonly searches: FakeSearchRequest[];
  setScript(script: FakeSearchScript): void;
  close(): Promise<void>;
}

export declare function startFakeSearchService(script?: FakeSearchScript, options?: { port?: number }): Promise<FakeSearchService>;
