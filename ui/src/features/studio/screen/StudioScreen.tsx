import { ArrowLeft, Code2, ExternalLink, Eye, FolderSync, FolderTree, History, ListChecks as ListChecksIcon, LoaderCircle, MessagesSquare, Rocket } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { toAppError, type AppError } from "../../../core/errors";
import { useText } from "../../../i18n/lookup";
import { ErrorPanel } from "../../../ui/ErrorPanel";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { DeployDialog } from "../../deploy/DeployDialog";
import { openInSiteWindow } from "../../deploy/siteWindow";
import { isActive, isBusyStage, showsSteps } from "../store";
import { useMediaQuery } from "../../../shell/useMediaQuery";
import { DraftsDialog } from "./DraftsDialog";
import { ChatPanel } from "./ChatPanel";
import { CodePane } from "./CodePane";
import { FilePanel } from "./FilePanel";
import { CHAT_PANEL_DEFAULT_WIDTH, FILES_PANEL_DEFAULT_WIDTH, NARROW_STUDIO_QUERY, shownPanels, tabAfterKey, type SidePanel, type StudioTab } from "./layout";
import { HistoryPanel } from "../../history/HistoryPanel";
import { SiteCheckButton, SiteCheckPanel } from "../../sitecheck/SiteCheckPanel";
import { localizedError } from "./localizedError";
import { OutputPanel } from "./OutputPanel";
import { PanelSeparator } from "./PanelSeparator";
import { PreviewPane } from "./PreviewPane";
import { StepList } from "./StepList";
import { studioActions, useStudioPick } from "./useStudio";

type Tab = StudioTab;

