import * as RadioGroup from "@radix-ui/react-radio-group";
import { useText } from "../i18n/lookup";
import { isLocale, textFor, type Locale } from "../i18n/text";
import { usePreferences } from "./preferences";
import { Hint } from "../ui/Hint";

// Each language is named in its own language and script, whichever
// language the interface is in. Every table writes the names that way, so
// the English one, which is always loaded, serves both.
const OWN_NAMES: Record<Locale, string> = {
  en: textFor("en", "common.language.english"),
  ar: textFor("en", "common.language.arabic"),
};

/**
 * Two radio buttons, one per language. Radix's roving focus moves with the
 * left and right arrow keys, wraps around, selects what it lands on, and
 * reverses the arrows when the group is laid out right to left.
 */
export function LanguageSwitch({ vertical = false }: { vertical?: boolean }) {
  const { t, dir, locale } = useText();
  const setLocale = usePreferences((state) => state.setLocale);
  return (
    <RadioGroup.Root
      aria-label={t("common.language.label")}
      value={locale}
      onValueChange={(value) => {
        if (isLocale(value)) setLocale(value);
      }}
      orientation={vertical ? "vertical" : "horizontal"}
      dir={dir}
      loop
      className={`flex rounded border border-input bg-surface-sunken p-0.5 ${vertical ? "flex-col" : ""}`}
    >
      {(["en", "ar"] as const).map((option) => {
        const label = t("common.language.switchTo", { language: OWN_NAMES[option] });
        // The tooltip trigger sets its own data-state on the item, so the
        // checked look keys on aria-checked instead.
        return (
          <Hint key={option} label={label}>
            <RadioGroup.Item
              value={option}
              aria-label={label}
              lang={option}
              className="flex-1 rounded px-2 py-1 text-xs font-medium text-muted-foreground transition-colors hover:text-foreground aria-checked:bg-surface-raised aria-checked:text-foreground aria-checked:shadow-sm"
            >
              {OWN_NAMES[option]}
            </RadioGroup.Item>
          </Hint>
        );
      })}
    </RadioGroup.Root>
  );
}
