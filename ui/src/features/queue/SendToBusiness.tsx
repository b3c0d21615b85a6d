import { Copy, Send } from "lucide-react";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { openExternal } from "../../core/client";
import { toAppError } from "../../core/errors";
import { useText } from "../../i18n/lookup";
import { buttonStyles } from "../../ui/styles";
import type { BusinessRecord } from "../studio/engine/records";
import { fillTemplate, sendTarget, sendTemplate } from "./sendMessage";
import { sendTemplateStore } from "./sendTemplates";

/**
 * "Send to the business" for a site with a live address: opens a WhatsApp
 * chat or an e-mail to the business with the message, in the system's
 * browser, or copies the message when the record has neither. Nothing is
 * sent by Corvane.
 */
export function SendToBusiness({ business, url }: { business: Pick<BusinessRecord, "name" | "whatsapp" | "phone" | "email">; url: string }) {
  const { t, locale, message } = useText();
  const [note, setNote] = useState<string | null>(null);
  const templates = useStore(sendTemplateStore, (state) => state.templates);
  // Until the user's own template is read, the message is not yet known.
  const loaded = useStore(sendTemplateStore, (state) => state.loaded);
  useEffect(() => void sendTemplateStore.getState().load(), []);
  const text = fillTemplate(sendTemplate(locale, templates), business.name, url);
  const target = sendTarget(business, text, t("queue.send.subject"));

  async function copy() {
    try {
      await navigator.clipboard.writeText(text);
      setNote(t("queue.send.copied"));
    } catch (failure) {
      setNote(message(toAppError(failure).text.message));
    }
  }

  async function send() {
    if (target.kind === "copy") return copy();
    try {
      await openExternal(target.address);
    } catch (failure) {
      setNote(message(toAppError(failure).text.message));
    }
  }

  return (
    <div className="flex flex-wrap items-center gap-2">
      <button type="button" className={buttonStyles.secondary} onClick={() => void send()} disabled={!loaded} data-testid="send-to-business" title={t(target.kind === "whatsapp" ? "queue.send.whatsapp" : target.kind === "email" ? "queue.send.email" : "queue.send.noContact")}>
        <Send aria-hidden className="size-4 rtl:-scale-x-100" />
        {t("queue.send.action")}
      </button>
      {target.kind !== "copy" && (
        <button type="button" className={buttonStyles.icon} onClick={() => void copy()} aria-label={t("queue.send.copy")} title={t("queue.send.copy")}>
          <Copy aria-hidden className="size-4" />
        </button>
      )}
      {note !== null && (
        <span role="status" className="text-xs text-muted-foreground">
          {note}
        </span>
      )}
    </div>
  );
}
