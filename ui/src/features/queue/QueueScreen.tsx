import { CircleCheck, CircleDashed, CircleX, ExternalLink, KeyRound, LoaderCircle, Pause, Play, RotateCcw, SkipForward, Trash2 } from "lucide-react";
import { memo, useEffect, useState } from "react";
import { Link, useNavigate } from "react-router-dom";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { Badge, Notice, type NoticeTone } from "../../ui/Notice";
import { buttonStyles } from "../../ui/styles";
import { progressOf, type QueueItem } from "./queueModel";
import { queueStore } from "./queueRunner";
import { SendToBusiness } from "./SendToBusiness";
import { openInSiteWindow } from "../deploy/siteWindow";

const STATE_LOOK: Record<QueueItem["state"], { tone: NoticeTone; icon: typeof CircleCheck }> = {
  waiting: { tone: "info", icon: CircleDashed },
  running: { tone: "info", icon: LoaderCircle },
  ready: { tone: "success", icon: CircleCheck },
  failed: { tone: "danger", icon: CircleX },
  skipped: { tone: "warning", icon: SkipForward },
};

/** Whole seconds as m:ss. */
function clock(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** A ticking clock while something runs, so a running item's time moves on screen. */
function useNow(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [ticking]);
  return now;
}

/**
 * An item's elapsed time. Only a running item's clock ticks, and it ticks
 * here alone, so a second passing redraws one line rather than the list.
 */
function Elapsed({ item }: { item: QueueItem }) {
  const { t } = useText();
  const now = useNow(item.state === "running" && item.startedAt !== null && item.finishedAt === null);
  if (item.startedAt === null) return null;
  const end = item.finishedAt === null ? now : Date.parse(item.finishedAt);
  return (
    <span className="text-xs tabular-nums text-muted-foreground" title={t("queue.panel.elapsed")}>
      <span className="sr-only">{t("queue.panel.elapsed")}: </span>
      {clock(end - Date.parse(item.startedAt))}
    </span>
  );
}

