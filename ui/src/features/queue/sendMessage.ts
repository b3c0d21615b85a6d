// "Send to the business": the message to a business whose site is live, and
// the one way of sending it that its record allows: a WhatsApp chat with its
// number, an e-mail, or, with neither, the text to copy. Corvane sends
// nothing itself; the address opens in the system's browser or mail program.

import type { Locale } from "../../i18n/text";
import { textFor } from "../../i18n/text";
import type { BusinessRecord } from "../studio/engine/records";

/** The template for `locale`: the user's own (kept in the core's settings), or the default text. */
export function sendTemplate(locale: Locale, templates: Partial<Record<Locale, string>>): string {
  const own = templates[locale];
  return own !== undefined && own.trim() !== "" ? own : textFor(locale, "queue.send.template");
}

/** The template with {name} and {url} filled in; other braces stay as typed. */
export function fillTemplate(template: string, name: string, url: string): string {
  return template.replace(/\{(name|url)\}/g, (_match, field: string) => (field === "name" ? name : url));
}

/**
 * The digits of a telephone number as wa.me takes them: the international
 * number without "+", spaces or a leading international prefix "00". Fewer
 * than seven digits is no number.
 */
export function whatsappDigits(number: string | undefined): string | null {
  if (number === undefined) return null;
  let digits = number.replace(/\D/g, "");
  if (digits.startsWith("00")) digits = digits.slice(2);
  return digits.length >= 7 ? digits : null;
}

export type SendTarget = { kind: "whatsapp"; address: string } | { kind: "email"; address: string } | { kind: "copy" };

/** The way to send `text` to the business: its WhatsApp number (or phone), else its e-mail, else copying. */
export function sendTarget(business: Pick<BusinessRecord, "whatsapp" | "phone" | "email">, text: string, subject: string): SendTarget {
  const digits = whatsappDigits(business.whatsapp) ?? whatsappDigits(business.phone);
  if (digits !== null) return { kind: "whatsapp", address: `https://wa.me/${digits}?text=${encodeURIComponent(text)}` };
  const email = business.email?.trim();
  if (email !== undefined && email !== "" && !/[\s?&]/.test(email)) {
    return { kind: "email", address: `mailto:${email}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(text)}` };
  }
  return { kind: "copy" };
}
