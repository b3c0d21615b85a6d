import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { buttonStyles } from "../../ui/styles";
import { queueStore } from "./queueRunner";

/**
 * The queue's part of the shell: reads the stored queue once at start (a
 * queue cut off by the end of the last session then stands paused, ready to
 * resume), resumes a queue that a refused key paused once a key is stored,
 * and asks what to do when a manual generation meets a running queue.
 */
export function QueueSession() {
  const apiKey = useShell((state) => state.apiKey);
  const seenKey = useRef(apiKey);
  useEffect(() => {
    void queueStore.getState().load();
  }, []);
  // Only a key stored after the refusal resumes the queue; the key that was
  // refused, read again at start, does not.
  useEffect(() => {
    if (seenKey.current === apiKey) return;
    const first = seenKey.current === null;
    seenKey.current = apiKey;
    const queue = queueStore.getState().queue;
    if (!first && apiKey?.configured === true && queue !== null && queue.paused && queue.pauseReason === "key") void queueStore.getState().resume();
  }, [apiKey]);
  return <ManualRunDialog />;
}

function ManualRunDialog() {
  const { t, dir } = useText();
  const asking = useStore(queueStore, (state) => state.asking);
  return (
    <Dialog.Root
      open={asking}
      onOpenChange={(open) => {
        if (!open) queueStore.getState().answer("cancel");
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content
          dir={dir}
          data-testid="queue-manual-dialog"
          className="fixed inset-x-0 top-1/2 z-50 mx-auto w-[min(32rem,calc(100vw-2rem))] -translate-y-1/2 space-y-3 rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30"
        >
          <Dialog.Title className="text-base font-semibold">{t("queue.manual.title")}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">{t("queue.manual.body")}</Dialog.Description>
          <div className="flex flex-wrap justify-end gap-2 pt-2">
            <Dialog.Close asChild>
              <button type="button" className={buttonStyles.secondary}>
                {t("common.actions.cancel")}
              </button>
            </Dialog.Close>
            <button type="button" className={buttonStyles.secondary} onClick={() => queueStore.getState().answer("pause")} data-testid="queue-manual-pause">
              {t("queue.manual.pause")}
            </button>
            {/* Waiting loses no work, so it takes the focus and Enter. */}
            <button type="button" className={buttonStyles.primary} onClick={() => queueStore.getState().answer("wait")} autoFocus data-testid="queue-manual-wait">
              {t("queue.manual.wait")}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The navigation's queue entry text: "Queue 2 / 5" while a queue exists, else "Queue". */
export function useQueueNavLabel(): string {
  const { t } = useText();
  const queue = useStore(queueStore, (state) => state.queue);
  if (queue === null) return t("queue.nav.label");
  const done = queue.items.filter((item) => item.state === "ready" || item.state === "failed" || item.state === "skipped").length;
  return t("queue.nav.progress", { done, total: queue.items.length });
}
