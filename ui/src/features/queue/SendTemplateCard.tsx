import { useState } from "react";
import { useText } from "../../i18n/lookup";
import { textFor, type Locale } from "../../i18n/text";
import { Card } from "../../ui/Card";
import { TextAreaField } from "../../ui/Field";
import { buttonStyles } from "../../ui/styles";
import { saveSendTemplate, sendTemplate } from "./sendMessage";

/** The settings card for the message "Send to the business" opens, one text per language, kept as typed. */
export function SendTemplateCard() {
  const { t } = useText();
  return (
    <Card title={t("queue.send.settingsTitle")} hint={t("queue.send.settingsHint")} testId="settings-send-template">
      <TemplateField locale="en" label={t("queue.send.settingsEnglish")} />
      <TemplateField locale="ar" label={t("queue.send.settingsArabic")} />
    </Card>
  );
}

function TemplateField({ locale, label }: { locale: Locale; label: string }) {
  const { t } = useText();
  const [text, setText] = useState(() => sendTemplate(locale));
  const fallback = textFor(locale, "queue.send.template");
  return (
    <div className="space-y-1.5">
      {/* Each text is written in its own language and direction, whatever the interface's. */}
      <div lang={locale} dir={locale === "ar" ? "rtl" : "ltr"}>
      <TextAreaField
        label={label}
        rows={2}
        value={text}
        testId={`send-template-${locale}`}
        onValue={(value) => {
          setText(value);
          saveSendTemplate(locale, value);
        }}
      />
      </div>
      {text !== fallback && (
        <button
          type="button"
          className={buttonStyles.link}
          onClick={() => {
            setText(fallback);
            saveSendTemplate(locale, "");
          }}
        >
          {t("queue.send.reset")}
        </button>
      )}
    </div>
  );
}
