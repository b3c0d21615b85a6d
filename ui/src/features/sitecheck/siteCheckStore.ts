// The site check's state: the last report of the open project's built page,
// whether a check is running, and its failure. It follows the studio store:
// whenever the preview of the open project has been (re)loaded after a
// build — its address or its reload counter changed — and no run is going,
// the page is checked again. "Fix with AI" sends its group's instruction
// through the studio's chat, which is undoable and recorded like any other
// change; the build that ends it reloads the preview, and that check follows.

import { createStore, type StoreApi } from "zustand/vanilla";
import { AppError, toAppError } from "../../core/errors";
import { desktopClient } from "../../core/client";
import type { SiteCheckReport } from "../../core/types";
import { textRef } from "../../i18n/text";
import { isActive, studioStore, type StudioState } from "../studio/store";
import { fixInstruction, groupsOf, problemCount, type GroupId } from "./findings";

export type SiteCheckStatus = "idle" | "checking" | "done" | "failed";

export interface SiteCheckState {
  projectId: string | null;
  status: SiteCheckStatus;
  report: SiteCheckReport | null;
  error: AppError | null;
  /** Checks the open project's preview now. */
  check(): Promise<void>;
  /** Sends the group's findings to the AI as one chat change. */
  fix(group: GroupId): Promise<void>;
}

export interface SiteCheckDeps {
  call: (command: "check_site" | "store_site_check", args: Record<string, unknown>) => Promise<unknown>;
  studio: StoreApi<StudioState>;
}

/** The preview a check is of: a new key means a new page to check. */
function previewKey(state: StudioState): string | null {
  if (state.projectId === null || !state.previewRunning || state.previewUrl === null) return null;
  return `${state.projectId}\n${state.previewUrl}\n${state.previewEpoch}`;
}

export function createSiteCheckStore(deps: SiteCheckDeps): StoreApi<SiteCheckState> & { stop(): void } {
  // Each check has a number; the answer of one that a newer check replaced
  // is dropped, so a slow check never overwrites a newer report.
  let latest = 0;
  let checkedKey: string | null = null;

  const store = createStore<SiteCheckState>()((set, get) => ({
    projectId: null,
    status: "idle",
    report: null,
    error: null,

    async check() {
      const studio = deps.studio.getState();
      const projectId = studio.projectId;
      if (projectId === null) return;
      const key = previewKey(studio);
      checkedKey = key;
      const number = ++latest;
      set({ projectId, status: "checking", error: null, ...(get().projectId === projectId ? {} : { report: null }) });
      try {
        const report = (await deps.call("check_site", { projectId })) as SiteCheckReport;
        if (number !== latest) return;
        set({ status: "done", report, error: null });
        const problems = problemCount(groupsOf(report, deps.studio.getState().factWarnings));
        // The projects screen shows this as the project's badge; a failure
        // to store it changes nothing on this screen. It is stored on its
        // own path, which leaves the project's "updated" time alone.
        deps.call("store_site_check", { projectId, summary: { checkedAt: report.checkedAt, problems } }).catch(() => undefined);
      } catch (failure) {
        if (number !== latest) return;
        set({ status: "failed", error: toAppError(failure, textRef("sitecheck.error.failed")) });
      }
    },

    async fix(group: GroupId) {
      const studio = deps.studio.getState();
      const instruction = fixInstruction(groupsOf(get().report, studio.factWarnings), group);
      if (instruction === null || studio.chatBusy || isActive(studio.run)) return;
      await studio.sendInstruction(instruction);
    },
  }));

  const follow = (state: StudioState) => {
    const current = store.getState();
    if (state.projectId !== current.projectId) {
      // Another project is open: its old report does not belong here.
      latest += 1;
      checkedKey = null;
      store.setState({ projectId: state.projectId, status: "idle", report: null, error: null });
    }
    const key = previewKey(state);
    if (key === null || key === checkedKey || isActive(state.run)) return;
    void store.getState().check();
  };
  const unsubscribe = deps.studio.subscribe(follow);
  follow(deps.studio.getState());
  return Object.assign(store, { stop: unsubscribe });
}

/** The interface's one site check, following the one studio store. */
export const siteCheckStore = createSiteCheckStore({
  call: (command, args) => desktopClient.call(command, args as never),
  studio: studioStore,
});
