import * as Dialog from "@radix-ui/react-dialog";
import { CircleCheck, CircleDashed, CircleMinus, CircleX, LoaderCircle, Square } from "lucide-react";
import { useEffect, useState } from "react";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { Step, StepStatus } from "./run";

const OUTPUT_LINES_SHOWN = 60;

const STATUS_ICONS: Record<StepStatus, { icon: typeof CircleCheck; tone: string; spin?: boolean }> = {
  pending: { icon: CircleDashed, tone: "text-muted-foreground" },
  running: { icon: LoaderCircle, tone: "text-primary", spin: true },
  success: { icon: CircleCheck, tone: "text-success" },
  error: { icon: CircleX, tone: "text-destructive" },
  skipped: { icon: CircleMinus, tone: "text-muted-foreground" },
};

/** The six steps, each with its stage text, status and detail. */
export function StepList({ steps }: { steps: readonly Step[] }) {
  const { t } = useText();
  return (
    <ol className="space-y-2" data-testid="run-steps">
      {steps.map((step) => {
        const { icon: Icon, tone, spin } = STATUS_ICONS[step.status];
        return (
          <li key={step.id} data-step={step.id} data-status={step.status} className="flex items-center gap-2 text-sm">
            <Icon aria-hidden className={`size-4 shrink-0 ${tone} ${spin === true ? "animate-spin" : ""}`} />
            <span className={step.status === "pending" ? "text-muted-foreground" : "font-medium"}>{t(`generate.step.${step.id}`)}</span>
            {step.detail !== undefined && (
              <span dir="ltr" className="truncate text-xs text-muted-foreground">
                {step.detail}
              </span>
            )}
          </li>
        );
      })}
    </ol>
  );
}

/** The run's output, folded, showing its last lines. */
export function OutputSection({ logs }: { logs: readonly string[] }) {
  const { counted } = useText();
  if (logs.length === 0) return null;
  return (
    <details className="rounded border border-border bg-surface-sunken" data-testid="run-output">
      <summary className="cursor-pointer select-none px-3 py-2 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
        {counted("generate.output.lines", logs.length)}
      </summary>
      <pre dir="ltr" className="max-h-72 overflow-auto whitespace-pre-wrap break-words border-t border-border px-3 py-2 text-start font-mono text-xs">
        {logs.slice(-OUTPUT_LINES_SHOWN).join("\n")}
      </pre>
    </details>
  );
}

/** The stop control: asks first, because a stopped site is not ready to use. */
export function StopControl({ stopping, onStop }: { stopping: boolean; onStop(): void }) {
  const { t } = useText();
  const [open, setOpen] = useState(false);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button type="button" className={buttonStyles.secondary} disabled={stopping} data-testid="stop-build">
          {stopping ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <Square aria-hidden className="size-4" />}
          {stopping ? t("common.state.stopping") : t("common.actions.stop")}
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content className="fixed inset-x-0 top-1/2 z-50 mx-auto w-[min(28rem,calc(100vw-2rem))] -translate-y-1/2 space-y-4 rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30">
          <Dialog.Title className="text-lg font-semibold">{t("common.stop.title")}</Dialog.Title>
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

/** Minutes and seconds since `since`, refreshed every second while `running`. */
export function useElapsed(running: boolean): string {
  const [start, setStart] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) {
      setStart(null);
      return;
    }
    setStart((previous) => previous ?? Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [running]);
  const seconds = start === null ? 0 : Math.max(0, Math.floor((now - start) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}
