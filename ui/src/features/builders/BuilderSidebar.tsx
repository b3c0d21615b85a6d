import * as Dialog from "@radix-ui/react-dialog";
import { Check, ChevronRight, CircleAlert, Circle, Loader2, Minus } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { TextKey } from "../../i18n/text";
import { STYLE_KEYS, type StyleKey } from "../studio/engine/prompts";
import { Advanced } from "../../ui/Advanced";
import { Card } from "../../ui/Card";
import { OUTPUT_LINES, formatElapsed, isBusyStage, type RunStep, type RunView } from "./buildRun";
import type { SummaryRow } from "./summary";

export interface SidebarTexts {
  working: string;
  build: string;
  buildAgain: string;
  instructionsHint: string;
  instructionsPlaceholder: string;
}

function SummaryValue({ row }: { row: SummaryRow }) {
  const { t, number } = useText();
  const value = row.value;
  if ("key" in value) return <span className="text-muted-foreground">{t(value.key)}</span>;
  if ("count" in value) return <span>{number(value.count)}</span>;
  return (
    <bdi dir="auto" className="break-words">
      {value.text}
    </bdi>
  );
}

function StepIcon({ status }: { status: RunStep["status"] }) {
  if (status === "running") return <Loader2 aria-hidden className="size-4 animate-spin text-accent-ink" />;
  if (status === "success") return <Check aria-hidden className="size-4 text-success" />;
  if (status === "error") return <CircleAlert aria-hidden className="size-4 text-destructive" />;
  if (status === "skipped") return <Minus aria-hidden className="size-4 text-muted-foreground" />;
  return <Circle aria-hidden className="size-4 text-muted-foreground/60" />;
}

export function StepList({ steps }: { steps: readonly RunStep[] }) {
  const { t } = useText();
  return (
    <ol className="space-y-1.5" data-testid="build-steps">
      {steps.map((step) => (
        <li key={step.id} data-status={step.status} className="flex items-center gap-2 text-sm">
          <StepIcon status={step.status} />
          <span className={step.status === "pending" ? "text-muted-foreground" : ""}>{t(`generate.step.${step.id}` as TextKey)}</span>
          {step.detail !== undefined && (
            <bdi dir="auto" className="ms-auto truncate text-xs text-muted-foreground">
              {step.detail}
            </bdi>
          )}
        </li>
      ))}
    </ol>
  );
}

/** The stop button of a run, which asks before it stops anything. */
export function StopButton({ stopping, onStop }: { stopping: boolean; onStop(): void }) {
  const { t } = useText();
  const [open, setOpen] = useState(false);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button type="button" className={buttonStyles.secondary} disabled={stopping}>
          {stopping ? t("common.state.stopping") : t("common.actions.stop")}
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/40" />
        <Dialog.Content className="fixed start-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-y-1/2 space-y-4 rounded border bg-popover p-5 text-popover-foreground shadow-lg ltr:-translate-x-1/2 rtl:translate-x-1/2">
          <Dialog.Title className="text-base font-semibold">{t("common.stop.title")}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">{t("common.stop.body")}</Dialog.Description>
          <div className="flex justify-end gap-2">
            <Dialog.Close asChild>
              <button type="button" className={buttonStyles.secondary}>
                {t("common.actions.cancel")}
              </button>
            </Dialog.Close>
            <button
              type="button"
              className={buttonStyles.destructive}
              onClick={() => {
                setOpen(false);
                onStop();
              }}
            >
              {t("common.stop.confirm")}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** A running timer from `since`, ticking once a second. */
function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <span dir="ltr" className="font-mono text-xs tabular-nums text-muted-foreground">
      {formatElapsed(now - since)}
    </span>
  );
}

/**
 * The sidebar of both builders: what will be built and what stops it, the
 * visual style, the extra wishes and the TypeScript switch, and the build
 * with its progress — or, when another run was already going when the
 * screen opened, the card that leads to it.
 */