/** The studio at `/studio/:projectId`: files, preview and code, output, and the AI chat. */
export function StudioScreen() {
  const { projectId: routeId = "" } = useParams();
  const text = useText();
  const { t } = text;
  const navigate = useNavigate();
  const { projectId, project, stage, error, run } = useStudioPick((state) => ({
    projectId: state.projectId,
    project: state.project,
    stage: state.stage,
    error: state.error,
    run: state.run,
  }));
  const [filesWidth, setFilesWidth] = useState(FILES_PANEL_DEFAULT_WIDTH);
  const [chatWidth, setChatWidth] = useState(CHAT_PANEL_DEFAULT_WIDTH);
  const [tab, setTab] = useState<Tab>("preview");
  const [editorEpoch, setEditorEpoch] = useState(0);
  const [deployOpen, setDeployOpen] = useState(false);
  const narrow = useMediaQuery(NARROW_STUDIO_QUERY);
  const [openPanel, setOpenPanel] = useState<SidePanel | null>(null);
  const deployButton = useRef<HTMLButtonElement>(null);
  const [liveError, setLiveError] = useState<AppError | null>(null);

  useEffect(() => {
    if (routeId !== "") void studioActions().loadProject(routeId);
  }, [routeId]);

  const loaded = project !== null && projectId === routeId && project.id === routeId;
  if (!loaded) {
    if (error !== null && projectId === routeId) {
      return (
        <div className="mx-auto mt-16 max-w-lg space-y-4 text-center" data-testid="studio-open-failed">
          <h2 className="text-lg font-semibold">{t("studio.error.openFailed")}</h2>
          <p className="text-sm text-muted-foreground">
            <bdi>{localizedError(error, text)?.message}</bdi>
          </p>
          <Link to="/projects" className={buttonStyles.primary}>
            {t("studio.action.backToProjects")}
          </Link>
        </div>
      );
    }
    return (
      <div className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground" role="status" data-testid="studio-loading">
        <LoaderCircle aria-hidden className="size-5 animate-spin" />
        {t("studio.state.loadingProject")}
      </div>
    );
  }

  const liveUrl = project.deployment?.url;
  const shown = shownPanels(narrow, openPanel);
  const shownError = liveError ?? localizedError(error, text);

  return (
    // The studio uses the whole content area, edge to edge.
    <div className="-mx-6 -my-6 flex h-[calc(100%+3rem)] min-h-0 flex-col" data-testid="studio">
      <div className="flex items-center gap-2 border-b border-border bg-surface-raised px-3 py-2">
        <Hint label={t("common.actions.back")}>
          <button type="button" className={buttonStyles.icon} aria-label={t("common.actions.back")} onClick={() => {
              // Opened from outside the app's own history (a reload, a deep link), back leads to the projects.
              const index = (window.history.state as { idx?: number } | null)?.idx ?? 0;
              if (index > 0) navigate(-1);
              else navigate("/projects");
            }}>
            <ArrowLeft aria-hidden className="size-4 rtl:-scale-x-100" />
          </button>
        </Hint>
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-sm font-semibold leading-tight" data-testid="studio-title">
            {project.businessName || t("common.state.loading")}
          </h2>
          <p className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
            <bdi dir="ltr" className="truncate font-mono">
              {project.id}
            </bdi>
            <span aria-hidden>·</span>
            <span className="inline-flex shrink-0 items-center gap-1" data-testid="studio-stage">
              {isBusyStage(stage) && <LoaderCircle aria-hidden className="size-3 animate-spin" />}
              {t(`studio.stage.${stage}`)}
            </span>
          </p>
        </div>
        {liveUrl !== undefined && liveUrl !== "" && (
          <button
            type="button"
            className={`${buttonStyles.ghost} h-8`}
            onClick={() => {
              setLiveError(null);
              openInSiteWindow(liveUrl).catch((failure: unknown) => setLiveError(toAppError(failure, t("errors.site.notOpenable", { url: liveUrl }))));
            }}
          >
            <ExternalLink aria-hidden className="size-4 rtl:-scale-x-100" />
            {t("studio.action.liveSite")}
          </button>
        )}
        {narrow &&
          (
            [
              { panel: "files", icon: FolderTree, label: "studio.panels.files" },
              { panel: "chat", icon: MessagesSquare, label: "studio.panels.chat" },
            ] as const
          ).map(({ panel, icon: Icon, label }) => (
            <button
              key={panel}
              type="button"
              className={`${buttonStyles.ghost} h-8 aria-pressed:bg-accent aria-pressed:text-accent-foreground`}
              aria-pressed={openPanel === panel}
              onClick={() => setOpenPanel((current) => (current === panel ? null : panel))}
              data-testid={`studio-toggle-${panel}`}
            >
              <Icon aria-hidden className="size-4" />
              {t(label)}
            </button>
          ))}
        <SiteCheckButton onOpen={() => setTab("sitecheck")} />
        <Hint label={t("studio.action.rescanFolder")}>
          <button type="button" className={`${buttonStyles.ghost} h-8`} onClick={() => setEditorEpoch((value) => value + 1)} data-testid="studio-rescan">
            <FolderSync aria-hidden className="size-4" />
            {t("studio.action.rescan")}
          </button>
        </Hint>
        <button type="button" className={`${buttonStyles.primary} h-8`} onClick={() => setDeployOpen(true)} data-testid="studio-deploy" ref={deployButton}>
          <Rocket aria-hidden className="size-4" />
          {t("studio.action.deploy")}
        </button>
      </div>
      {shownError !== null && (
        <div className="border-b border-border p-2">
          <ErrorPanel error={shownError} {...(liveError === null ? {} : { onDismiss: () => setLiveError(null) })} />
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        {shown.files && (
        <aside style={{ width: filesWidth }} className="min-h-0 shrink-0">
          <FilePanel
            onOpenFile={(path) => {
              setTab("code");
              void studioActions().openFile(path);
            }}
            onRefreshed={() => setEditorEpoch((value) => value + 1)}
          />
        </aside>
        )}
        {shown.files && <PanelSeparator panel="files" width={filesWidth} onResize={setFilesWidth} label={t("studio.aria.resizeFiles")} />}
        <main className="flex min-h-0 min-w-0 flex-1 flex-col">
          {/* The steps belong to a whole run of this project (a generation or a
              rebuild); a chat change only builds, and its progress is in the chat. */}
          {isActive(run) && run.projectId === projectId && showsSteps(run.kind) && <StepList />}
          <div
            role="tablist"
            className="flex items-end gap-1 border-b border-border bg-surface px-2 pt-1.5"
            onKeyDown={(event) => {
              // The arrow keys move between the two tabs, as in any tab list (mirrored in Arabic).
              const next = tabAfterKey(tab, event.key, text.dir);
              if (next === null) return;
              event.preventDefault();
              setTab(next);
              document.getElementById(`studio-tab-${next}`)?.focus();
            }}
          >
            {(
              [
                { id: "preview", icon: Eye, label: "studio.tabs.preview" },
                { id: "code", icon: Code2, label: "studio.tabs.code" },
                { id: "history", icon: History, label: "studio.history.tab" },
                { id: "sitecheck", icon: ListChecksIcon, label: "sitecheck.tab" },
              ] as const
            ).map(({ id, icon: Icon, label }) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                tabIndex={tab === id ? 0 : -1}
                id={`studio-tab-${id}`}
                aria-controls={`studio-panel-${id}`}
                className={`-mb-px inline-flex items-center gap-1.5 rounded-t border px-3 py-1.5 text-xs font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                  tab === id ? "border-border border-b-surface-raised bg-surface-raised text-foreground" : "border-transparent text-muted-foreground hover:text-foreground"
                }`}
                onClick={() => setTab(id)}
              >
                <Icon aria-hidden className="size-3.5" />
                {t(label)}
              </button>
            ))}
          </div>
          {/* The preview and code tabs stay mounted, so switching keeps the page and the editor as they were. */}
          <div id="studio-panel-preview" role="tabpanel" aria-labelledby="studio-tab-preview" hidden={tab !== "preview"} className="min-h-0 flex-1">
            <PreviewPane />
          </div>
          <div id="studio-panel-code" role="tabpanel" aria-labelledby="studio-tab-code" hidden={tab !== "code"} className="min-h-0 flex-1">
            <CodePane key={editorEpoch} />
          </div>
          <div id="studio-panel-history" role="tabpanel" aria-labelledby="studio-tab-history" hidden={tab !== "history"} className="min-h-0 flex-1">
            {tab === "history" && <HistoryPanel />}
          </div>
          <div id="studio-panel-sitecheck" role="tabpanel" aria-labelledby="studio-tab-sitecheck" hidden={tab !== "sitecheck"} className="min-h-0 flex-1">
            {tab === "sitecheck" && <SiteCheckPanel />}
          </div>
          <OutputPanel />
        </main>
        {shown.chat && <PanelSeparator panel="chat" width={chatWidth} onResize={setChatWidth} label={t("studio.aria.resizeChat")} />}
        {shown.chat && (
          <aside style={{ width: chatWidth }} className="min-h-0 shrink-0">
            <ChatPanel />
          </aside>
        )}
      </div>
      <DeployDialog open={deployOpen} onOpenChange={setDeployOpen} returnFocusTo={deployButton} />
      <DraftsDialog />
    </div>
  );
}
