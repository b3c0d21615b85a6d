import * as Dialog from "@radix-ui/react-dialog";
import { Briefcase, ExternalLink, Globe, LoaderCircle, Play, Rocket, Search, Store, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { Link, useNavigate } from "react-router-dom";
import { useStore } from "zustand";
import { toAppError, type AppError } from "../../core/errors";
import { useText } from "../../i18n/lookup";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { buttonStyles } from "../../ui/styles";
import { openInSiteWindow } from "../deploy/siteWindow";
import { isActive, studioStore, type ProjectMetadata } from "../studio/store";
import { projectsApi } from "./api";
import { BatchFilterNotice, useBatchFilter } from "../queue/ProjectsBatch";
import { SendToBusiness } from "../queue/SendToBusiness";
import { SiteCheckBadge } from "../sitecheck/SiteCheckBadge";
import { deployedUrl, filterProjects, hasBuilt, projectBadge, projectDates, type ProjectBadge } from "./rules";

const BADGE_STYLES: Record<Exclude<ProjectBadge, null>, string> = {
  deployed: "bg-success/15 text-success",
  failed: "bg-destructive/15 text-destructive",
  ready: "bg-secondary text-secondary-foreground",
};

/** Every project in the workspace, with its state, and the way into the studio. */
export function ProjectsScreen() {
  const { t } = useText();
  const [projects, setProjects] = useState<ProjectMetadata[] | null>(null);
  const [error, setError] = useState<AppError | null>(null);
  const [filter, setFilter] = useState("");
  const [confirming, setConfirming] = useState<ProjectMetadata | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<AppError | null>(null);

  const load = useCallback(async () => {
    setError(null);
    try {
      setProjects(await projectsApi.list());
    } catch (failure) {
      setProjects([]);
      setError(toAppError(failure, t("projects.errors.loadFailed")));
    }
  }, [t]);

  useEffect(() => {
    void load();
  }, [load]);

  // Opened from a finished queue's summary: only that batch's projects.
  const batch = useBatchFilter();
  const shown = projects === null ? [] : filterProjects(batch === null ? projects : projects.filter((project) => batch.has(project.id)), filter);

  const confirmDelete = async () => {
    if (confirming === null) return;
    setDeleting(true);
    setDeleteError(null);
    try {
      await projectsApi.remove(confirming.id);
      setConfirming(null);
      await load();
    } catch (failure) {
      setDeleteError(toAppError(failure, t("projects.errors.deleteFailed")));
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div className="mx-auto max-w-5xl space-y-5" data-testid="projects-screen">
      <div className="flex flex-wrap items-end gap-3">
        <div className="flex w-full max-w-xs items-center gap-1.5 rounded border border-input bg-background px-2 focus-within:ring-2 focus-within:ring-ring">
          <Search aria-hidden className="size-4 shrink-0 text-muted-foreground" />
          <input
            type="search"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            placeholder={t("projects.filter.placeholder")}
            aria-label={t("projects.filter.placeholder")}
            className="min-w-0 flex-1 bg-transparent py-1.5 text-sm outline-none placeholder:text-muted-foreground"
          />
        </div>
      </div>

      {batch !== null && <BatchFilterNotice />}
      {error !== null && <ErrorPanel error={error} onRetry={() => void load()} />}

      {projects === null ? (
        <div className="grid gap-4 md:grid-cols-2" aria-busy>
          {[0, 1, 2, 3].map((index) => (
            <div key={index} className="h-40 animate-pulse rounded-lg border border-border bg-surface-raised" />
          ))}
        </div>
      ) : projects.length === 0 ? (
        <EmptyState />
      ) : shown.length === 0 ? (
        <p className="rounded border border-border bg-surface-raised p-4 text-sm text-muted-foreground">{t("projects.filter.noMatches", { filter })}</p>
      ) : (
        <ul className="grid gap-4 md:grid-cols-2">
          {shown.map((project) => (
            <ProjectCard key={project.id} project={project} onDelete={() => setConfirming(project)} />
          ))}
        </ul>
      )}

      <Dialog.Root
        open={confirming !== null}
        onOpenChange={(open) => {
          if (!open && !deleting) {
            setConfirming(null);
            setDeleteError(null);
          }
        }}
      >
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
          <Dialog.Content className="fixed inset-x-0 top-1/2 z-50 mx-auto w-[min(28rem,calc(100vw-2rem))] -translate-y-1/2 space-y-3 rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30">
            <Dialog.Title className="text-base font-semibold">{t("projects.delete.title")}</Dialog.Title>
            <Dialog.Description className="text-sm text-muted-foreground">
              {t("projects.delete.warning", { name: confirming?.businessName ?? "" })}
            </Dialog.Description>
            {deleteError !== null && <ErrorPanel error={deleteError} />}
            <div className="flex justify-end gap-2 pt-2">
              <Dialog.Close asChild>
                <button type="button" className={buttonStyles.secondary} disabled={deleting} autoFocus>
                  {t("common.actions.cancel")}
                </button>
              </Dialog.Close>
              <button type="button" className={buttonStyles.destructive} disabled={deleting} aria-busy={deleting} onClick={() => void confirmDelete()} data-testid="confirm-delete">
                {deleting && <LoaderCircle aria-hidden className="size-4 animate-spin" />}
                {t("projects.delete.confirm")}
              </button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}

function EmptyState() {
  const { t } = useText();
  return (
    <div className="rounded-lg border border-dashed border-border bg-surface-raised px-6 py-12 text-center" data-testid="projects-empty">
      <Globe aria-hidden className="mx-auto size-10 text-muted-foreground/60" />
      <h3 className="mt-3 text-base font-semibold">{t("projects.empty.title")}</h3>
      <p className="mx-auto mt-1 max-w-md text-sm text-muted-foreground">{t("projects.empty.withStarters")}</p>
      <div className="mt-5 flex flex-wrap justify-center gap-2">
        <Link to="/maps" className={buttonStyles.primary}>
          <Search aria-hidden className="size-4" />
          {t("projects.empty.starters.maps")}
        </Link>
        <Link to="/ecommerce" className={buttonStyles.secondary}>
          <Store aria-hidden className="size-4" />
          {t("projects.empty.starters.ecommerce")}
        </Link>
        <Link to="/build/portfolio" className={buttonStyles.secondary}>
          <Briefcase aria-hidden className="size-4" />
          {t("projects.empty.starters.portfolio")}
        </Link>
      </div>
    </div>
  );
}

function ProjectCard({ project, onDelete }: { project: ProjectMetadata; onDelete(): void }) {
  const { t, locale } = useText();
  const navigate = useNavigate();
  const running = useStore(studioStore, (state) => isActive(state.run) && state.run.projectId === project.id);
  const badge = projectBadge(project, running);
  // A project that never built has nothing to preview or deploy: the studio is where it is repaired or started again.
  const built = hasBuilt(project);
  const url = deployedUrl(project);
  const dates = projectDates(locale, project);
  const name = project.businessName || project.id;
  const studio = () => navigate(`/studio/${encodeURIComponent(project.id)}`);
  return (
    <li className="group relative flex flex-col gap-3 rounded-lg border border-border bg-card p-4 shadow-sm transition-shadow hover:shadow-md" data-testid="project-card" data-project-id={project.id}>
      <div className="flex items-start gap-2 pe-8">
        <div className="min-w-0 flex-1">
          <h3 className="truncate font-semibold">{name}</h3>
          {project.businessCategory !== undefined && project.businessCategory !== "" && (
            <p className="truncate text-sm text-muted-foreground">{project.businessCategory}</p>
          )}
        </div>
        {badge !== null && (
          <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs font-medium ${BADGE_STYLES[badge]}`} data-testid="project-badge">
            {t(`projects.card.status.${badge}`)}
          </span>
        )}
      </div>
      <SiteCheckBadge summary={project.siteCheck} />
      <p className="text-xs text-muted-foreground">
        {t("projects.card.created", { date: dates.created })}
        {dates.updated !== null && (
          <>
            {" · "}
            {t("projects.card.updated", { date: dates.updated })}
          </>
        )}
      </p>
      {url !== null && (
        <p dir="ltr" className="truncate text-start font-mono text-xs text-accent-ink" title={url}>
          {url}
        </p>
      )}
      {url !== null && <SendToBusiness business={{ name, ...(project.business as object | undefined) }} url={url} />}
      {project.errorMessage !== undefined && project.errorMessage !== "" && (
        <p className="line-clamp-2 text-xs text-destructive">
          <bdi>{project.errorMessage}</bdi>
        </p>
      )}
      <div className="mt-auto flex flex-wrap gap-2">
        <button type="button" className={`${buttonStyles.primary} h-8`} onClick={studio} data-testid="project-open">
          {t(built || running ? "common.actions.open" : "projects.card.openStudio")}
        </button>
        {built && (
          <>
            <button type="button" className={`${buttonStyles.secondary} h-8`} onClick={studio}>
              <Play aria-hidden className="size-3.5" />
              {t("projects.card.preview")}
            </button>
            <button type="button" className={`${buttonStyles.secondary} h-8`} onClick={studio}>
              <Rocket aria-hidden className="size-3.5" />
              {t("projects.card.deploy")}
            </button>
          </>
        )}
        {url !== null && (
          <button type="button" className={`${buttonStyles.ghost} h-8`} onClick={() => void openInSiteWindow(url).catch(() => undefined)}>
            <ExternalLink aria-hidden className="size-3.5 rtl:-scale-x-100" />
            {t("projects.card.openSite")}
          </button>
        )}
      </div>
      <button
        type="button"
        className={`${buttonStyles.icon} absolute end-3 top-3 opacity-0 focus-visible:opacity-100 group-hover:opacity-100`}
        aria-label={t("projects.card.deleteNamed", { name })}
        onClick={onDelete}
        data-testid="project-delete"
      >
        <Trash2 aria-hidden className="size-4" />
      </button>
    </li>
  );
}