export function BuilderSidebar({
  texts,
  summary,
  problems,
  style,
  onStyle,
  instructions,
  onInstructions,
  typescript,
  onTypescript,
  run,
  inherited,
  started,
  startedAt,
  onBuild,
  onStop,
  onOpenProject,
}: {
  texts: SidebarTexts;
  summary: SummaryRow[];
  problems: TextKey[];
  style: StyleKey;
  onStyle(style: StyleKey): void;
  instructions: string;
  onInstructions(text: string): void;
  typescript: boolean;
  onTypescript(on: boolean): void;
  run: RunView;
  /** A run was busy when the screen opened; this screen does not start another. */
  inherited: boolean;
  /** A build has been started from this screen. */
  started: boolean;
  startedAt: number | null;
  onBuild(): void;
  onStop(): void;
  onOpenProject(projectId: string): void;
}) {
  const { t } = useText();
  const instructionsId = useId();
  const busy = isBusyStage(run.stage);
  const disabled = busy;
  const hasProject = run.projectId !== null;
  const lines = run.logs.slice(-OUTPUT_LINES);
  const endTitle = useRef<HTMLSpanElement>(null);
  const wasBusy = useRef(busy);
  useEffect(() => {
    // A run that fails does so far below the form the user scrolled through:
    // bring its titled outcome and error into view and give it the focus,
    // so the failure is seen and read out rather than passing unnoticed.
    if (wasBusy.current && !busy && run.stage === "failed") {
      const title = endTitle.current;
      if (title !== null) {
        if (typeof title.scrollIntoView === "function") title.scrollIntoView({ block: "start", behavior: "smooth" });
        title.focus({ preventScroll: true });
      }
    }
    wasBusy.current = busy;
  }, [busy, run.stage]);

  return (
    <aside className="space-y-4" data-testid="builder-sidebar">
      <Card title={t("builders.sidebar.summaryTitle")} hint={t("builders.sidebar.summaryHint")} testId="builder-summary">
        <dl className="space-y-1.5 text-sm">
          {summary.map((row) => (
            <div key={row.label} className="flex justify-between gap-3">
              <dt className="text-muted-foreground">{t(row.label)}</dt>
              <dd className="min-w-0 text-end font-medium">
                <SummaryValue row={row} />
              </dd>
            </div>
          ))}
        </dl>
        {problems.length > 0 && (
          // The alert role sits on a wrapper: on the list itself it would
          // take away the list's meaning from its items.
          <div role="alert" data-testid="builder-problems">
            <ul className="space-y-1 text-sm text-destructive">
              {problems.map((problem) => (
                <li key={problem}>{t(problem)}</li>
              ))}
            </ul>
          </div>
        )}
      </Card>

      <Card title={t("builders.sidebar.styleTitle")} hint={t("builders.sidebar.styleHint")}>
        <div className="grid grid-cols-2 gap-2">
          {STYLE_KEYS.map((key) => (
            <button
              key={key}
              type="button"
              aria-pressed={style === key}
              disabled={disabled}
              onClick={() => onStyle(key)}
              data-testid={`style-${key}`}
              className="rounded border bg-surface-raised p-2.5 text-start text-xs transition-colors hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60 aria-pressed:border-accent-ink aria-pressed:bg-accent aria-pressed:text-accent-foreground"
            >
              <span className="block text-sm font-semibold">{t(`builders.styles.${key}.label` as TextKey)}</span>
              <span className="mt-0.5 block text-muted-foreground">{t(`builders.styles.${key}.description` as TextKey)}</span>
            </button>
          ))}
        </div>
      </Card>

      <Card title={t("builders.sidebar.anythingElseTitle")}>
        <div className="space-y-3">
          <label htmlFor={instructionsId} className="block text-sm text-muted-foreground">
            {texts.instructionsHint}
          </label>
          <textarea
            id={instructionsId}
            rows={3}
            disabled={disabled}
            value={instructions}
            placeholder={texts.instructionsPlaceholder}
            onChange={(event) => onInstructions(event.target.value)}
            className="block w-full resize-y rounded border border-input bg-surface-raised px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
          />
          <Advanced>
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                className="size-4 rounded border-input accent-[hsl(var(--accent-ink))]"
                checked={typescript}
                disabled={disabled}
                onChange={(event) => onTypescript(event.target.checked)}
              />
              {t("builders.sidebar.typescript")}
            </label>
          </Advanced>
        </div>
      </Card>

      {inherited ? (
        <Card title={t("builders.sidebar.busyTitle")} testId="builder-busy">
          <p className="text-sm text-muted-foreground">{t("builders.sidebar.busyBody")}</p>
          <button
            type="button"
            className={buttonStyles.primary}
            disabled={run.projectId === null}
            onClick={() => run.projectId !== null && onOpenProject(run.projectId)}
          >
            {t("builders.sidebar.busyAction")}
            <ChevronRight aria-hidden className="size-4 rtl:rotate-180" />
          </button>
        </Card>
      ) : started ? (
        <Card
          testId="builder-progress"
          title={
            <span ref={endTitle} tabIndex={-1} className="flex items-center gap-2 rounded focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring" data-testid="builder-progress-title">
              {busy
                ? texts.working
                : run.stage === "stopped"
                  ? t("generate.stage.stopped")
                  : run.stage === "failed"
                    ? t("builders.sidebar.failed")
                    : t("builders.sidebar.finished")}
              {busy && startedAt !== null && <Elapsed since={startedAt} />}
            </span>
          }
        >
          <StepList steps={run.steps} />
          {run.pictureProgress != null && (
            <div className="space-y-1 text-sm" data-testid="builder-picture-progress">
              <p>{t("builders.sidebar.picturesProgress", run.pictureProgress)}</p>
              <progress className="h-1.5 w-full" max={run.pictureProgress.total} value={run.pictureProgress.done} />
            </div>
          )}
          <ErrorPanel error={run.error} />
          {lines.length > 0 && (
            <details className="text-sm">
              <summary className="cursor-pointer select-none text-muted-foreground">
                {t("builders.sidebar.outputLines", { count: lines.length })}
              </summary>
              <pre dir="ltr" className="mt-2 max-h-64 overflow-auto whitespace-pre-wrap rounded bg-surface-sunken p-2 font-mono text-xs">
                {lines.join("\n")}
              </pre>
            </details>
          )}
          <div className="flex flex-wrap gap-2">
            <button type="button" className={buttonStyles.primary} disabled={busy} onClick={onBuild} data-testid="build-button">
              {busy && <Loader2 aria-hidden className="size-4 animate-spin" />}
              {busy ? t("common.state.working") : hasProject ? texts.buildAgain : texts.build}
            </button>
            {busy && <StopButton stopping={run.stopping} onStop={onStop} />}
            {hasProject && (
              <button
                type="button"
                className={buttonStyles.secondary}
                disabled={busy}
                onClick={() => run.projectId !== null && onOpenProject(run.projectId)}
              >
                {t("common.actions.open")}
              </button>
            )}
          </div>
          {hasProject && !busy && <p className="text-xs text-muted-foreground">{t("builders.sidebar.rebuildNotice")}</p>}
        </Card>
      ) : (
        <button type="button" className={`${buttonStyles.primary} w-full py-3 text-base`} onClick={onBuild} data-testid="build-button">
          {texts.build}
        </button>
      )}
    </aside>
  );
}
