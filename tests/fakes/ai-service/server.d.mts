// Types of the stand-in AI service (server.mjs), for the TypeScript tests.

export declare const OUTAGE_SENTENCE: string;
export declare const LOCAL_COMPONENTS: string[];

export type SiteFiles = Record<string, string>;

export interface FakeRequest {
  prompt: string;
  index: number;
  headers: Record<string, string | string[] | undefined>;
  at: number;
}

export interface FakeReply {
  /** The model's text, sent as {"response": text}. */
  text?: string;
  /** A raw body: an object is sent as JSON, a string as it is. */
  body?: unknown;
  status?: number;
  delayMs?: number;
  headers?: Record<string, string>;
}

export type FakeScript = (request: FakeRequest) => FakeReply | undefined | Promise<FakeReply | undefined>;
export type ReplyShape = (files: SiteFiles) => string;

export declare function filesAskedFor(prompt: string): string[];
export declare function isFullPrompt(prompt: string): boolean;
export declare function makeSite(options?: {
  typescript?: boolean;
  components?: string[];
  extraImports?: string[];
}): SiteFiles;

export declare function jsonReply(files: SiteFiles, extra?: Record<string, unknown>): string;
export declare function proseAroundFenced(files: SiteFiles): string;
export declare function relaxedReply(files: SiteFiles): string;
export declare function markdownReply(files: SiteFiles): string;
export declare function cutOffReply(files: SiteFiles): string;

export declare function siteScript(
  site: SiteFiles,
  options?: {
    shape?: ReplyShape;
    wholeSiteOnFirst?: boolean;
    override?: (request: FakeRequest) => FakeReply | undefined | Promise<FakeReply | undefined>;
  },
): FakeScript;

export interface FakeAiService {
  origin: string;
  /** The endpoint, ending in /api/ask. */
  url: string;
  prompts: string[];
  requests: FakeRequest[];
  readonly maxInFlight: number;
  setScript(script: FakeScript): void;
  close(): Promise<void>;
}

export declare function startFakeAiService(script?: FakeScript, options?: { port?: number }): Promise<FakeAiService>;
