import { LoaderCircle, RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { AppError, toAppError } from "../../core/errors";
import type { VersionFileDiff, VersionSummary } from "../../core/types";
import { useText, type TextTools } from "../../i18n/lookup";
import { textRef } from "../../i18n/text";
import { usePreferences } from "../../shell/preferences";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { Hint } from "../../ui/Hint";
import { buttonStyles } from "../../ui/styles";
import { canStart } from "../studio/store";
import { studioActions, useStudioPick } from "../studio/screen/useStudio";
import { historyApi } from "./api";
import type { DiffHandle, DiffLayout } from "./mergeView";
import { historyCause, relativeTime } from "./versions";

type MergeModule = typeof import("./mergeView");

// The merge view's chunk is fetched once, when a diff is first shown.
let mergeModule: Promise<MergeModule> | null = null;
function loadMergeModule(): Promise<MergeModule> {
  if (mergeModule === null) {
    mergeModule = import("./mergeView").catch((failure: unknown) => {
      mergeModule = null;
      throw failure;
    });
  }
  return mergeModule;
}

function whenText(iso: string, now: number, text: TextTools): string {
  const when = relativeTime(iso, now);
  if (when.key === "date") return text.date(when.date, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
  const format = new Intl.RelativeTimeFormat(text.locale === "ar" ? "ar-u-nu-latn" : "en", { numeric: "auto" });
  if (when.key === "justNow") return format.format(0, "second");
  return format.format(-when.count, when.key === "minutes" ? "minute" : when.key === "hours" ? "hour" : "day");
}

/**
 * The studio's History panel: the project's versions newest first, what the
 * chosen one changed file by file, and the way back to it. The version the
 * live deployment came from is marked.
 */
export function HistoryPanel() {
  const text = useText();
  const { t, number } = text;
  const { projectId, versions, historyMore, historyError, deployment, run } = useStudioPick((state) => ({
    projectId: state.projectId,
    versions: state.versions,
    historyMore: state.historyMore,
    historyError: state.historyError,
    deployment: state.deployment ?? state.project?.deployment ?? null,
    run: state.run,
  }));
  const [selected, setSelected] = useState<string | null>(null);
  const [layout, setLayout] = useState<DiffLayout>("split");
  const listRef = useRef<HTMLUListElement>(null);
  const liveVersion = deployment?.status === "ready" ? deployment.version : undefined;
  const chosen = versions.find((version) => version.id === selected) ?? null;
  const now = Date.now();

  // A version that left the list (another project opened) is no longer chosen.
  useEffect(() => {
    if (selected !== null && chosen === null) setSelected(null);
  }, [selected, chosen]);

  if (historyError !== null) {
    return (
      <div className="p-4" data-testid="history-error">
        <ErrorPanel error={new AppError({ message: textRef("studio.history.unreadable", { cause: historyCause(historyError.message) }), kind: historyError.kind })} />
      </div>
    );
  }

  return (
    <div
      className="flex h-full min-h-0"
      data-testid="history-panel"
      onKeyDown={(event) => {
        // Escape leaves the diff and goes back to the version in the list.
        if (event.key !== "Escape" || selected === null) return;
        event.stopPropagation();
        listRef.current?.querySelector<HTMLButtonElement>(`[data-version="${selected}"]`)?.focus();
      }}
    >
      <div className="flex w-56 shrink-0 flex-col border-e border-border bg-surface-sunken xl:w-72">
        {versions.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground" data-testid="history-empty">
            {t("studio.history.empty")}
          </p>
        ) : (
          <ul ref={listRef} aria-label={t("studio.history.listAria")} className="min-h-0 flex-1 overflow-auto p-1" data-testid="history-list">
            {versions.map((version, index) => (
              <li key={version.id}>
                <button
                  type="button"
                  aria-pressed={version.id === selected}
                  data-version={version.id}
                  data-testid="history-row"
                  onClick={() => setSelected(version.id)}
                  className="w-full rounded px-2 py-1.5 text-start hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring aria-pressed:bg-accent aria-pressed:text-accent-foreground"
                >
                  <span className="flex items-center gap-1.5">
                    <bdi className="min-w-0 flex-1 truncate text-sm font-medium" data-testid="history-message">
                      {version.message}
                    </bdi>
                    {index === 0 && <span className="shrink-0 rounded bg-secondary px-1.5 text-[11px]">{t("studio.history.latest")}</span>}
                    {version.id === liveVersion && (
                      <span className="shrink-0 rounded bg-primary px-1.5 text-[11px] text-primary-foreground" title={t("studio.history.liveHint")} data-testid="history-live">
                        {t("studio.history.live")}
                      </span>
                    )}
                  </span>
                  <span className="flex gap-2 text-xs text-muted-foreground">
                    <span>{whenText(version.time, now, text)}</span>
                    <span dir="ltr">
                      <span className="text-success">+{number(version.added)}</span> <span className="text-destructive">−{number(version.removed)}</span>
                    </span>
                  </span>
                  <bdi dir="ltr" className="block truncate font-mono text-[11px] text-muted-foreground">
                    {version.files.map((file) => file.path).join(", ")}
                  </bdi>
                </button>
              </li>
            ))}
            {historyMore && (
              <li className="p-1">
                <button type="button" className={`${buttonStyles.ghost} h-8 w-full`} onClick={() => void studioActions().loadHistory(true)}>
                  {t("studio.history.more")}
                </button>
              </li>
            )}
          </ul>
        )}
      </div>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">
        {chosen === null || projectId === null ? (
          <p className="p-4 text-sm text-muted-foreground">{t("studio.history.pick")}</p>
        ) : (
          <VersionDetails
            key={chosen.id}
            projectId={projectId}
            version={chosen}
            layout={layout}
            onLayout={setLayout}
            canRestore={canStart(run) && chosen.id !== versions[0]?.id}
          />
        )}
      </div>
    </div>
  );
}

type DiffState = { phase: "loading" } | { phase: "ready"; files: VersionFileDiff[] } | { phase: "failed"; error: AppError };

function VersionDetails(props: { projectId: string; version: VersionSummary; layout: DiffLayout; onLayout(layout: DiffLayout): void; canRestore: boolean }) {
  const { projectId, version, layout } = props;
  const text = useText();
  const { t } = text;
  const [diff, setDiff] = useState<DiffState>({ phase: "loading" });

  useEffect(() => {
    let live = true;
    setDiff({ phase: "loading" });
    historyApi.diff(projectId, version.id).then(
      (files) => live && setDiff({ phase: "ready", files }),
      (failure: unknown) => live && setDiff({ phase: "failed", error: toAppError(failure, t("studio.history.diffFailed")) }),
    );
    return () => {
      live = false;
    };
  }, [projectId, version.id, t]);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="history-details">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
        <div className="min-w-0 basis-full">
          <bdi className="block truncate text-sm font-semibold">{version.message}</bdi>
          <span className="text-xs text-muted-foreground">{t("studio.history.by", { author: version.author })}</span>
        </div>
        <div role="radiogroup" aria-label={t("studio.history.layoutAria")} className="flex rounded border border-input">
          {(["split", "unified"] as const).map((choice) => (
            <button
              key={choice}
              type="button"
              role="radio"
              aria-checked={layout === choice}
              onClick={() => props.onLayout(choice)}
              className="px-2 py-1 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring aria-checked:bg-accent aria-checked:text-accent-foreground"
            >
              {t(choice === "split" ? "studio.history.split" : "studio.history.unified")}
            </button>
          ))}
        </div>
        <Hint label={t("studio.history.restoreHint")}>
          <button
            type="button"
            className={`${buttonStyles.secondary} h-8`}
            disabled={!props.canRestore}
            onClick={() => void studioActions().restoreVersion(version.id)}
            data-testid="history-restore"
          >
            <RotateCcw aria-hidden className="size-4 rtl:-scale-x-100" />
            {t("studio.history.restore")}
          </button>
        </Hint>
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-3" data-testid="history-diff">
        {diff.phase === "loading" && (
          <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
            <LoaderCircle aria-hidden className="size-4 animate-spin" />
            {t("studio.history.loadingDiff")}
          </p>
        )}
        {diff.phase === "failed" && <ErrorPanel error={diff.error} />}
        {diff.phase === "ready" && diff.files.length === 0 && <p className="text-sm text-muted-foreground">{t("studio.history.noChanges")}</p>}
        {diff.phase === "ready" && diff.files.map((file) => <FileDiffView key={file.path} file={file} layout={layout} />)}
      </div>
    </div>
  );
}

