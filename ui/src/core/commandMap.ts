import type {
  ApiKeyStatus,
  AppSettings,
  AppSettingsPatch,
  BuildResult,
  ChatMessage,
  DevServerStart,
  DevServerState,
  EnvironmentReport,
  FileEntry,
  FilePayload,
  FileWriteSummary,
  HttpRelayRequest,
  HttpRelayResponse,
  ImportedAsset,
  InstallResult,
  ProjectMetadata,
  RecordedVersion,
  SiteCheckReport,
  SiteCheckSummary,
  VercelDeployResult,
  VercelLoginResult,
  VercelScope,
  VercelStatus,
  VersionFileDiff,
  VersionSummary,
  WorkspaceInfo,
} from "./types";
import type { GenerationQueue, QueueItem } from "./queueTypes";

/** The argument object of a command that reads none. */
export type NoArgs = Record<string, never>;

interface ProjectArgs {
  projectId: string;
}

interface ProjectPathArgs extends ProjectArgs {
  path: string;
}

/**
 * Every command of the core's table: its argument object (member names
 * exactly as the core reads them) and its result. An argument that the core
 * takes as "or null" may also be left out.
 */
export interface CommandMap {
  http_request: { args: HttpRelayRequest; result: HttpRelayResponse };
  get_workspace_info: { args: NoArgs; result: WorkspaceInfo };
  open_workspace_folder: { args: NoArgs; result: null };
  check_environment: { args: NoArgs; result: EnvironmentReport };
  list_projects: { args: NoArgs; result: ProjectMetadata[] };
  get_project: { args: ProjectArgs; result: ProjectMetadata };
  create_project: {
    args: { businessName: string; projectName?: string | null; style?: string | null; business?: unknown };
    result: ProjectMetadata;
  };
  delete_project: { args: ProjectArgs; result: null };
  update_project: { args: ProjectArgs & { patch: Record<string, unknown> }; result: ProjectMetadata };
  get_conversation: { args: ProjectArgs; result: ChatMessage[] };
  append_conversation_messages: { args: ProjectArgs & { messages: ChatMessage[] }; result: null };
  clear_conversation: { args: ProjectArgs; result: null };
  list_project_files: { args: ProjectArgs; result: FileEntry[] };
  read_project_file: { args: ProjectPathArgs; result: string };
  write_project_files: { args: ProjectArgs & { files: FilePayload[]; deletions?: string[] }; result: FileWriteSummary };
  write_project_file: { args: ProjectPathArgs & { content: string }; result: null };
  delete_project_file: { args: ProjectPathArgs; result: null };
  import_project_asset: { args: ProjectPathArgs & { dataBase64: string }; result: ImportedAsset };
  install_dependencies: { args: ProjectArgs; result: InstallResult };
  build_project: { args: ProjectArgs & { version?: { message: string; kind?: string | null } | null }; result: BuildResult };
  cancel_project_process: { args: ProjectArgs; result: boolean };
  start_dev_server: { args: ProjectArgs; result: DevServerStart };
  stop_dev_server: { args: ProjectArgs; result: null };
  get_dev_server_state: { args: ProjectArgs; result: DevServerState | null };
  api_key_status: { args: NoArgs; result: ApiKeyStatus };
  api_key_set: { args: { key: string }; result: ApiKeyStatus };
  api_key_clear: { args: NoArgs; result: ApiKeyStatus };
  open_site_window: { args: { url: string }; result: null };
  close_site_window: { args: NoArgs; result: null };
  prewarm_site: { args: { url: string }; result: null };
  vercel_status: { args: NoArgs; result: VercelStatus };
  vercel_install: { args: NoArgs; result: VercelStatus };
  vercel_login: { args: NoArgs; result: VercelLoginResult };
  vercel_disconnect: { args: NoArgs; result: VercelStatus };
  vercel_refresh: { args: NoArgs; result: VercelStatus };
  vercel_scopes: { args: NoArgs; result: VercelScope[] };
  vercel_deploy: { args: { projectId: string; projectName: string; scope: string | null }; result: VercelDeployResult };
  record_version: {
    args: ProjectArgs & { message: string; kind?: string | null; undoes?: string | null };
    result: RecordedVersion;
  };
  list_versions: { args: ProjectArgs & { limit?: number | null; after?: string | null }; result: VersionSummary[] };
  get_version_diff: { args: ProjectArgs & { versionId: string }; result: VersionFileDiff[] };
  restore_version: {
    args: ProjectArgs & { versionId: string; message?: string | null; undoes?: string | null };
    result: VersionSummary;
  };
  get_generation_queue: { args: NoArgs; result: GenerationQueue | null };
  replace_generation_queue: { args: { queue: GenerationQueue | null }; result: GenerationQueue | null };
  update_generation_queue_item: { args: { itemId: string; changes: Partial<Omit<QueueItem, "id">> }; result: GenerationQueue };
  check_site: { args: ProjectArgs; result: SiteCheckReport };
  store_site_check: { args: ProjectArgs & { summary: SiteCheckSummary }; result: ProjectMetadata };
  get_settings: { args: NoArgs; result: AppSettings };
  update_settings: { args: { patch: AppSettingsPatch }; result: AppSettings };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]["args"];
