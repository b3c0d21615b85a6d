// The studio's history in plain TypeScript: which versions the Undo button
// takes back, the messages versions are recorded with, and how the panel
// words a version's time. No React and no bridge here.

import type { VersionSummary } from "../../core/types";

/** How many changes Undo can take back, one after the other. */
export const MAX_UNDO_LEVELS = 10;

/** The label Undo names a rebuild by. */
export const REBUILD_LABEL = "rebuild the page from scratch";

/** Versions whose change Undo takes back; the others (saves, repairs, imports) are passed over. */
const UNDOABLE = new Set(["chat", "rebuild", "restore"]);
/** Versions before which Undo does not reach: there is no page before them to go back to. */
const FLOOR = new Set(["generation", "first"]);

/** One change Undo can take back: the version it made, the version before it, and how Undo names it. */
export interface UndoLevel {
  versionId: string;
  beforeId: string;
  label: string;
}

/**
 * The changes Undo takes back, latest first, read from the history (newest
 * first). The history since the generation is replayed as the undo stack
 * used to be kept in memory: each chat change, rebuild or restore pushes a
 * level, the oldest falls off past `max`, and each undo version takes off
 * the level it names. So pressing Undo twice takes back two changes, and
 * eleven changes leave ten levels, whether or not the window was closed in
 * between. Saves and repairs are not levels of their own: undoing a change
 * puts back the version before it, and with it what came after (those
 * versions stay in the history).
 */
export function undoLevels(versions: readonly VersionSummary[], max: number = MAX_UNDO_LEVELS): UndoLevel[] {
  const since: VersionSummary[] = [];
  for (const version of versions) {
    if (FLOOR.has(version.kind)) break;
    since.push(version);
  }
  const stack: UndoLevel[] = [];
  for (const version of since.reverse()) {
    if (version.kind === "undo") {
      // An undo restores the version before the change it names, so that
      // change and any level above it are gone.
      const at = stack.findIndex((level) => level.versionId === version.undoes);
      if (at !== -1) stack.splice(at);
      continue;
    }
    if (!UNDOABLE.has(version.kind) || version.parent === undefined) continue;
    stack.push({ versionId: version.id, beforeId: version.parent, label: version.kind === "rebuild" ? REBUILD_LABEL : version.message });
    if (stack.length > max) stack.shift();
  }
  return stack.reverse();
}

/** "Modern" for "modern": the style as the generate screen names it. */
function styleName(style: string): string {
  return style === "" ? style : style[0]!.toUpperCase() + style.slice(1);
}

/** The message of a generation's version: "Generated for Boulangerie Zitouna — Modern". */
export function generationMessage(businessName: string, style: string | null | undefined): string {
  const name = businessName.trim() === "" ? "this project" : businessName.trim();
  return style ? `Generated for ${name} — ${styleName(style)}` : `Generated for ${name}`;
}

/** "14 Dec 10:42" in the local time zone, the form restore messages name a version by. */
export function versionStamp(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getDate()} ${months[date.getMonth()]} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** The message of a restore's version. */
export function restoreMessage(version: Pick<VersionSummary, "time">): string {
  return `Restored the version of ${versionStamp(version.time)}`;
}

export type RelativeTime = { key: "justNow" } | { key: "minutes" | "hours" | "days"; count: number } | { key: "date"; date: Date };

/** How long ago `iso` was, in the largest unit that fits; a week or more shows the date. */
export function relativeTime(iso: string, now: number): RelativeTime {
  const then = new Date(iso).getTime();
  if (Number.isNaN(then)) return { key: "justNow" };
  const seconds = Math.max(0, Math.round((now - then) / 1000));
  if (seconds < 60) return { key: "justNow" };
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return { key: "minutes", count: minutes };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { key: "hours", count: hours };
  const days = Math.floor(hours / 24);
  if (days < 7) return { key: "days", count: days };
  return { key: "date", date: new Date(then) };
}

/** The part of the core's history failure after its sentence, so the interface can say it in its own words. */
export function historyCause(message: string): string {
  const prefix = "The history of this project could not be read: ";
  return message.startsWith(prefix) ? message.slice(prefix.length) : message;
}
