// Small statistics helpers shared by the benchmarks.

/**
 * The median of a list of numbers: the middle value, or the mean of the two
 * middle values for an even count; NaN for an empty list.
 */
export function median(values) {
  if (!Array.isArray(values) || values.length === 0) return NaN;
  const sorted = Float64Array.from(values).sort();
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/**
 * The p-th percentile (0..100) by the nearest-rank method: the smallest
 * sample such that at least p% of the samples are at or below it. Nearest
 * rank never invents a value between two samples, which matters when the
 * page clock only ticks in whole milliseconds: a p50 of "0.5 ms" would be a
 * value that was never observed.
 */
export function percentile(values, p) {
  if (!Array.isArray(values) || values.length === 0) return NaN;
  if (!(p >= 0 && p <= 100)) throw new RangeError(`percentile out of range: ${p}`);
  const sorted = Float64Array.from(values).sort();
  const rank = Math.max(1, Math.ceil((p / 100) * sorted.length));
  return sorted[rank - 1];
}

/** The arithmetic mean; NaN for an empty list. */
export function mean(values) {
  if (values.length === 0) return NaN;
  let sum = 0;
  for (const v of values) sum += v;
  return sum / values.length;
}

/**
 * Differences between consecutive timestamps: stamps t0..tN give N call
 * durations. Averages over windows of `width` calls are returned as well,
 * because a page clock with coarse resolution still measures a window of
 * many calls to a useful precision.
 */
export function durationsFromStamps(stamps, width = 1) {
  if (!Number.isInteger(width) || width < 1) throw new RangeError(`window width must be a positive integer: ${width}`);
  const out = [];
  for (let i = 0; i + width < stamps.length; i += width) out.push((stamps[i + width] - stamps[i]) / width);
  return out;
}

/**
 * Whether a duration read from a clock that only moves in steps of `step` is
 * below `limit`: a reading r means the true duration lies between r - step
 * and r + step, so only readings clear of the limit by a full step decide
 * it. Returns true, false, or null when the clock is too coarse to tell.
 */
export function belowWithClockStep(reading, step, limit) {
  if (reading + step <= limit) return true;
  if (reading - step >= limit) return false;
  return null;
}
