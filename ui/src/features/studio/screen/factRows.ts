import type { AnyBusinessRecord } from "../engine/records";
import type { FactKind, FactWarning } from "../store";

/** What the business record holds for a kind of fact, as one line; null when it holds nothing of that kind. */
export function recordValue(kind: FactKind, business: AnyBusinessRecord | undefined): string | null {
  if (business === undefined) return null;
  const record = business as unknown as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);
  switch (kind) {
    case "phone":
      return [text(record.phone), text(record.whatsapp)].filter((value) => value !== null).join(" · ") || null;
    case "email":
      return text(record.email);
    case "address": {
      const links = typeof record.socialLinks === "object" && record.socialLinks !== null ? Object.values(record.socialLinks as Record<string, unknown>) : [];
      return [text(record.website), ...links.map(text)].filter((value) => value !== null).join(" · ") || null;
    }
    case "rating":
      return typeof record.rating === "number" ? String(record.rating) : null;
    case "reviews":
      return typeof record.reviewCount === "number" ? String(record.reviewCount) : null;
    case "hours": {
      const hours = typeof record.openingHours === "object" && record.openingHours !== null ? Object.entries(record.openingHours as Record<string, unknown>) : [];
      const lines = hours.flatMap(([day, value]) => (text(value) === null ? [] : [`${day} ${text(value)}`]));
      return lines.length > 0 ? lines.join(" · ") : null;
    }
  }
}

/** One row of the studio's fact list: the warning, and what the record says instead (null: nothing). */
export interface FactRow {
  warning: FactWarning;
  recorded: string | null;
}

export function factRows(warnings: readonly FactWarning[], business: AnyBusinessRecord | undefined): FactRow[] {
  return warnings.map((warning) => ({ warning, recorded: recordValue(warning.kind, business) }));
}
