import { useMemo } from "react";
import { usePreferences } from "../shell/preferences";
import {
  countedTextFor,
  formatDate,
  formatNumber,
  messageText,
  splitRichText,
  textDirection,
  textFor,
  type CountedKey,
  type Locale,
  type Message,
  type RichPart,
  type TextKey,
  type TextParams,
} from "./text";

function currentLocale(): Locale {
  return usePreferences.getState().locale;
}

/** The text of `key` in the current language (falling back to English, then to the key). */
export function lookupText(key: TextKey, params?: TextParams): string {
  return textFor(currentLocale(), key, params);
}

/** Like lookupText, cut into plain and bold parts at the *asterisk* marks. */
export function lookupRichText(key: TextKey, params?: TextParams): RichPart[] {
  return splitRichText(lookupText(key, params));
}

/** The member of a counted group that the current language's plural rules choose for `count`. */
export function lookupCounted(base: CountedKey, count: number, params?: TextParams): string {
  return countedTextFor(currentLocale(), base, count, params);
}

/** Text functions bound to one language, as screens use them. */
export interface TextTools {
  locale: Locale;
  dir: "ltr" | "rtl";
  t(key: TextKey, params?: TextParams): string;
  rich(key: TextKey, params?: TextParams): RichPart[];
  counted(base: CountedKey, count: number, params?: TextParams): string;
  /** A message from logic: a reference translated, a literal as written. */
  message(message: Message): string;
  number(value: number, options?: Intl.NumberFormatOptions): string;
  date(value: Date | number, options?: Intl.DateTimeFormatOptions): string;
}

export function textTools(locale: Locale): TextTools {
  return {
    locale,
    dir: textDirection(locale),
    t: (key, params) => textFor(locale, key, params),
    rich: (key, params) => splitRichText(textFor(locale, key, params)),
    counted: (base, count, params) => countedTextFor(locale, base, count, params),
    message: (message) => messageText(locale, message),
    number: (value, options) => formatNumber(locale, value, options),
    date: (value, options) => formatDate(locale, value, options),
  };
}

/** The text functions of the current language; the component re-renders when it changes. */
export function useText(): TextTools {
  const locale = usePreferences((state) => state.locale);
  return useMemo(() => textTools(locale), [locale]);
}
