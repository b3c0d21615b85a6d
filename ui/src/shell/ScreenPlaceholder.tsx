import { Construction } from "lucide-react";
import { useLocation } from "react-router-dom";
import { useText } from "../i18n/lookup";
import { headerFor } from "./navigation";

/**
 * Stands in for a screen that is not built yet, inside the real layout, so
 * that navigation, deep links and reloads already behave as they will.
 */
export function ScreenPlaceholder() {
  const { t } = useText();
  const { pathname } = useLocation();
  return (
    <section
      data-testid="screen-placeholder"
      className="flex flex-col items-center justify-center gap-3 rounded border border-dashed bg-surface-raised px-6 py-16 text-center"
    >
      <Construction aria-hidden className="size-8 text-muted-foreground" />
      <h2 className="text-base font-semibold">{t(headerFor(pathname).title)}</h2>
      <p className="text-sm text-muted-foreground">{t("common.state.empty")}</p>
      <code dir="ltr" data-testid="route-path" className="rounded bg-surface-sunken px-1.5 py-0.5 font-mono text-xs">
        {pathname}
      </code>
    </section>
  );
}