export type CommandResult<C extends CommandName> = CommandMap[C]["result"];

/** The names of the table in the order the core registers them. */
export const COMMAND_NAMES = [
  "http_request",
  "get_workspace_info",
  "open_workspace_folder",
  "check_environment",
  "list_projects",
  "get_project",
  "create_project",
  "delete_project",
  "update_project",
  "get_conversation",
  "append_conversation_messages",
  "clear_conversation",
  "list_project_files",
  "read_project_file",
  "write_project_files",
  "write_project_file",
  "delete_project_file",
  "import_project_asset",
  "install_dependencies",
  "build_project",
  "cancel_project_process",
  "start_dev_server",
  "stop_dev_server",
  "get_dev_server_state",
  "api_key_status",
  "api_key_set",
  "api_key_clear",
  "open_site_window",
  "close_site_window",
  "prewarm_site",
  "vercel_status",
  "vercel_install",
  "vercel_login",
  "vercel_disconnect",
  "vercel_refresh",
  "vercel_scopes",
  "vercel_deploy",
  "record_version",
  "list_versions",
  "get_version_diff",
  "restore_version",
  "get_generation_queue",
  "replace_generation_queue",
  "update_generation_queue_item",
  "check_site",
  "store_site_check",
  "get_settings",
  "update_settings",
] as const satisfies readonly CommandName[];

// The list and the map must name the same commands; a name missing from the
// list fails to compile here.
type Unlisted = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
const everyCommandListed: [Unlisted] extends [never] ? true : Unlisted = true;
void everyCommandListed;

export function isCommandName(name: string): name is CommandName {
  return (COMMAND_NAMES as readonly string[]).includes(name);
}

/**
 * What each command does, in words for the "desktop app required" message;
 * null where a command has none and is named by its command name instead.
 * These labels are English in both interface languages.
 */
export const OPERATION_LABELS: Readonly<Record<CommandName, string | null>> = {
  http_request: null,
  get_workspace_info: "Reading workspace information",
  open_workspace_folder: "Opening the workspace folder",
  check_environment: "Checking the environment",
  list_projects: "Listing projects",
  get_project: "Loading the project",
  create_project: "Creating the project",
  delete_project: "Deleting the project",
  update_project: "Saving project metadata",
  get_conversation: "Loading the conversation",
  append_conversation_messages: "Saving the conversation",
  clear_conversation: "Clearing the conversation",
  list_project_files: "Listing project files",
  read_project_file: "Reading the file",
  write_project_files: "Writing project files",
  write_project_file: "Saving the file",
  delete_project_file: "Deleting the file",
  import_project_asset: "Saving the image",
  install_dependencies: "Installing dependencies",
  build_project: "Building the project",
  cancel_project_process: "Stopping the build",
  start_dev_server: "Starting the preview server",
  stop_dev_server: "Stopping the preview server",
  get_dev_server_state: null,
  api_key_status: "Checking your subscription key",
  api_key_set: "Saving your subscription key",
  api_key_clear: "Removing your subscription key",
  open_site_window: "Opening the website",
  close_site_window: null,
  prewarm_site: null,
  vercel_status: "Checking the Vercel CLI",
  vercel_install: "Installing the Vercel CLI",
  vercel_login: "Starting the Vercel sign-in",
  vercel_disconnect: "Disconnecting Vercel",
  vercel_refresh: "Refreshing the Vercel connection",
  vercel_scopes: "Reading your Vercel accounts",
  vercel_deploy: "Deploying to Vercel",
  record_version: "Recording a version",
  list_versions: "Reading the project's history",
  get_version_diff: "Reading the version's changes",
  restore_version: "Restoring a version",
  get_generation_queue: "Reading the generation queue",
  replace_generation_queue: "Saving the generation queue",
  update_generation_queue_item: "Saving the generation queue",
  check_site: "Checking the site",
  store_site_check: null,
  get_settings: "Reading the settings",
  update_settings: "Saving the settings",
};
