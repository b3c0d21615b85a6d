import * as Dialog from "@radix-ui/react-dialog";
import { CircleCheck, CircleDashed, CircleMinus, CircleX, LoaderCircle, Square } from "lucide-react";
import { useState } from "react";
import { useText } from "../../../i18n/lookup";
import { buttonStyles } from "../../../ui/styles";
import type { StepStatus } from "../store";
import { studioActions, useStudioPick } from "./useStudio";

const ICONS: Record<StepStatus, { icon: typeof CircleCheck; className: string }> = {
  pending: { icon: CircleDashed, className: "text-muted-foreground/60" },
  running: { icon: LoaderCircle, className: "animate-spin text-accent-ink" },
  success: { icon: CircleCheck, className: "text-success" },
  error: { icon: CircleX, className: "text-destructive" },
  skipped: { icon: CircleMinus, className: "text-muted-foreground" },
};

/** The six steps of the run in progress, with the button that stops it. */
export function StepList() {
  const { t } = useText();
  const { steps, stopping } = useStudioPick((state) => ({ steps: state.steps, stopping: state.stopping }));
  const [asking, setAsking] = useState(false);
  return (
    <div className="flex items-center gap-3 border-b border-border bg-surface-raised px-3 py-2" data-testid="step-list">
      <ol className="flex min-w-0 flex-1 flex-wrap items-center gap-x-4 gap-y-1 text-xs">
        {steps.map((step) => {
          const { icon: Icon, className } = ICONS[step.status];
          return (
            <li key={step.id} className={`flex items-center gap-1.5 ${step.status === "running" ? "font-medium text-foreground" : "text-muted-foreground"}`}>
              <Icon aria-hidden className={`size-3.5 shrink-0 ${className}`} />
              <span>{t(`generate.step.${step.id}`)}</span>
              {step.detail !== undefined && (
                <bdi dir="ltr" className="text-[11px] text-muted-foreground">
                  {step.detail}
                </bdi>
              )}
            </li>
          );
        })}
      </ol>
      <button type="button" className={`${buttonStyles.secondary} h-7 px-2 text-xs`} disabled={stopping} onClick={() => setAsking(true)}>
        {stopping ? <LoaderCircle aria-hidden className="size-3 animate-spin" /> : <Square aria-hidden className="size-3" />}
        {t(stopping ? "common.state.stopping" : "common.actions.stop")}
      </button>
      <StopDialog open={asking} onOpenChange={setAsking} />
    </div>
  );
}

/** Asks before stopping: an unfinished site is not usable. */
export function StopDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const { t } = useText();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content className="fixed inset-x-0 top-1/2 z-50 mx-auto w-[min(26rem,calc(100vw-2rem))] -translate-y-1/2 space-y-3 rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30">
          <Dialog.Title className="text-base font-semibold">{t("common.stop.title")}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">{t("common.stop.body")}</Dialog.Description>
          <div className="flex justify-end gap-2 pt-2">
            <Dialog.Close asChild>
              <button type="button" className={buttonStyles.secondary} autoFocus>
                {t("common.actions.cancel")}
              </button>
            </Dialog.Close>
            <button
              type="button"
              className={buttonStyles.destructive}
              onClick={() => {
                onOpenChange(false);
                void studioActions().stopBuild();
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
