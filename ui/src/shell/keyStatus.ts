import type { TextKey } from "../i18n/text";

const DAY_MS = 24 * 60 * 60 * 1000;

export type ExpiryTone = "expired" | "soon" | "ok";

export interface KeyExpiry {
  /** Whole days left, rounded up; 0 or less once expired. */
  days: number;
  tone: ExpiryTone;
  text: TextKey;
}

/**
 * The days-left badge of a key that expires at `expiresAt` (seconds since
 * 1970): the time left rounded up to whole days, so a key with 36 hours left
 * shows 2 days and one that expired an hour ago shows "Expired".
 */
export function keyExpiry(expiresAt: number, nowMs: number): KeyExpiry {
  const days = Math.ceil((expiresAt * 1000 - nowMs) / DAY_MS);
  if (days <= 0) return { days, tone: "expired", text: "nav.footer.keyExpired" };
  const tone: ExpiryTone = days <= 3 ? "soon" : "ok";
  if (days === 1) return { days, tone, text: "nav.footer.keyDaysOne" };
  if (days === 2) return { days, tone, text: "nav.footer.keyDaysTwo" };
  if (days <= 10) return { days, tone, text: "nav.footer.keyDaysFew" };
  return { days, tone, text: "nav.footer.keyDaysMany" };
}

/**
 * True once a key that expires at `expiresAt` (seconds since 1970) has
 * expired at `nowMs`: from then on its badge says "Expired" for good, so
 * nothing needs to watch the clock for it.
 */
export function keyExpiredAt(expiresAt: number, nowMs: number): boolean {
  return expiresAt * 1000 <= nowMs;
}
