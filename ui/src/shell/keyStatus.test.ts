import { describe, expect, it } from "vitest";
import { keyExpiredAt, keyExpiry } from "./keyStatus";

const NOW = Date.UTC(2026, 0, 10, 12);
const HOUR = 3600;
const inHours = (hours: number) => NOW / 1000 + hours * HOUR;

describe("the key's days-left badge", () => {
  it.each([
    { name: "expired an hour ago", expiresAt: inHours(-1), days: -0, tone: "expired", text: "nav.footer.keyExpired" },
    { name: "expires this very second", expiresAt: inHours(0), days: 0, tone: "expired", text: "nav.footer.keyExpired" },
    { name: "one minute left", expiresAt: NOW / 1000 + 60, days: 1, tone: "soon", text: "nav.footer.keyDaysOne" },
    { name: "36 hours left", expiresAt: inHours(36), days: 2, tone: "soon", text: "nav.footer.keyDaysTwo" },
    { name: "exactly 3 days left", expiresAt: inHours(72), days: 3, tone: "soon", text: "nav.footer.keyDaysFew" },
    { name: "just over 3 days left", expiresAt: inHours(73), days: 4, tone: "ok", text: "nav.footer.keyDaysFew" },
    { name: "10 days left", expiresAt: inHours(240), days: 10, tone: "ok", text: "nav.footer.keyDaysFew" },
    { name: "11 days left", expiresAt: inHours(250), days: 11, tone: "ok", text: "nav.footer.keyDaysMany" },
  ])("$name: $days, $tone", ({ expiresAt, days, tone, text }) => {
    expect(keyExpiry(expiresAt, NOW)).toEqual({ days, tone, text });
    // The clock stops being watched exactly when the badge says "Expired".
    expect(keyExpiredAt(expiresAt, NOW)).toBe(tone === "expired");
  });
});
