import { ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import { useText } from "../i18n/lookup";

/**
 * Choices that matter only to someone who will work on the code, folded
 * away under "Advanced" so that a person making a bakery's site is not asked
 * about them. Closed by default; a native disclosure, so Enter and Space open
 * it and screen readers announce its state.
 */
export function Advanced({ children, testId }: { children: ReactNode; testId?: string }) {
  const { t } = useText();
  return (
    <details className="group text-sm" data-testid={testId}>
      <summary className="flex w-fit cursor-pointer select-none list-none items-center gap-1 rounded text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring [&::-webkit-details-marker]:hidden">
        <ChevronRight aria-hidden className="size-4 transition-transform group-open:rotate-90 rtl:-scale-x-100 rtl:group-open:rotate-90" />
        {t("common.advanced")}
      </summary>
      <div className="mt-2 space-y-2">{children}</div>
    </details>
  );
}
