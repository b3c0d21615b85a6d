// Pictures dropped onto a picture slot. WebKit gives the page the dropped
// Files where it can; on the desktop's drops in WebKitGTK it gives none,
// and even the text/uri-list it announces reads empty. The shell sees the
// drop's files itself, so the page asks the core for the latest drop's
// addresses and then for each file: the core hands over only a file the
// shell saw dropped onto the window in this launch, unchanged since, and
// the File made from its answer is later imported straight from disk like
// a chosen one.

import { useState, type DragEvent } from "react";
import { droppedFileReader, type DroppedFileReader } from "../../core/client";
import type { PictureMessage } from "./pictures";

/** What a drop carried, read while its event lasts (the data is gone after it). */
export interface DropContents {
  files: File[];
  /** The addresses of a drop that carried no File, comments left out. */
  uris: string[];
  /** Whether the drop announced addresses it did not let the page read, which the core then gives. */
  askCore?: boolean;
}

export function dropContents(data: DataTransfer | null): DropContents {
  if (data === null) return { files: [], uris: [] };
  const files = [...(data.files ?? [])];
  if (files.length > 0) return { files, uris: [] };
  const list = data.types.includes("text/uri-list") ? data.getData("text/uri-list") : "";
  const uris = list
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"));
  if (uris.length === 0 && data.types.includes("text/uri-list")) return { files: [], uris, askCore: true };
  return { files: [], uris };
}

/** Whether a drag may carry pictures, as far as its types tell before the drop. */
export function mayCarryPictures(data: DataTransfer | null): boolean {
  return data !== null && (data.types.includes("Files") || data.types.includes("text/uri-list"));
}

const TYPES: Readonly<Record<string, string>> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  webp: "image/webp",
  gif: "image/gif",
  avif: "image/avif",
  svg: "image/svg+xml",
  ico: "image/x-icon",
};

function bytesOf(base64: string): Uint8Array<ArrayBuffer> {
  // The engine's own decoder where it has one; a photo is megabytes.
  const fromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> }).fromBase64;
  if (typeof fromBase64 === "function") return fromBase64(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The last part of an address's path, decoded, for a message about it. */
function nameOf(uri: string): string {
  const last = uri.split(/[?#]/)[0]?.split("/").filter(Boolean).pop() ?? uri;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

interface DroppedAnswer {
  refused?: "notFile" | "notDropped" | "changed" | "tooLarge";
  name?: string;
  size?: number;
  lastModified?: number;
  base64?: string;
}

/**
 * The Files of a drop, with a message for each address that gave none. A
 * drop that carried Files gives them as they are. Addresses are asked for
 * one after another, so that a dozen photos are not all in memory as text
 * at once.
 */
export async function filesOfDrop(
  contents: DropContents,
  reader: DroppedFileReader | null = droppedFileReader(),
): Promise<{ files: File[]; messages: PictureMessage[] }> {
  if (contents.files.length > 0) return { files: contents.files, messages: [] };
  const files: File[] = [];
  const messages: PictureMessage[] = [];
  let uris = contents.uris;
  if (contents.askCore === true && reader !== null) {
    try {
      const listed = await reader.lastDrop();
      uris = Array.isArray(listed) ? listed.filter((uri): uri is string => typeof uri === "string") : [];
    } catch {
      uris = [];
    }
    if (uris.length === 0) messages.push({ key: "search.pictures.dropNothing", params: {} });
  }
  const read = reader === null ? null : reader.read;
  for (const uri of uris) {
    const local = /^file:/i.test(uri);
    if (!local || read === null) {
      messages.push({ key: "search.pictures.dropNotFile", params: { name: nameOf(uri) } });
      continue;
    }
    let answer: DroppedAnswer;
    try {
      answer = (await read(uri)) as DroppedAnswer;
    } catch {
      messages.push({ key: "search.pictures.unreadable", params: {} });
      continue;
    }
    const name = typeof answer.name === "string" ? answer.name : nameOf(uri);
    if (answer.refused === "tooLarge") {
      messages.push({ key: "search.pictures.rejectedTooLarge", params: { name, size: Math.round((answer.size ?? 0) / 1_048_576) } });
    } else if (answer.refused === "changed") {
      messages.push({ key: "search.pictures.dropChanged", params: { name } });
    } else if (answer.refused !== undefined || typeof answer.base64 !== "string") {
      messages.push({ key: answer.refused === "notFile" ? "search.pictures.dropNotFile" : "search.pictures.dropNotSeen", params: { name } });
    } else {
      const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
      files.push(new File([bytesOf(answer.base64)], name, { type: TYPES[ext] ?? "", lastModified: answer.lastModified ?? Date.now() }));
    }
  }
  return { files, messages };
}

/**
 * A picture slot's drop target: the handlers for its outer element, and
 * whether a drag that may carry pictures is over it (for the highlight).
 * `onDropped` gets the drop's Files and the messages of what gave none.
 */
export function usePictureDrop({
  disabled,
  onDropped,
}: {
  disabled: boolean;
  onDropped(files: File[], messages: PictureMessage[]): void;
}) {
  const [over, setOver] = useState(false);
  const accepts = (event: DragEvent) => !disabled && mayCarryPictures(event.dataTransfer);
  return {
    over: over && !disabled,
    handlers: {
      onDragEnter(event: DragEvent) {
        if (!accepts(event)) return;
        event.preventDefault();
        setOver(true);
      },
      onDragOver(event: DragEvent) {
        if (!accepts(event)) return;
        // Without this the engine takes the drop for itself.
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
        if (!over) setOver(true);
      },
      onDragLeave(event: DragEvent) {
        // Moving onto a child of the slot is not leaving it.
        if (event.currentTarget.contains(event.relatedTarget as Node | null)) return;
        setOver(false);
      },
      onDrop(event: DragEvent) {
        setOver(false);
        if (!accepts(event)) return;
        event.preventDefault();
        const contents = dropContents(event.dataTransfer);
        void filesOfDrop(contents).then(({ files, messages }) => onDropped(files, messages));
      },
    },
  };
}
