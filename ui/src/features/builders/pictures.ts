// The user's own pictures: which files are accepted, how a slot fills up,
// where each picture lands in the project, and the import itself. Checks
// return text keys with their parameters, so the screens word them in the
// current language; the import raises an ImageRejectedError built from the
// same keys.

import type { TextKey, TextParams } from "../../i18n/text";
import { AppError } from "../../core/errors";
import { lookupText } from "../../i18n/lookup";

/** The extensions a picture may have, as the core accepts them. */
export const PICTURE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "avif", "ico", "svg"] as const;
export type PictureExtension = (typeof PICTURE_EXTENSIONS)[number];

/** What the file chooser offers. */
export const PICTURE_ACCEPT = PICTURE_EXTENSIONS.map((extension) => `.${extension}`).join(",");

const TYPE_EXTENSIONS: Readonly<Record<string, PictureExtension>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/jpg": "jpg",
  "image/webp": "webp",
  "image/gif": "gif",
  "image/avif": "avif",
  "image/svg+xml": "svg",
  "image/x-icon": "ico",
  "image/vnd.microsoft.icon": "ico",
};

/** 12 MiB, the core's own limit for one picture. */
export const PICTURE_LIMIT_BYTES = 12 * 1024 * 1024;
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

/** The picture's extension, from its name first and its type second. */
export function pictureExtension(file: Pick<PictureFile, "name" | "type">): PictureExtension | undefined {
  const dot = file.name.lastIndexOf(".");
  const fromName = dot >= 0 ? file.name.slice(dot + 1).toLowerCase() : "";
  if ((PICTURE_EXTENSIONS as readonly string[]).includes(fromName)) return fromName as PictureExtension;
  return TYPE_EXTENSIONS[file.type.toLowerCase()];
}

/** Why a picture cannot be used, or undefined when it can. */
export function checkPicture(file: PictureFile): PictureMessage | undefined {
  const name = file.name;
  if (file.size <= 0) return { key: "search.pictures.rejectedEmpty", params: { name } };
  if (file.size > PICTURE_LIMIT_BYTES) {
    return { key: "search.pictures.rejectedTooLarge", params: { name, size: Math.round(file.size / (1024 * 1024)) } };
  }
  if (pictureExtension(file) === undefined) return { key: "search.pictures.rejectedFormat", params: { name } };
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

export type PictureKind = "logo" | "hero" | "product" | "work";

/** Where an imported picture lives in the project: "public/uploads/{name}.{ext}". */
export function picturePath(kind: PictureKind, index: number, extension: PictureExtension): string {
  const name = kind === "logo" ? "logo" : `${kind}-${index}`;
  return `public/uploads/${name}.${extension}`;
}

/** The address at which the built site serves a file under public/. */
export function siteUrl(path: string): string {
  return `/${path.replace(/^public\//u, "")}`;
}

/** Raised when a picture is refused at import; the generation ends with it. */
export class ImageRejectedError extends AppError {
  override name = "ImageRejectedError";
  readonly textKey: TextKey;
  readonly params: TextParams;

  constructor(message: PictureMessage) {
    super({ kind: "validation", message: lookupText(message.key, message.params), retryable: false });
    this.textKey = message.key;
    this.params = message.params;
  }
}

/** One picture to import: the logo (index 0), a hero picture (1, 2, …) or a product's or work's (its position from 1). */
export interface PictureToImport {
  kind: PictureKind;
  index: number;
  file: Blob & PictureFile;
}

/** The site URLs of the imported pictures, by kind. */
export interface ImportedPictures {
  logo?: string;
  /** In order, without gaps. */
  hero: string[];
  /** By position (index − 1), with gaps where nothing was imported. */
  product: (string | undefined)[];
  work: (string | undefined)[];
}

/** Lists the pictures of a form in the order they are imported. */
export function listPictures(
  logo: (Blob & PictureFile) | undefined,
  hero: readonly (Blob & PictureFile)[],
  rows: { kind: "product" | "work"; pictures: readonly ((Blob & PictureFile) | undefined)[] },
): PictureToImport[] {
  const list: PictureToImport[] = [];
  if (logo !== undefined) list.push({ kind: "logo", index: 0, file: logo });
  hero.forEach((file, position) => list.push({ kind: "hero", index: position + 1, file }));
  rows.pictures.forEach((file, position) => {
    if (file !== undefined) list.push({ kind: rows.kind, index: position + 1, file });
  });
  return list;
}

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * Encodes bytes as standard Base64 with padding. The platform's own encoder
 * is used where the engine has one; otherwise the bytes go through btoa in
 * slices small enough for String.fromCharCode's argument list.
 */
export function encodeBase64(bytes: Uint8Array): string {
  const native = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof native === "function") return native.call(bytes);
  const SLICE = 0x8000;
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + SLICE) as unknown as number[]));
  }
  return btoa(parts.join(""));
}

/**
 * Reads a picture as Base64. In the page, FileReader's data URL is encoded
 * by the engine in native code, which is several times faster for a large
 * photo than encoding in script.
 */
export async function readPictureBase64(file: Blob): Promise<string> {
  if (typeof FileReader !== "undefined") {
    const dataUrl = await new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error("read failed"));
      reader.readAsDataURL(file);
    });
    const comma = dataUrl.indexOf(",");
    // An empty file reads as "data:" with no Base64 part at all.
    return comma >= 0 ? dataUrl.slice(comma + 1) : "";
  }
  return encodeBase64(new Uint8Array(await file.arrayBuffer()));
}

/**
 * Imports the pictures one after another, in the given order, into the
 * project's public/uploads/ folder and returns their site URLs. A picture
 * that fails its check or cannot be read raises an ImageRejectedError; a
 * refusal by the core raises the core's own failure. Either ends the
 * generation.
 */
export async function importPictures(
  invoke: Invoke,
  projectId: string,
  pictures: readonly PictureToImport[],
  read: (file: Blob) => Promise<string> = readPictureBase64,
): Promise<ImportedPictures> {
  const imported: ImportedPictures = { hero: [], product: [], work: [] };
  for (const picture of pictures) {
    const problem = checkPicture(picture.file);
    if (problem !== undefined) throw new ImageRejectedError(problem);
    const extension = pictureExtension(picture.file) as PictureExtension;
    let dataBase64: string;
    try {
      dataBase64 = await read(picture.file);
    } catch {
      throw new ImageRejectedError({ key: "search.pictures.unreadable", params: {} });
    }
    const result = (await invoke("import_project_asset", {
      projectId,
      path: picturePath(picture.kind, picture.index, extension),
      dataBase64,
    })) as { path?: unknown; url?: unknown } | null;
    const url = typeof result?.url === "string" ? result.url : siteUrl(picturePath(picture.kind, picture.index, extension));
    if (picture.kind === "logo") imported.logo = url;
    else if (picture.kind === "hero") imported.hero.push(url);
    else imported[picture.kind][picture.index - 1] = url;
  }
  return imported;
}
