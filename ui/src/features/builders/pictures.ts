// The user's own pictures in the builders' forms: which files a slot
// accepts and how it fills up. The checks are the import's own (the studio
// store checks again when it imports), but return text keys with their
// parameters, so the slots word them in the current language.

import type { TextKey, TextParams } from "../../i18n/text";
import { MAX_PICTURE_BYTES, pictureExtension } from "../studio/store/pictures";

/** What the file chooser offers: the extensions the core accepts. */
export const PICTURE_ACCEPT = [".png", ".jpg", ".jpeg", ".webp", ".gif", ".avif", ".ico", ".svg"].join(",");

/** The gallery's places; the logo and each product or work hold one. */
export const GALLERY_LIMIT = 12;

/** The parts of a File that the checks read; tests pass plain objects. */
export interface PictureFile {
  readonly name: string;
  readonly size: number;
  readonly type: string;
}

/** A message about one picture, in text-key form. */
export interface PictureMessage {
  key: TextKey;
  params: TextParams;
}

/** Why a picture cannot be used, or undefined when it can. */
export function checkPicture(file: PictureFile): PictureMessage | undefined {
  const name = file.name;
  if (file.size <= 0) return { key: "search.pictures.rejectedEmpty", params: { name } };
  if (file.size > MAX_PICTURE_BYTES) {
    return { key: "search.pictures.rejectedTooLarge", params: { name, size: Math.round(file.size / (1024 * 1024)) } };
  }
  if (pictureExtension(file) === null) return { key: "search.pictures.rejectedFormat", params: { name } };
  return undefined;
}

export interface SlotAddition<F> {
  /** The slot's pictures after the addition. */
  pictures: F[];
  /** The problems of this addition; they replace those of the one before. */
  messages: PictureMessage[];
}

/**
 * Adds chosen files to a slot that holds at most `limit` pictures. Each file
 * is checked; accepted files beyond the free places are refused with the
 * slot message. A one-picture slot (the logo, a product's or a work's
 * picture) is replaced by a new choice instead: its button reads "Choose
 * another" or "Change logo", so the user expects the old one to go.
 */
export function addToSlot<F extends PictureFile>(current: readonly F[], chosen: readonly F[], limit: number): SlotAddition<F> {
  const messages: PictureMessage[] = [];
  const accepted: F[] = [];
  for (const file of chosen) {
    const problem = checkPicture(file);
    if (problem === undefined) accepted.push(file);
    else messages.push(problem);
  }
  if (limit === 1 && accepted.length > 0) {
    const [first, ...rest] = accepted as [F, ...F[]];
    for (const file of rest) messages.push(overLimit(file, limit));
    return { pictures: [first], messages };
  }
  const free = Math.max(0, limit - current.length);
  for (const file of accepted.slice(free)) messages.push(overLimit(file, limit));
  return { pictures: [...current, ...accepted.slice(0, free)], messages };
}

function overLimit(file: PictureFile, limit: number): PictureMessage {
  return { key: "search.pictures.rejectedOverLimit", params: { name: file.name, limit } };
}

/** A picture's size as shown under its preview: bytes, whole kilobytes or megabytes with one decimal. */
export function formatPictureSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