function FileDiffView({ file, layout }: { file: VersionFileDiff; layout: DiffLayout }) {
  const { t, number } = useText();
  const dark = usePreferences((state) => state.theme === "dark");
  const host = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const shown = !file.binary && !file.tooLarge;

  useEffect(() => {
    if (!shown || host.current === null) return;
    const parent = host.current;
    let handle: DiffHandle | null = null;
    let live = true;
    loadMergeModule().then(
      (module) => {
        if (!live) return;
        parent.replaceChildren();
        handle = module.showDiff({
          parent,
          path: file.path,
          before: file.before ?? "",
          after: file.after ?? "",
          layout,
          dark,
          beforeLabel: t("studio.history.before", { path: file.path }),
          afterLabel: t("studio.history.after", { path: file.path }),
        });
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
      handle?.destroy();
    };
  }, [file, layout, dark, shown, t]);

  return (
    <section className="mb-3 overflow-hidden rounded border border-border" data-testid="history-file" data-path={file.path}>
      <header className="flex items-center gap-2 border-b border-border bg-surface-sunken px-2 py-1 text-xs">
        <bdi dir="ltr" className="min-w-0 flex-1 truncate font-mono">
          {file.path}
        </bdi>
        <span className="text-muted-foreground">{t(`studio.history.fileStatus.${file.status}`)}</span>
        <span dir="ltr">
          <span className="text-success">+{number(file.added)}</span> <span className="text-destructive">−{number(file.removed)}</span>
        </span>
      </header>
      {!shown ? (
        <p className="p-2 text-xs text-muted-foreground">{t(file.binary ? "studio.history.binary" : "studio.history.tooLarge")}</p>
      ) : failed ? (
        // Without the merge chunk the two texts are shown as they are.
        <pre dir="ltr" className="max-h-96 overflow-auto p-2 text-xs" data-testid="history-plain-diff">
          {file.after ?? file.before ?? ""}
        </pre>
      ) : (
        <div ref={host} dir="ltr" className="text-xs" data-testid="history-merge" />
      )}
    </section>
  );
}
