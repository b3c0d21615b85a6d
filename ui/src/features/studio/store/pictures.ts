// Importing the user's pictures into a new project for the shop and
// portfolio builders: each picture is checked, sent to the core (as a file
// through the core's binary road when there is one, else as Base64) and
// recorded under the site address the core answers with.

import { AppError } from "../../../core/errors";
import type { InvokeCommand, SendPictureFile } from "../../../core/client";

/** A picture file as the browser's file chooser gives it (a `File` fits). */
export interface PictureFile {
  name: string;
  type?: string;
  size?: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type PictureKind = "logo" | "hero" | "product" | "work";

export interface PictureToImport {
  kind: PictureKind;
  /** 0 for the logo; the gallery position or the product's or work's position, counted from 1. */
  index: number;
  file: PictureFile;
}

export interface ImportedPictures {
  logo?: string;
  /** Gallery URLs in order, without gaps. */
  hero: string[];
  /** By position (index − 1), with gaps where nothing was imported. */
  product: Array<string | undefined>;
  work: Array<string | undefined>;
}

export const MAX_PICTURE_BYTES = 12_582_912;
const EXTENSIONS = new Set(["png", "jpg", "jpeg", "webp", "gif", "avif", "ico", "svg"]);
const TYPES: Readonly<Record<string, string>> = {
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

/** Raised for a picture that cannot be imported. */
export class ImageRejectedError extends AppError {
  override name = "ImageRejectedError";
  constructor(message: string) {
    super({ message, kind: "validation" });
  }
}

/** The extension a picture is imported with: its own, else its type's, else none. */
export function pictureExtension(file: Pick<PictureFile, "name" | "type">): string | null {
  const dot = file.name.lastIndexOf(".");
  const own = dot === -1 ? "" : file.name.slice(dot + 1).toLowerCase();
  if (EXTENSIONS.has(own)) return own;
  return TYPES[(file.type ?? "").toLowerCase()] ?? null;
}

/** Checks a picture's size and format; throws the user's message, or returns its extension. */
export function checkPicture(file: Pick<PictureFile, "name" | "type" | "size">, bytes = file.size ?? 0): string {
  if (bytes === 0) throw new ImageRejectedError(`“${file.name}” is empty.`);
  if (bytes > MAX_PICTURE_BYTES) {
    throw new ImageRejectedError(
      `“${file.name}” is ${Math.round(bytes / 1_048_576)} MB. The limit is 12 MB — resize it, or use a smaller picture.`,
    );
  }
  const ext = pictureExtension(file);
  if (ext === null) {
    throw new ImageRejectedError(`“${file.name}” is not a picture this app can use. Add a PNG, JPEG, WebP, GIF, AVIF or SVG.`);
  }
  return ext;
}

/** Standard Base64 with padding, in pieces so that large pictures do not overflow the argument list. */
export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return btoa(binary);
}

/**
 * A picture as standard Base64, with its length in bytes. In the page a
 * chosen file is encoded by the engine's own data URL writer, which for a
 * photo is many times faster than encoding its bytes in script (see
 * bench/pictures); anything else is read as bytes and encoded here.
 */
async function readBase64(file: PictureFile): Promise<{ base64: string; bytes: number }> {
  if (typeof FileReader !== "undefined" && typeof Blob !== "undefined" && file instanceof Blob) {
    const dataUrl = await new Promise<string>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
      reader.readAsDataURL(file);
    });
    const comma = dataUrl.indexOf(",");
    const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : "";
    const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
    return { base64, bytes: (base64.length / 4) * 3 - padding };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  return { base64: toBase64(bytes), bytes: bytes.length };
}

const pictureName = ({ kind, index }: PictureToImport) => (kind === "logo" ? "logo" : `${kind}-${index}`);

