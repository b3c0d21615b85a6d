import { messageText, textRef, type Message, type TextKey } from "../i18n/text";

/** What went wrong, as the interface tells failures apart. */
export const APP_ERROR_KINDS = [
  "network",
  "timeout",
  "api",
  "parse",
  "filesystem",
  "process",
  "auth",
  "validation",
  "cancelled",
  "not-found",
  "unknown",
] as const;
export type AppErrorKind = (typeof APP_ERROR_KINDS)[number];

/** The kinds the core writes on the wire (its `CoreError`). */
export const CORE_ERROR_KINDS = [
  "validation",
  "not-found",
  "filesystem",
  "process",
  "network",
  "api",
  "auth",
  "unknown",
] as const satisfies readonly AppErrorKind[];

const RETRYABLE_KINDS: ReadonlySet<AppErrorKind> = new Set(["network", "timeout", "api"]);

// The title table has no entry for "not-found"; such failures (a project or
// file that is gone) get the general title rather than one that names a
// cause, such as a file operation, that may not be the real one.
const TITLE_KEYS: Record<AppErrorKind, TextKey> = {
  network: "errors.titles.network",
  timeout: "errors.titles.timeout",
  api: "errors.titles.api",
  parse: "errors.titles.parse",
  filesystem: "errors.titles.filesystem",
  process: "errors.titles.process",
  auth: "errors.titles.auth",
  validation: "errors.titles.validation",
  cancelled: "errors.titles.cancelled",
  "not-found": "errors.titles.unknown",
  unknown: "errors.titles.unknown",
};

/** The title of a kind, as a reference into the text table. */
export function titleOfKind(kind: AppErrorKind): Message {
  return textRef(TITLE_KEYS[kind]);
}

export interface AppErrorInit {
  /** A text reference, or a literal text (a core message, a fixed English text). */
  message: Message;
  kind?: AppErrorKind;
  title?: Message;
  hint?: Message;
  details?: string;
  status?: number;
  retryable?: boolean;
  cause?: unknown;
}

/**
 * Every failure shown on a screen. Logic builds it from text references and
 * literal texts; the error panel translates the references into the
 * language current when it shows the error, and the title defaults to the
 * kind's title. `message`, `title` and `hint` hold the English form, for
 * logs, matching and tests; screens show `text` instead.
 */
export class AppError extends Error {
  override name = "AppError";
  readonly kind: AppErrorKind;
  readonly text: { readonly message: Message; readonly title: Message; readonly hint: Message | undefined };
  readonly details: string | undefined;
  readonly status: number | undefined;
  readonly retryable: boolean;

  constructor(init: AppErrorInit) {
    super(messageText("en", init.message), init.cause === undefined ? undefined : { cause: init.cause });
    this.kind = init.kind ?? "unknown";
    this.text = { message: init.message, title: init.title ?? titleOfKind(this.kind), hint: init.hint };
    this.details = init.details;
    this.status = init.status;
    this.retryable = init.retryable ?? RETRYABLE_KINDS.has(this.kind);
  }

  get title(): string {
    return messageText("en", this.text.title);
  }

  get hint(): string | undefined {
    return this.text.hint === undefined ? undefined : messageText("en", this.text.hint);
  }
}

export function isAppError(value: unknown): value is AppError {
  return value instanceof AppError;
}

/** The command that starts the desktop application from its sources. */
export const DEV_COMMAND = "./scripts/run.sh";

/**
 * Thrown for every command outside the desktop application, so that the
 * screens still render in a plain browser and say why nothing loads.
 */
export class DesktopOnlyError extends AppError {
  override name = "DesktopOnlyError";
  readonly command: string;

  constructor(command: string, operation?: string) {
    super({
      kind: "filesystem",
      title: textRef("errors.desktop.title"),
      message: textRef("errors.desktop.required", { operation: operation ?? `The “${command}” command` }),
    });
    this.command = command;
  }
}

/** True for a cancelled AppError and for the platform's abort error. */
export function isCancelled(value: unknown): boolean {
  if (value instanceof AppError) return value.kind === "cancelled";
  return typeof value === "object" && value !== null && (value as { name?: unknown }).name === "AbortError";
}

