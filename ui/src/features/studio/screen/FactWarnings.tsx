import { ChevronDown, SearchCheck } from "lucide-react";
import { useState } from "react";
import { useText } from "../../../i18n/lookup";
import { ltrValue } from "../../../i18n/text";
import { factRows } from "./factRows";
import { useStudioPick } from "./useStudio";

/**
 * The facts on the page that the business record does not hold, where the
 * user sees them (they were only in the log): each with the text as written,
 * its place, and what the record says instead. Folds away once read.
 */
export function FactWarnings() {
  const { t } = useText();
  const { warnings, business } = useStudioPick((state) => ({ warnings: state.factWarnings, business: state.project?.business }));
  const [open, setOpen] = useState(true);
  if (warnings.length === 0) return null;
  const rows = factRows(warnings, business);
  return (
    <section className="border-b border-border border-s-4 border-s-warning bg-warning/5 p-3 text-sm" data-testid="fact-warnings">
      <button type="button" className="flex w-full items-center gap-2 text-start font-semibold focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring" aria-expanded={open} onClick={() => setOpen((value) => !value)}>
        <SearchCheck aria-hidden className="size-4 shrink-0 text-warning" />
        <span className="flex-1">
          {t("studio.facts.title")} <span className="font-normal text-muted-foreground">({rows.length})</span>
        </span>
        <ChevronDown aria-hidden className={`size-4 transition-transform ${open ? "rotate-180" : ""}`} />
      </button>
      {open && (
        <>
          <p className="mt-1 text-xs text-muted-foreground">{t("studio.facts.hint")}</p>
          <ul className="mt-2 max-h-40 space-y-1.5 overflow-auto">
            {rows.map(({ warning, recorded }) => (
              <li key={`${warning.file}:${warning.line}:${warning.text}`} className="text-xs">
                <span className="font-medium">{t(`studio.facts.kinds.${warning.kind}`)}</span>{" "}
                <span>{t("studio.facts.item", { file: ltrValue(warning.file), line: warning.line, text: ltrValue(warning.text) })}</span>
                <span className="block text-muted-foreground">
                  {recorded === null ? t("studio.facts.notRecorded") : t("studio.facts.recorded", { value: ltrValue(recorded) })}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
