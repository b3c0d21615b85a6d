import { useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { textFor, type Locale } from "../../i18n/text";
import { Card } from "../../ui/Card";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { TextAreaField } from "../../ui/Field";
import { buttonStyles } from "../../ui/styles";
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
  // The user's own text, or null for the default; the default itself is read
  // at each render, since the other language's table may arrive after the
  // card has opened.
  const [own, setOwn] = useState<string | null>(() => sendTemplateStore.getState().templates[locale] ?? null);
  const pending = useRef<{ text: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const fallback = textFor(locale, "queue.send.template");
  const text = own ?? fallback;

  function flush() {
    if (pending.current === null) return;
    clearTimeout(pending.current.timer);
    const value = pending.current.text;
    pending.current = null;
    // The default typed back by hand is the default, not a text of the user's.
    void sendTemplateStore.getState().save(locale, value === textFor(locale, "queue.send.template") ? "" : value);
  }

  function change(value: string) {
    setOwn(value);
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
            setOwn(null);
            void sendTemplateStore.getState().save(locale, "");
          }}
        >
          {t("queue.send.reset")}
        </button>
      )}
    </div>
  );
}