function isCoreErrorKind(kind: string): kind is (typeof CORE_ERROR_KINDS)[number] {
  return (CORE_ERROR_KINDS as readonly string[]).includes(kind);
}

/**
 * Turns what a failed command delivered into an AppError when it is the
 * core's error object (`message` and `kind` both text). Anything else, such
 * as the bridge's plain-string failures, is returned unchanged for
 * `toAppError` to convert.
 */
// An empty message is left alone: the caller's fallback says it better.
const RAW_CODE = /^\s*(internal|unknown|error|[a-z]+(_[a-z0-9]+)+)\s*$/;

export function fromCoreError(failure: unknown): unknown {
  if (typeof failure !== "object" || failure === null || failure instanceof AppError) return failure;
  const { kind, message } = failure as { kind?: unknown; message?: unknown };
  if (typeof kind !== "string" || typeof message !== "string") return failure;
  // A bare code ("internal", "io_error") is no sentence for a person: it is
  // kept in the details and the message says, in the interface's language,
  // that something unexpected happened.
  if (RAW_CODE.test(message)) {
    return new AppError({ message: textRef("errors.generic.unexpected"), kind: isCoreErrorKind(kind) ? kind : "unknown", details: message.trim() || kind });
  }
  return new AppError({ message, kind: isCoreErrorKind(kind) ? kind : "unknown" });
}

function textMember(value: unknown, name: string): string | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const member = (value as Record<string, unknown>)[name];
  return typeof member === "string" ? member : undefined;
}

function positiveStatus(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : undefined;
}

const NETWORK_FAILURE = /fetch failed|network ?error|enotfound|econnrefused|failed to fetch/i;

/** Converts anything that was thrown into an AppError. */
export function toAppError(value: unknown, fallback?: Message): AppError {
  if (value instanceof AppError) return value;
  if (isCancelled(value)) {
    return new AppError({ message: textRef("errors.generic.cancelled"), kind: "cancelled", cause: value });
  }
  if (typeof value === "object" && value !== null) {
    const response = (value as { response?: unknown }).response;
    const message = textMember(value, "message")?.trim() || undefined;
    const status =
      positiveStatus((value as { status?: unknown }).status) ??
      positiveStatus(typeof response === "object" && response !== null ? (response as { status?: unknown }).status : undefined);
    if (status !== undefined) {
      const statusText = textMember(value, "statusText") || textMember(response, "statusText") || undefined;
      return new AppError({
        message: message ?? textRef("errors.generic.serverStatus", { status }),
        kind: status === 401 || status === 403 ? "auth" : "api",
        status,
        ...(statusText === undefined ? {} : { details: statusText }),
        cause: value,
      });
    }
    if (message !== undefined && NETWORK_FAILURE.test(message)) {
      return new AppError({ message: textRef("errors.generic.unreachable"), kind: "network", cause: value });
    }
    return new AppError({ message: message ?? fallback ?? textRef("errors.generic.unexpected"), cause: value });
  }
  if (typeof value === "string" && value.trim() !== "") {
    return new AppError({ message: value.trim(), cause: value });
  }
  return new AppError({ message: fallback ?? textRef("errors.generic.unexpected"), cause: value });
}

// The rewordings' own texts are references into the text table, so they
// show in the interface's language; the failure they reword stays in the
// details, in the words of the tool that wrote it.
//
// The rewordings below match on the failure's wording. Names that came from
// the user (a project name such as “login-page”) stand inside typographic
// quotes in the core's messages; they are left out of the match so that a
// name can never pass for a cause.
function wordingOf(message: string): string {
  return message.replace(/“[^”]*”/g, "“”").toLowerCase();
}

export type BuildPhase = "install" | "build";

const PACKAGE_MANAGERS = ["npm", "pnpm", "yarn"];
const MISSING_FILE_PHRASES = ["not found", "no such file or directory", "os error 2", "cannot find the file", "could not be started"];