/** One picture imported: where it is in the batch, and its size as chosen and as stored. */
export interface PictureImported {
  file: PictureFile;
  /** Pictures imported so far, this one included, and how many there are. */
  done: number;
  total: number;
  originalBytes: number;
  storedBytes: number;
}

export interface ImportPicturesOptions {
  /** The core's binary road for files; without it every picture goes as Base64. */
  sendFile?: SendPictureFile | null;
  /** Called after each picture, so the screen can show the progress and the sizes. */
  onImported?: (progress: PictureImported) => void;
}

const byteCount = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** Sends one checked picture and answers with the core's result. */
async function sendPicture(invoke: InvokeCommand, sendFile: SendPictureFile | null | undefined, projectId: string, picture: PictureToImport) {
  const file = picture.file;
  if (sendFile && typeof Blob !== "undefined" && file instanceof Blob) {
    const ext = checkPicture(file);
    const path = `public/uploads/${pictureName(picture)}.${ext}`;
    // The bytes go as they are, as a request body: no Base64 text and no
    // JSON on either side.
    return { path, bytes: file.size, result: await sendFile(projectId, path, file) };
  }
  let data: { base64: string; bytes: number };
  try {
    data = await readBase64(file);
  } catch {
    throw new ImageRejectedError("That picture could not be read from disk.");
  }
  const ext = checkPicture(file, data.bytes);
  const path = `public/uploads/${pictureName(picture)}.${ext}`;
  return { path, bytes: data.bytes, result: await invoke("import_project_asset", { projectId, path, dataBase64: data.base64 }) };
}

/**
 * How many pictures travel at once. One picture alternates between the page
 * (reading the file), the crossing to the core and the core's own work
 * (checks, the preparation for the web, the write); with a few in flight
 * each part works while the others do. A handful at most, so that a dozen
 * 12 MB photos are never all in memory together.
 */
export const PICTURES_IN_FLIGHT = 3;

/**
 * Imports the pictures, a few at a time (see PICTURES_IN_FLIGHT). Every
 * picture is checked before the first is sent, so a refused one sends
 * nothing. The first failure ends the import: no picture is started after
 * it, those already on their way are let finish, and the failure of the
 * earliest picture in the list is the one raised. Progress counts the
 * pictures done as they finish; the addresses keep the pictures' order.
 */
export async function importPictures(
  invoke: InvokeCommand,
  projectId: string,
  pictures: readonly PictureToImport[],
  options: ImportPicturesOptions = {},
): Promise<ImportedPictures> {
  for (const picture of pictures) checkPicture(picture.file);
  const urls: Array<string | undefined> = [];
  const failures: Array<{ position: number; error: unknown }> = [];
  let next = 0;
  let done = 0;
  const lane = async () => {
    while (failures.length === 0 && next < pictures.length) {
      const position = next++;
      const picture = pictures[position] as PictureToImport;
      try {
        const { path, bytes, result: answer } = await sendPicture(invoke, options.sendFile, projectId, picture);
        const result = answer as { url?: unknown; originalSize?: unknown; storedSize?: unknown } | null;
        urls[position] = typeof result?.url === "string" ? result.url : path.slice("public".length);
        done += 1;
        options.onImported?.({
          file: picture.file,
          done,
          total: pictures.length,
          originalBytes: byteCount(result?.originalSize, bytes),
          storedBytes: byteCount(result?.storedSize, bytes),
        });
      } catch (error) {
        failures.push({ position, error });
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(PICTURES_IN_FLIGHT, pictures.length) }, lane));
  if (failures.length > 0) throw failures.reduce((a, b) => (b.position < a.position ? b : a)).error;

  const imported: ImportedPictures = { hero: [], product: [], work: [] };
  for (const [position, picture] of pictures.entries()) {
    const url = urls[position] as string;
    if (picture.kind === "logo") imported.logo = url;
    else if (picture.kind === "hero") imported.hero.push(url);
    else imported[picture.kind][picture.index - 1] = url;
  }
  return imported;
}
