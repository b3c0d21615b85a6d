import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { textFor, type Locale } from "../../i18n/text";
import { Card } from "../../ui/Card";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { TextAreaField } from "../../ui/Field";
import { buttonStyles } from "../../ui/styles";
import { sendTemplate } from "./sendMessage";
import { sendTemplateStore } from "./sendTemplates";

// Typing is kept in the core once the user pauses, not on every key: each
// change is a durable write of the settings file.
const SAVE_AFTER_MS = 400;

/** The settings card for the message "Send to the business" opens, one text per language, kept as typed. */
export function SendTemplateCard() {
  const { t } = useText();
  const loaded = useStore(sendTemplateStore, (state) => state.loaded);
  const error = useStore(sendTemplateStore, (state) => state.error);
  useEffect(() => void sendTemplateStore.getState().load(), []);
  return (
    <Card title={t("queue.send.settingsTitle")} hint={t("queue.send.settingsHint")} testId="settings-send-template">
      <ErrorPanel error={error} onDismiss={() => sendTemplateStore.setState({ error: null })} />
      {/* The fields start from the stored texts, so they wait for them. */}
      {loaded && (
        <>
          <TemplateField locale="en" label={t("queue.send.settingsEnglish")} />
          <TemplateField locale="ar" label={t("queue.send.settingsArabic")} />
        </>
      )}
    </Card>
  );
}

function TemplateField({ locale, label }: { locale: Locale; label: string }) {
  const { t } = useText();
  const [text, setText] = useState(() => sendTemplate(locale, sendTemplateStore.getState().templates));
  const pending = useRef<{ text: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const fallback = textFor(locale, "queue.send.template");

  function flush() {
    if (pending.current === null) return;
    clearTimeout(pending.current.timer);
    const value = pending.current.text;
    pending.current = null;
    void sendTemplateStore.getState().save(locale, value === fallback ? "" : value);
  }

  function change(value: string) {
    setText(value);
    if (pending.current !== null) clearTimeout(pending.current.timer);
    pending.current = { text: value, timer: setTimeout(flush, SAVE_AFTER_MS) };
  }

  // Leaving the screen, or closing the window, keeps what was typed last:
  // the change is handed to the core at once, before the page goes.
  useEffect(() => {
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
    };
  }, []);

  return (
    <div className="space-y-1.5">
      {/* Each text is written in its own language and direction, whatever the interface's. */}
      <div lang={locale} dir={locale === "ar" ? "rtl" : "ltr"}>
        <TextAreaField label={label} rows={2} value={text} testId={`send-template-${locale}`} onValue={change} onBlur={flush} />
      </div>
      {text !== fallback && (
        <button
          type="button"
          className={buttonStyles.link}
          onClick={() => {
            if (pending.current !== null) clearTimeout(pending.current.timer);
            pending.current = null;
            setText(fallback);
            void sendTemplateStore.getState().save(locale, "");
          }}
        >
          {t("queue.send.reset")}
        </button>
      )}
    </div>
  );
}