/**
 * Rewords a failure of `install_dependencies` or `build_project` into a
 * `process` error with a title and a hint. A package manager counts as
 * missing only when the message names one as well as saying that something
 * could not be found or started, so a build error about a missing program
 * such as vite stays a build error.
 */
export function rewordBuildFailure(failure: AppError, phase: BuildPhase): AppError {
  // npm reports a package that the registry does not have as "404 Not
  // Found"; that proves the package manager ran, so it must not read as a
  // missing package manager.
  const wording = wordingOf(failure.message).replace(/\b404 not found\b/g, "404");
  const has = (part: string) => wording.includes(part);
  const project = (key: string) => textRef(`errors.project.${key}` as TextKey);
  const reworded = (message: Message, title: Message, hint: Message) =>
    new AppError({
      message,
      kind: "process",
      title,
      hint,
      ...(failure.details === undefined ? {} : { details: failure.details }),
      cause: failure,
    });

  if (MISSING_FILE_PHRASES.some(has) && PACKAGE_MANAGERS.some(has)) {
    return reworded(project("packageManager.build"), project("titles.packageManagerMissing"), project("packageManager.hint"));
  }
  if (has("enoent") && has("node_modules")) {
    return reworded(project("dependencies.message"), project("titles.dependenciesMissing"), project("dependencies.hint"));
  }
  if (has("eaddrinuse") || has("address already in use")) {
    return reworded(project("portInUse.message"), project("titles.portUnavailable"), project("portInUse.hint"));
  }
  if (has("json") && has("parse") && has("package.json")) {
    return reworded(project("packageJson.message"), project("titles.invalidPackageJson"), project("packageJson.hint"));
  }
  return phase === "install"
    ? reworded(failure.text.message, project("phaseTitles.install"), project("phaseHints.install"))
    : reworded(failure.text.message, project("phaseTitles.build"), project("phaseHints.other"));
}

/**
 * Rewords a failure of `api_key_set`. A malformed key (`validation`) keeps
 * the core's own explanation; a bridge without the key commands means the
 * key can only be changed in the desktop application.
 */
export function rewordKeyFailure(failure: AppError): AppError {
  if (failure.kind === "validation") return failure;
  if (/not available|command.*not found|undefined/i.test(failure.message)) {
    return new AppError({
      message: textRef("errors.desktop.keyOnly"),
      kind: "unknown",
      title: textRef("errors.desktop.title"),
      hint: textRef("errors.desktop.keyStorage"),
      cause: failure,
    });
  }
  return failure;
}

interface DeployRule {
  words: string[];
  kind: AppErrorKind;
  /** The rule's texts under errors.vercel: its message, hint and title. */
  texts: "cliMissing" | "notSignedIn" | "nameTaken" | "chooseAccount" | "buildFailed" | "tooLarge";
}

const DEPLOY_RULES: DeployRule[] = [
  { words: ["not installed"], kind: "validation", texts: "cliMissing" },
  { words: ["sign in", "login", "logged out"], kind: "auth", texts: "notSignedIn" },
  { words: ["already taken", "already exists"], kind: "validation", texts: "nameTaken" },
  { words: ["scope", "team"], kind: "validation", texts: "chooseAccount" },
  { words: ["build", "compil"], kind: "api", texts: "buildFailed" },
  { words: ["too large", "413"], kind: "validation", texts: "tooLarge" },
];

/** Rewords a failure of `vercel_deploy` into a short titled error with a hint. */
export function rewordDeployFailure(failure: unknown): AppError {
  const converted = toAppError(failure, textRef("errors.vercel.deployFailed"));
  const wording = wordingOf(converted.message);
  const rule = DEPLOY_RULES.find(({ words }) => words.some((word) => wording.includes(word)));
  if (rule === undefined) return converted;
  return new AppError({
    message: textRef(`errors.vercel.${rule.texts}.message`),
    kind: rule.kind,
    title: textRef(`errors.vercel.titles.${rule.texts}`),
    hint: textRef(`errors.vercel.${rule.texts}.hint`),
    ...(rule.kind === "api" ? { details: converted.message } : {}),
    cause: converted,
  });
}
