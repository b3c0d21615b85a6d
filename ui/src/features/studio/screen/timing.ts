// How long an answer took, as the chat shows it.

import { formatNumber, type Locale } from "../../../i18n/text";

/** A reply that took less than this shows no time: it would only be noise. */
export const REPLY_TIME_THRESHOLD_MS = 1000;

function unit(locale: Locale, value: number, name: "second" | "minute", digits = 0): string {
  return formatNumber(locale, value, {
    style: "unit",
    unit: name,
    unitDisplay: "narrow",
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  });
}

function minutesAndSeconds(locale: Locale, totalSeconds: number): string {
  const minutes = Math.floor(totalSeconds / 60);
  const seconds = totalSeconds % 60;
  return seconds === 0 ? unit(locale, minutes, "minute") : `${unit(locale, minutes, "minute")} ${unit(locale, seconds, "second")}`;
}

/**
 * A running timer: seconds with one decimal below 10 seconds, whole seconds
 * below a minute, else minutes and seconds, in the language's narrow units.
 */
export function formatRunningTime(locale: Locale, elapsedMs: number): string {
  const ms = Math.max(0, elapsedMs);
  if (ms < 10_000) return unit(locale, Math.floor(ms / 100) / 10, "second", 1);
  if (ms < 60_000) return unit(locale, Math.floor(ms / 1000), "second");
  return minutesAndSeconds(locale, Math.floor(ms / 1000));
}

/**
 * The time shown under a finished answer, or null when none is shown: none
 * below one second (or without a time), whole seconds below a minute, else
 * minutes and seconds.
 */
export function formatReplyTime(locale: Locale, elapsedMs: number | undefined): string | null {
  if (elapsedMs === undefined || !Number.isFinite(elapsedMs) || elapsedMs < REPLY_TIME_THRESHOLD_MS) return null;
  const seconds = Math.round(elapsedMs / 1000);
  return seconds < 60 ? unit(locale, seconds, "second") : minutesAndSeconds(locale, seconds);
}

/** The seconds with one decimal for the reply time's tooltip. */
export function replySecondsPrecise(locale: Locale, elapsedMs: number): string {
  return formatNumber(locale, Math.round(elapsedMs / 100) / 10, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}
