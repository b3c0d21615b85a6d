// Result shapes of the core commands that the shell reads. They mirror the
// core's JSON; optional members are left out by the core when absent.

/** `get_workspace_info`. */
export interface WorkspaceInfo {
  /** The projects folder in display form ("~/Corvane/projects/"). */
  root: string;
  home: string;
  packageManager: string;
  packageManagerVersion?: string;
  nodeVersion?: string;
  vercelConfigured: boolean;
}

/** The account details carried in the service key's payload. */
export interface ApiKeyAccount {
  uid: string | null;
  name: string | null;
  phone: string | null;
  role: string | null;
  label: string | null;
}

/** `api_key_status`, `api_key_set` and `api_key_clear`. */
export interface ApiKeyStatus {
  configured: boolean;
  hint: string | null;
  algorithm: string | null;
  /** Seconds since 1970. */
  expiresAt: number | null;
  account: ApiKeyAccount | null;
}

/** `vercel_status` and the other Vercel commands that answer with a status. */
export interface VercelStatus {
  installed: boolean;
  version: string | null;
  account: string | null;
  pending?: "install" | "login";
  loginUrl?: string;
  errorMessage?: string;
}

/**
 * A listing chosen on the search screen. The search client defines the
 * full record; the shell only carries it from one screen to the next.
 */
export interface BusinessListing {
  name: string;
  [field: string]: unknown;
}

// Light checks of command results. A result of the wrong shape is treated
// like a failed command, so a core of another version cannot crash the
// footer by answering with something unexpected.

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isTextOrNull = (value: unknown) => value === null || typeof value === "string";

export function isWorkspaceInfo(value: unknown): value is WorkspaceInfo {
  return isRecord(value) && typeof value.root === "string" && typeof value.packageManager === "string";
}

export function isApiKeyStatus(value: unknown): value is ApiKeyStatus {
  if (!isRecord(value) || typeof value.configured !== "boolean") return false;
  if (!isTextOrNull(value.hint) || !isTextOrNull(value.algorithm)) return false;
  if (value.expiresAt !== null && typeof value.expiresAt !== "number") return false;
  const account = value.account;
  return (
    account === null ||
    (isRecord(account) && ["uid", "name", "phone", "role", "label"].every((name) => isTextOrNull(account[name] ?? null)))
  );
}

export function isVercelStatus(value: unknown): value is VercelStatus {
  return isRecord(value) && typeof value.installed === "boolean" && isTextOrNull(value.account ?? null);
}
