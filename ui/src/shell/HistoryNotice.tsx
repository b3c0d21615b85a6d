import { X } from "lucide-react";
import { useState } from "react";
import { useText } from "../i18n/lookup";
import { ltrValue } from "../i18n/text";
import { Notice } from "../ui/Notice";
import { buttonStyles } from "../ui/styles";
import { useShell } from "./shellState";

/**
 * Tells the user, once per launch, that the chat history could not be used:
 * set aside for a new one (where the old file went; dismissible), or not
 * available at all this session (stays up, since chats are not saved).
 */
export function HistoryNotice() {
  const { t } = useText();
  const notice = useShell((state) => state.workspace?.historyNotice);
  const [dismissed, setDismissed] = useState(false);
  if (notice === undefined || (dismissed && notice.available)) return null;
  return (
    <div className="px-6 pt-4" data-testid="history-notice">
      <Notice tone="warning">
        <div className="flex items-start gap-2">
          <p className="min-w-0 flex-1">
            <bdi>{notice.available ? t("settings.workspace.historyMoved", { path: ltrValue(notice.movedTo ?? "") }) : t("settings.workspace.historyUnavailable")}</bdi>
          </p>
          {notice.available && (
            <button type="button" className={`${buttonStyles.icon} size-6`} aria-label={t("common.actions.dismiss")} onClick={() => setDismissed(true)}>
              <X aria-hidden className="size-3.5" />
            </button>
          )}
        </div>
      </Notice>
    </div>
  );
}
