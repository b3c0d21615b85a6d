import { create } from "zustand";
import type { Message } from "../i18n/text";
import { commands } from "../core/client";
import { mark } from "../core/marks";
import { AppError, toAppError } from "../core/errors";
import {
  isApiKeyStatus,
  isVercelStatus,
  isWorkspaceInfo,
  type ApiKeyStatus,
  type BusinessListing,
  type VercelStatus,
  type WorkspaceInfo,
} from "../core/types";

/** The state shared by all screens for one run; nothing of it is stored. */
export interface ShellState {
  selectedBusiness: BusinessListing | null;
  workspace: WorkspaceInfo | null;
  /** What the last workspace read failed with, for the settings screen to show. */
  workspaceError: Message | null;
  vercel: VercelStatus | null;
  apiKey: ApiKeyStatus | null;
  apiKeyUnreachable: boolean;
  /** The key dialog was dismissed, or a key saved or removed, during this run. */
  apiKeyPrompted: boolean;
  apiKeyDialogOpen: boolean;
  /** The first key status request has finished (either way). */
  apiKeyChecked: boolean;
}

export interface ShellActions {
  selectBusiness(listing: BusinessListing | null): void;
  loadWorkspace(): Promise<void>;
  refreshVercel(): Promise<void>;
  /** Stores a Vercel status that a panel received, so every screen sees it at once. */
  setVercel(status: VercelStatus | null): void;
  refreshApiKey(): Promise<void>;
  saveApiKey(key: string): Promise<void>;
  removeApiKey(): Promise<void>;
  openApiKeyDialog(): void;
  closeApiKeyDialog(): void;
  /** Opens the key dialog by itself, at most once per run (start-up step 5). */
  promptForApiKey(): void;
  /** Start-up steps 4 and 5: run once, when the layout is first shown. */
  startShell(): Promise<void>;
}

const NO_BACKEND = "The desktop backend is not available.";

function unexpectedResult(command: string): AppError {
  return new AppError({ message: `The core answered ${command} with a result of an unexpected shape.`, kind: "parse" });
}

// The shell starts once per run even if the layout mounts twice (React's
// development double mount, or a remount after navigation).
let started = false;

export const useShell = create<ShellState & ShellActions>()((set, get) => ({
  selectedBusiness: null,
  workspace: null,
  workspaceError: null,
  vercel: null,
  apiKey: null,
  apiKeyUnreachable: false,
  apiKeyPrompted: false,
  apiKeyDialogOpen: false,
  apiKeyChecked: false,

  selectBusiness(listing) {
    set({ selectedBusiness: listing });
  },

  async loadWorkspace() {
    try {
      const workspace = await commands.getWorkspaceInfo();
      if (!isWorkspaceInfo(workspace)) throw unexpectedResult("get_workspace_info");
      set({ workspace, workspaceError: null });
    } catch (failure) {
      const error = toAppError(failure);
      set({ workspace: null, workspaceError: error.message.trim() === "" ? NO_BACKEND : error.text.message });
    }
  },

  async refreshVercel() {
    try {
      const vercel = await commands.vercelStatus();
      set({ vercel: isVercelStatus(vercel) ? vercel : null });
    } catch {
      set({ vercel: null });
    }
  },

  setVercel(status) {
    set({ vercel: status !== null && isVercelStatus(status) ? status : null });
  },

  async refreshApiKey() {
    try {
      const apiKey = await commands.apiKeyStatus();
      if (!isApiKeyStatus(apiKey)) throw unexpectedResult("api_key_status");
      set({ apiKey, apiKeyUnreachable: false, apiKeyChecked: true });
    } catch {
      set({ apiKey: null, apiKeyUnreachable: true, apiKeyChecked: true });
    }
  },

  async saveApiKey(key) {
    // Failures go to the caller (the dialog shows them); nothing changes then.
    const apiKey = await commands.apiKeySet(key);
    if (!isApiKeyStatus(apiKey)) throw unexpectedResult("api_key_set");
    set({ apiKey, apiKeyUnreachable: false, apiKeyPrompted: true, apiKeyDialogOpen: false });
  },

  async removeApiKey() {
    const apiKey = await commands.apiKeyClear();
    if (!isApiKeyStatus(apiKey)) throw unexpectedResult("api_key_clear");
    set({ apiKey, apiKeyUnreachable: false, apiKeyPrompted: true });
  },

  openApiKeyDialog() {
    set({ apiKeyDialogOpen: true });
  },

  closeApiKeyDialog() {
    set({ apiKeyDialogOpen: false, apiKeyPrompted: true });
  },

  promptForApiKey() {
    const { apiKeyChecked, apiKeyUnreachable, apiKey, apiKeyPrompted, apiKeyDialogOpen } = get();
    if (!apiKeyChecked || apiKeyPrompted || apiKeyDialogOpen) return;
    if (apiKeyUnreachable || apiKey?.configured !== true) set({ apiKeyDialogOpen: true });
  },

  async startShell() {
    if (started) return;
    started = true;
    await Promise.all([get().loadWorkspace(), get().refreshApiKey().then(() => get().promptForApiKey())]);
    // Both first answers are in: a point of the first render's timeline.
    mark("shell-started");
  },
}));
