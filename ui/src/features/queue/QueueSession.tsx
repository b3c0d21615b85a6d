import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { DialogActions, DialogCancel, DialogShell } from "../../ui/DialogShell";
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
  const { t } = useText();
  const asking = useStore(queueStore, (state) => state.asking);
  return (
    <DialogShell
      open={asking}
      onClose={() => queueStore.getState().answer("cancel")}
      title={t("queue.manual.title")}
      description={t("queue.manual.body")}
      testId="queue-manual-dialog"
    >
      <DialogActions>
        <DialogCancel />
        <button type="button" className={buttonStyles.secondary} onClick={() => queueStore.getState().answer("pause")} data-testid="queue-manual-pause">
          {t("queue.manual.pause")}
        </button>
        {/* Waiting loses no work, so it takes the focus and Enter. */}
        <button type="button" className={buttonStyles.primary} onClick={() => queueStore.getState().answer("wait")} autoFocus data-testid="queue-manual-wait">
          {t("queue.manual.wait")}
        </button>
      </DialogActions>
    </DialogShell>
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
