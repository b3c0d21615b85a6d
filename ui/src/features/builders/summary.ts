import type { TextKey } from "../../i18n/text";

/** One row of a builder's sidebar summary: a label and either a text as typed or a count, or a text key. */
export interface SummaryRow {
  label: TextKey;
  value: { text: string } | { count: number } | { key: TextKey };
}

/** Leaves out the members whose value is undefined, so a record never holds an empty member. */
export function compact<T extends object>(record: { [K in keyof T]?: T[K] | undefined }): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

/** The row ids grow from 1 for as long as the interface is loaded, so a removed row's id is never reused. */
let rowCounter = 0;
export function nextRowNumber(): number {
  rowCounter += 1;
  return rowCounter;
}