// A change of one item replaces that item alone (the others keep their
// objects), so memoised rows redraw only the item that changed.
const ItemRow = memo(function ItemRow({ item, deploy }: { item: QueueItem; deploy: boolean }) {
  const { t } = useText();
  const navigate = useNavigate();
  const look = STATE_LOOK[item.state];
  const Icon = look.icon;
  const deploying = item.state === "ready" && deploy && item.liveUrl === null && (item.deployCause ?? null) === null;
  return (
    // A row out of view is neither laid out nor painted until it scrolls in,
    // so a long queue costs what its visible rows cost.
    <li
      className="flex flex-col gap-2 border-b border-border px-4 py-3 [contain-intrinsic-size:auto_4.5rem] [content-visibility:auto] last:border-b-0 sm:flex-row sm:items-center"
      data-testid="queue-item"
      data-state={item.state}
    >
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <p className="truncate text-sm font-semibold">
            <bdi>{item.business.name}</bdi>
          </p>
          <Badge tone={look.tone}>
            <Icon aria-hidden className={`me-1 size-3 ${item.state === "running" ? "animate-spin" : ""}`} />
            <span data-testid="queue-item-state">{t(`queue.panel.state.${item.state}`)}</span>
          </Badge>
          {item.style !== null && <span className="text-xs text-muted-foreground">{t(`generate.style.${item.style as "modern"}.label`)}</span>}
          <Elapsed item={item} />
        </div>
        {item.state === "skipped" && <p className="text-xs text-muted-foreground">{t("queue.select.exists")}</p>}
        {item.state === "failed" && item.cause !== null && (
          <p className="break-words text-xs text-destructive" data-testid="queue-item-cause">
            <bdi>{item.cause}</bdi>
          </p>
        )}
        {deploying && <p className="text-xs text-muted-foreground">{t("queue.panel.deploying")}</p>}
        {item.liveUrl !== null && (
          <p className="flex items-center gap-1 text-xs">
            <span className="font-medium text-success">{t("queue.panel.live")}:</span>
            {/* The live site opens in the site window, as the projects screen opens it. */}
            <button type="button" dir="ltr" className={buttonStyles.link} data-testid="queue-item-live" onClick={() => void openInSiteWindow(item.liveUrl!).catch(() => undefined)}>
              {item.liveUrl}
              <ExternalLink aria-hidden className="size-3" />
            </button>
          </p>
        )}
        {(item.deployCause ?? null) !== null && (
          <p className="break-words text-xs text-destructive">
            <bdi>{t("queue.panel.notDeployed", { cause: item.deployCause ?? "" })}</bdi>
          </p>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {item.liveUrl !== null && <SendToBusiness business={item.business} url={item.liveUrl} />}
        {item.state === "ready" && item.projectId !== null && (
          <button
            type="button"
            className={buttonStyles.secondary}
            onClick={() => navigate(`/studio/${encodeURIComponent(item.projectId!)}`)}
            data-testid="queue-item-open"
          >
            {t("queue.panel.open")}
            <span className="sr-only">
              : <bdi>{item.business.name}</bdi>
            </span>
          </button>
        )}
        {item.state === "skipped" && (
          <button type="button" className={buttonStyles.secondary} onClick={() => void queueStore.getState().include(item.id)} aria-label={t("queue.panel.includeFor", { business: item.business.name })}>
            {t("queue.select.include")}
          </button>
        )}
        {(item.state === "waiting" || item.state === "skipped") && (
          <button
            type="button"
            className={buttonStyles.icon}
            onClick={() => void queueStore.getState().remove(item.id)}
            aria-label={t("queue.panel.removeFor", { business: item.business.name })}
            title={t("queue.panel.remove")}
            data-testid="queue-item-remove"
          >
            <Trash2 aria-hidden className="size-4" />
          </button>
        )}
      </div>
    </li>
  );
});

/** The queue screen (/queue): progress, the pause and its reason, every item, and the summary when it has ended. */
export function QueueScreen() {
  const { t } = useText();
  const queue = useStore(queueStore, (state) => state.queue);
  const loaded = useStore(queueStore, (state) => state.loaded);
  const error = useStore(queueStore, (state) => state.error);
  const openKeyDialog = useShell((state) => state.openApiKeyDialog);
  const progress = queue === null ? null : progressOf(queue);

  if (queue === null || progress === null) {
    return (
      <div className="mx-auto max-w-xl space-y-4">
        <ErrorPanel error={error} onDismiss={() => queueStore.getState().clearError()} />
        {loaded && (
          <div className="rounded-lg border border-dashed border-border bg-surface-raised px-6 py-12 text-center" data-testid="queue-empty">
            <p className="text-sm text-muted-foreground">{t("queue.panel.empty")}</p>
            <Link to="/maps" className={`${buttonStyles.primary} mt-4`}>
              {t("queue.panel.toSearch")}
            </Link>
          </div>
        )}
      </div>
    );
  }

  const pauseReason = queue.paused ? (queue.pauseReason ?? "user") : null;
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4" data-testid="queue-screen">
      <section className="flex flex-wrap items-center gap-3">
        <h2 className="text-2xl font-semibold" data-testid="queue-progress">
          {t("queue.nav.progress", { done: progress.done, total: progress.total })}
        </h2>
        <div
          role="progressbar"
          aria-label={t("queue.panel.title")}
          aria-valuemin={0}
          aria-valuemax={progress.total}
          aria-valuenow={progress.done}
          className="h-2 min-w-40 flex-1 overflow-hidden rounded-full bg-surface-sunken"
        >
          <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${progress.total === 0 ? 0 : (progress.done / progress.total) * 100}%` }} />
        </div>
        <div className="flex flex-wrap gap-2">
          {!progress.ended &&
            (queue.paused ? (
              <button type="button" className={buttonStyles.primary} onClick={() => void queueStore.getState().resume()} data-testid="queue-resume">
                {/* A media control keeps its direction in either language. */}
                <Play aria-hidden className="size-4" />
                {t("queue.panel.resume")}
              </button>
            ) : (
              <button type="button" className={buttonStyles.secondary} onClick={() => void queueStore.getState().pause()} data-testid="queue-pause">
                <Pause aria-hidden className="size-4" />
                {t("queue.panel.pause")}
              </button>
            ))}
          {progress.failed > 0 && (
            <button type="button" className={buttonStyles.secondary} onClick={() => void queueStore.getState().retryFailed()} data-testid="queue-retry">
              <RotateCcw aria-hidden className="size-4" />
              {t("queue.panel.retryFailed")}
            </button>
          )}
        </div>
      </section>

      <ErrorPanel error={error} onDismiss={() => queueStore.getState().clearError()} />

      {pauseReason !== null && !progress.ended && (
        <Notice tone={pauseReason === "key" ? "danger" : "warning"} testId="queue-paused">
          <div className="flex flex-wrap items-center gap-3">
            <span className="flex-1" data-pause-reason={pauseReason}>
              {t(`queue.panel.paused.${pauseReason}`)}
            </span>
            {pauseReason === "key" && (
              <button type="button" className={buttonStyles.primary} onClick={openKeyDialog} data-testid="queue-add-key">
                <KeyRound aria-hidden className="size-4" />
                {t("queue.panel.addKey")}
              </button>
            )}
          </div>
        </Notice>
      )}

      {progress.ended && (
        <section className="space-y-2 rounded-lg border border-success/40 bg-success/10 p-4" data-testid="queue-summary" aria-live="polite">
          <h3 className="text-base font-semibold">{t("queue.panel.summary.title")}</h3>
          <p className="text-sm">{t("queue.panel.summary.body", { ready: progress.ready, failed: progress.failed, skipped: progress.skipped })}</p>
          <div className="flex flex-wrap gap-3">
            <Link to={`/projects?batch=${encodeURIComponent(queue.batchId)}`} className={buttonStyles.link} data-testid="queue-summary-projects">
              {t("queue.panel.summary.projects")}
            </Link>
            <button type="button" className={buttonStyles.ghost} onClick={() => void queueStore.getState().clear()} data-testid="queue-clear">
              {t("queue.panel.clear")}
            </button>
          </div>
        </section>
      )}

      <section aria-label={t("queue.panel.items")} className="rounded-lg border border-border bg-card">
        <ul>
          {queue.items.map((item) => (
            <ItemRow key={item.id} item={item} deploy={queue.options.deploy} />
          ))}
        </ul>
      </section>
    </div>
  );
}
