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
  /** Present when start-up found the chat history unusable and set it aside. */
  historyNotice?: HistoryNotice;
}

/**
 * What start-up did about a damaged chat history: `movedTo` (display form) is
 * where the old file was kept; `available` is false when this session runs
 * without a history at all.
 */
export interface HistoryNotice {
  available: boolean;
  movedTo?: string;
  reason: string;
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

// Records of the other commands, as the core writes them. The client does
// not check results against these shapes; code that depends on a member
// checks it, as the guards above do for the shell.

/** The deployment record kept in a project's metadata. */
export interface DeploymentInfo {
  status: string;
  projectId?: string;
  projectName?: string;
  deploymentId?: string;
  url?: string;
  teamId?: string;
  teamName?: string;
  deployedAt?: string;
  errorMessage?: string;
  /** The id of the version of the project's files that was deployed. */
  version?: string;
}

/** One project's metadata (`corvane.json`). */
export interface ProjectMetadata {
  id: string;
  name: string;
  businessName: string;
  businessCategory?: string;
  createdAt: string;
  updatedAt: string;
  status: string;
  style?: string;
  lastInstruction?: string;
  deployment: DeploymentInfo;
  business?: unknown;
  fixAttempts?: number;
  errorMessage?: string;
  /** The summary of the project's last site check, as the studio stored it. */
  siteCheck?: SiteCheckSummary;
}

/** What the projects screen shows of a project's last site check. */
export interface SiteCheckSummary {
  checkedAt: string;
  problems: number;
}

/** One axe-core rule the checked page breaks (serious and critical only). */
export interface SiteCheckViolation {
  id: string;
  impact: "serious" | "critical";
  help: string;
  helpUrl: string;
  nodes: Array<{ target: string; html: string }>;
  nodeCount: number;
}

/** A picture of the checked page, as shown. */
export interface SiteCheckPicture {
  src: string;
  /** Null when the picture has no alt attribute at all. */
  alt: string | null;
  naturalWidth: number;
  naturalHeight: number;
  shownWidth: number;
  shownHeight: number;
}

/** The result of `check_site`. */
export interface SiteCheckReport {
  url: string;
  checkedAt: string;
  durationMs: number;
  violations: SiteCheckViolation[];
  pictures: SiteCheckPicture[];
  search: {
    title: string;
    description: string;
    mainHeadings: number;
    lang: string;
    structuredData: Array<{ valid: boolean; type: string | null }>;
  };
  weight: { scripts: number; styles: number; images: number; fonts: number; document: number; total: number; unmeasured: number };
}

/** One message of a project's conversation. */
export interface ChatMessage {
  id: string;
  role: "user" | "assistant" | "system";
  content: string;
  createdAt: string;
  files?: string[];
  /** Accepted when appending, never stored. */
  error?: string;
}

/** One node of `list_project_files`. */
export interface FileEntry {
  name: string;
  path: string;
  type: "file" | "directory";
  children?: FileEntry[];
  size?: number;
}

/** One file to write. */
export interface FilePayload {
  path: string;
  content: string;
}

/** The result of `write_project_files`. */
export interface FileWriteSummary {
  written: string[];
  deleted: string[];
  skipped: string[];
}

/** The result of `import_project_asset`. */
export interface ImportedAsset {
  path: string;
  url: string;
}

/** `check_environment`. */
export interface EnvironmentReport {
  ok: boolean;
  packageManager: string;
  nodeVersion?: string;
  issues: string[];
}

/** `install_dependencies`. */
export interface InstallResult {
  packageManager: string;
  durationMs: number;
  log: string;
}

/** `build_project`. */
export interface BuildResult {
  success: boolean;
  durationMs: number;
  stdout: string;
  stderr: string;
  errorSummary?: string;
}

/** The payload of the `process://output` event. */
export interface ProcessOutput {
  projectId: string;
  stream: "stdout" | "stderr";
  chunk: string;
}

/** `start_dev_server`. */
export interface DevServerStart {
  port: number;
  url: string;
  pid: number;
  packageManager: string;
}

/** `get_dev_server_state`. */
export interface DevServerState {
  packageManager: string;
  logs: string[];
  url?: string;
  pid?: number;
  port?: number;
  running: boolean;
}

/** The arguments of `http_request`. */
export interface HttpRelayRequest {
  url: string;
  method?: string | null;
  headers?: Record<string, string> | null;
  body?: string | null;
  timeoutMs?: number | null;
}

/** The result of `http_request`. */
export interface HttpRelayResponse {
  status: number;
  ok: boolean;
  body: string;
  headers: Record<string, string>;
}

/** `vercel_login`. */
export interface VercelLoginResult {
  url: string | null;
  started: boolean;
}

/** One account or team a deployment can go to. */
export interface VercelScope {
  id: string;
  slug: string;
  name: string;
  current: boolean;
}

/** `vercel_deploy`. */
export interface VercelDeployResult {
  url: string;
  deploymentId?: string;
  projectId?: string;
  inspectorUrl?: string;
}

/** What made a version of a project's files. */
export type VersionKind =
  | "generation"
  | "chat"
  | "repair"
  | "rebuild"
  | "save"
  | "picture"
  | "undo"
  | "restore"
  | "first"
  | "deploy"
  | "other";

/** One file a version changed, against the version before it. */
export interface VersionFileChange {
  path: string;
  status: "added" | "modified" | "deleted";
  added: number;
  removed: number;
  binary?: boolean;
}

/** One version of a project's files (a commit of its git repository). */
export interface VersionSummary {
  id: string;
  /** Absent for the first version. */
  parent?: string;
  message: string;
  kind: VersionKind | string;
  /** The version that an undo took back. */
  undoes?: string;
  time: string;
  author: string;
  files: VersionFileChange[];
  added: number;
  removed: number;
}

/** The answer of `record_version`: the newest version, and whether this call made it. */
export interface RecordedVersion {
  version: VersionSummary | null;
  recorded: boolean;
}

/** Both sides of one file a version changed; null where the file did not exist or cannot be shown. */
export interface VersionFileDiff {
  path: string;
  status: "added" | "modified" | "deleted";
  before: string | null;
  after: string | null;
  binary?: boolean;
  tooLarge?: boolean;
  added: number;
  removed: number;
}

/**
 * The result of `get_settings` and `update_settings`: the settings the core
 * keeps in its data folder. Members a later version wrote may also be there.
 */
export interface AppSettings {
  /** The "Send to the business" message per interface language, when the user changed it. */
  sendTemplates?: Partial<Record<"en" | "ar", string>>;
}

/** A JSON merge patch of the settings: a member set to null is removed. */
export interface AppSettingsPatch {
  sendTemplates?: Partial<Record<"en" | "ar", string | null>>;
}
