// A local mirror of the core's key check, used only for feedback while the
// user types; the core checks again when the key is saved. Its messages are
// fixed English texts, like the core's own.

export interface KeyAccount {
  uid?: string;
  name?: string;
  phone?: string;
  role?: string;
  label?: string;
}

export interface KeyShape {
  /** The key as it would be saved: no white space, no wrapping quotes. */
  normalised: string;
  wellFormed: boolean;
  segmentCount: number;
  problem?: string;
  algorithm?: string;
  /** Seconds since 1970. */
  expiresAt?: number;
  expired?: boolean;
  account?: KeyAccount;
}

/** Removes all white space and any quotes or backticks around the key. */
export function normaliseKey(text: string): string {
  return text.replace(/\s+/gu, "").replace(/^["'`]+|["'`]+$/g, "");
}

const BASE64URL = /^[A-Za-z0-9_-]+$/;

/** Decodes a base64url part and reads it as a JSON object; undefined when it is not one. */
function decodeJsonObject(part: string): Record<string, unknown> | undefined {
  if (!BASE64URL.test(part)) return undefined;
  try {
    const base64 = part.replace(/-/g, "+").replace(/_/g, "/").padEnd(Math.ceil(part.length / 4) * 4, "=");
    const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    const value: unknown = JSON.parse(new TextDecoder().decode(bytes));
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}

function claim(payload: Record<string, unknown>, name: string): string | undefined {
  const value = payload[name];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

function accountOf(payload: Record<string, unknown>): KeyAccount | undefined {
  const account: KeyAccount = {};
  const uid = claim(payload, "uid") ?? claim(payload, "sub");
  if (uid !== undefined) account.uid = uid;
  for (const name of ["name", "phone", "role", "label"] as const) {
    const value = claim(payload, name);
    if (value !== undefined) account[name] = value;
  }
  return Object.keys(account).length > 0 ? account : undefined;
}

export function checkKeyShape(text: string, nowMs: number = Date.now()): KeyShape {
  const normalised = normaliseKey(text);
  if (normalised === "") {
    return { normalised, wellFormed: false, segmentCount: 0, problem: "Paste your subscription key." };
  }
  const parts = normalised.split(".");
  const segmentCount = parts.length;
  const failed = (problem: string): KeyShape => ({ normalised, wellFormed: false, segmentCount, problem });
  if (segmentCount !== 3) return failed(`A key has three parts separated by dots. This has ${segmentCount}.`);
  const [headerPart = "", payloadPart = ""] = parts;
  if (parts.some((part) => part === "")) {
    return failed("One of the parts is empty, so the key was probably cut off when it was copied.");
  }
  const header = decodeJsonObject(headerPart);
  if (header === undefined || typeof header.alg !== "string") {
    return failed("The first part is not a JSON header, so this is not a JWT.");
  }

  const shape: KeyShape = { normalised, wellFormed: true, segmentCount, algorithm: header.alg };
  const payload = decodeJsonObject(payloadPart);
  if (payload !== undefined) {
    if (typeof payload.exp === "number" && Number.isFinite(payload.exp)) {
      shape.expiresAt = payload.exp;
      shape.expired = payload.exp * 1000 <= nowMs;
    }
    const account = accountOf(payload);
    if (account !== undefined) shape.account = account;
  }
  return shape;
}
