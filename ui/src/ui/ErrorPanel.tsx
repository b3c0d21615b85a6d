import { CircleX, Info, TriangleAlert, X } from "lucide-react";
import { useContext, useId, useState } from "react";
import { useText } from "../i18n/lookup";
import type { AppError } from "../core/errors";
import { KeyActionContext } from "./keyAction";
import { buttonStyles } from "./styles";

type Tone = "neutral" | "amber" | "red";

function toneOf(error: AppError): Tone {
  if (error.kind === "cancelled") return "neutral";
  if (error.kind === "validation" || error.kind === "parse") return "amber";
  return "red";
}

const TONE_STYLES: Record<Tone, { edge: string; icon: string }> = {
  neutral: { edge: "border-s-muted-foreground", icon: "text-muted-foreground" },
  amber: { edge: "border-s-warning", icon: "text-warning" },
  red: { edge: "border-s-destructive", icon: "text-destructive" },
};

/**
 * The panel every screen uses to show an AppError: title, message, hint,
 * folded technical details, and Retry (only for retryable errors) and
 * dismiss buttons when the screen offers those actions.
 */
export function ErrorPanel({
  error,
  onRetry,
  onDismiss,
}: {
  error: AppError | null | undefined;
  onRetry?: () => void;
  onDismiss?: () => void;
}) {
  const { t, message } = useText();
  const [detailsOpen, setDetailsOpen] = useState(false);
  const detailsId = useId();
  const addKey = useContext(KeyActionContext);
  if (error === null || error === undefined) return null;

  const tone = toneOf(error);
  const Icon = tone === "neutral" ? Info : tone === "amber" ? TriangleAlert : CircleX;
  return (
    <div
      role="alert"
      className={`flex gap-3 rounded border border-s-4 bg-surface-raised p-3 text-sm ${TONE_STYLES[tone].edge}`}
    >
      <Icon aria-hidden className={`mt-0.5 size-4 shrink-0 ${TONE_STYLES[tone].icon}`} />
      <div className="min-w-0 flex-1 space-y-1">
        <p className="font-semibold">{message(error.text.title)}</p>
        {/* Core messages are English even in the Arabic interface; isolating
            them keeps their punctuation in place. */}
        <p>
          <bdi>{message(error.text.message)}</bdi>
        </p>
        {error.text.hint !== undefined && (
          <p className="text-muted-foreground">
            <bdi>{message(error.text.hint)}</bdi>
          </p>
        )}
        {error.details !== undefined && (
          <div>
            <button
              type="button"
              className="text-xs font-medium text-accent-ink underline-offset-2 hover:underline"
              aria-expanded={detailsOpen}
              aria-controls={detailsId}
              onClick={() => setDetailsOpen((open) => !open)}
            >
              {t(detailsOpen ? "common.errors.hideDetails" : "common.errors.showDetails")}
            </button>
            {detailsOpen && (
              <pre
                id={detailsId}
                dir="ltr"
                className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap rounded bg-surface-sunken p-2 font-mono text-xs"
              >
                {error.details}
              </pre>
            )}
          </div>
        )}
        {addKey !== null && error.kind === "auth" && (
          <button type="button" className={`${buttonStyles.primary} mt-1`} onClick={addKey} data-testid="error-add-key">
            {t("settings.subscription.addKey")}
          </button>
        )}
        {onRetry !== undefined && error.retryable && (
          <button type="button" className={`${buttonStyles.secondary} mt-1`} onClick={onRetry}>
            {t("common.actions.retry")}
          </button>
        )}
      </div>
      {onDismiss !== undefined && (
        <button type="button" className={buttonStyles.icon} aria-label={t("common.errors.dismiss")} onClick={onDismiss}>
          <X aria-hidden className="size-4" />
        </button>
      )}
    </div>
  );
}
