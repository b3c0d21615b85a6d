// Camera-like JPEG files for the end-to-end tests: pixels made by the libvips
// command-line tool, then the EXIF block a phone writes (orientation, a GPS
// position, a maker note) spliced in after the start marker. And the few
// facts of a stored JPEG the tests check, read from its bytes.
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";

export const MAKER_NOTE = "CorvaneTestCam serial 0042-7731";

function exifSegment(orientation) {
  // Little-endian TIFF: IFD0 (orientation, EXIF and GPS pointers) at 8, the
  // EXIF IFD (the maker note) at 50, the GPS IFD (a latitude) at 68, then
  // the maker note's bytes at 98 and the latitude's three rationals.
  const note = Buffer.from(MAKER_NOTE, "latin1");
  const t = Buffer.alloc(98 + note.length + 24);
  let at = 0;
  const u16 = (v) => { t.writeUInt16LE(v, at); at += 2; };
  const u32 = (v) => { t.writeUInt32LE(v, at); at += 4; };
  const entry = (tag, type, count, value) => { u16(tag); u16(type); u32(count); u32(value); };
  t.write("II*\0", 0, "latin1"); at = 4; u32(8);
  u16(3); entry(0x0112, 3, 1, orientation); entry(0x8769, 4, 1, 50); entry(0x8825, 4, 1, 68); u32(0);
  u16(1); entry(0x927c, 7, note.length, 98); u32(0);
  u16(2); entry(0x0001, 2, 2, "N".charCodeAt(0)); entry(0x0002, 5, 3, 98 + note.length); u32(0);
  note.copy(t, 98); at = 98 + note.length;
  for (const v of [38, 1, 42, 1, 1234, 100]) u32(v);
  const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), t]);
  const head = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
  return Buffer.concat([head, body]);
}

/**
 * Writes a width × height JPEG (as stored, before its orientation is
 * applied) with a phone's EXIF block to `path`, and returns its bytes.
 */
export function cameraJpeg(path, { width, height, orientation = 6, quality = 92 }) {
  const raw = `${path}.raw.jpg`;
  // Noise, so that the file has a photo's weight rather than a flat colour's.
  execFileSync("vips", ["gaussnoise", `${raw}.v`, String(width), String(height), "--sigma", "40", "--mean", "128"]);
  execFileSync("vips", ["colourspace", `${raw}.v`, `${raw}.b.v`, "srgb"]);
  execFileSync("vips", ["cast", `${raw}.b.v`, `${raw}[Q=${quality},strip]`, "uchar"]);
  const plain = readFileSync(raw);
  for (const f of [raw, `${raw}.v`, `${raw}.b.v`]) rmSync(f, { force: true });
  const bytes = Buffer.concat([plain.subarray(0, 2), exifSegment(orientation), plain.subarray(2)]);
  writeFileSync(path, bytes);
  return bytes;
}

/** A JPEG's pixel size from its frame header, and whether it carries EXIF or GPS data. */
export function jpegFacts(bytes) {
  let width = 0;
  let height = 0;
  for (let at = 2; at + 4 <= bytes.length; ) {
    if (bytes[at] !== 0xff) break;
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      height = bytes.readUInt16BE(at + 5);
      width = bytes.readUInt16BE(at + 7);
      break;
    }
    at += 2 + length;
  }
  return {
    width,
    height,
    exif: bytes.includes(Buffer.from("Exif\0\0", "latin1")),
    makerNote: bytes.includes(Buffer.from(MAKER_NOTE, "latin1")),
  };
}
