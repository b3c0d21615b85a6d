// The addresses of the internet services the interface talks to: the AI
// service and the business search. Kept apart from the AI client so that the
// search screen, which the interface shows at start-up, can read them
// without loading the generation code.

import { coreServiceAddresses } from "./client";

/** The AI endpoint used when the interface was built without one. */
export const DEFAULT_AI_URL = "https://ai.corvane.app/api/ask";
/** The business-search endpoint used when the interface was built without one. */
export const DEFAULT_SEARCH_URL = "https://maps.corvane.app";

/** Build-time values, by name. */
export type BuildEnv = Readonly<Record<string, unknown>>;

export interface ServiceConfig {
  geminiApiUrl: string;
  googleMapsScraperUrl: string;
  /** Where a user gets a subscription key; empty when none is configured. */
  keyUrl: string;
}

function buildTimeEnv(): BuildEnv {
  // Vite replaces `import.meta.env` at build time; other bundlers (the
  // benchmark's) may leave it undefined.
  return (import.meta as { env?: BuildEnv }).env ?? {};
}

/** The first value of `names` that is an http or https URL, without trailing slashes. */
function serviceUrl(env: BuildEnv, names: readonly string[], fallback: string): string {
  for (const name of names) {
    const value = env[name];
    if (typeof value !== "string") continue;
    const trimmed = value.trim();
    if (trimmed === "") continue;
    let parsed: URL;
    try {
      parsed = new URL(trimmed);
    } catch {
      continue;
    }
    if (parsed.protocol !== "http:" && parsed.protocol !== "https:") continue;
    return trimmed.replace(/\/+$/, "");
  }
  return fallback;
}

/** The addresses the core resolved, under names of their own, or nothing in a plain browser. */
function coreEnv(): BuildEnv {
  const services = coreServiceAddresses();
  return {
    CORE_GEMINI_API_URL: services?.geminiApiUrl,
    CORE_GOOGLE_MAPS_SCRAPER_URL: services?.googleMapsScraperUrl,
    CORE_KEY_URL: services?.keyUrl,
  };
}

/**
 * The service configuration, read afresh on every call so that nothing
 * caches a value across requests. Inside the application the core's
 * resolved addresses come first: an address set in the environment when the
 * application starts is the one the relay attaches the service key to, so
 * the interface must use it too. The build-time values and the defaults
 * serve a plain browser.
 */
export function serviceConfig(env: BuildEnv = buildTimeEnv(), core: BuildEnv = coreEnv()): ServiceConfig {
  const all = { ...env, ...core };
  return {
    geminiApiUrl: serviceUrl(all, ["CORE_GEMINI_API_URL", "VITE_GEMINI_API_URL", "GEMINI_API_URL"], DEFAULT_AI_URL),
    googleMapsScraperUrl: serviceUrl(
      all,
      ["CORE_GOOGLE_MAPS_SCRAPER_URL", "VITE_GOOGLE_MAPS_SCRAPER_URL", "GOOGLE_MAPS_SCRAPER_URL"],
      DEFAULT_SEARCH_URL,
    ),
    // No built-in page: a distributor names one, or the dialog shows no link.
    keyUrl: serviceUrl(all, ["CORE_KEY_URL", "VITE_CORVANE_KEY_URL"], ""),
  };
}

