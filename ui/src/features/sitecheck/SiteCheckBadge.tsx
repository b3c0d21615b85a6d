import { ListChecks } from "lucide-react";
import type { SiteCheckSummary } from "../../core/types";
import { useText } from "../../i18n/lookup";
import { Badge } from "../../ui/Notice";

/** A project card's note of its last site check: clean, or how many problems it found. Nothing before the first check. */
export function SiteCheckBadge({ summary }: { summary: SiteCheckSummary | undefined }) {
  const { t } = useText();
  if (summary === undefined || typeof summary.problems !== "number") return null;
  const clean = summary.problems === 0;
  return (
    <span className="-mt-1" data-testid="project-site-check">
      <Badge tone={clean ? "success" : "warning"}>
        <ListChecks aria-hidden className="me-1 size-3" />
        {clean ? t("sitecheck.badge.clean") : t("sitecheck.badge.problems", { count: summary.problems })}
      </Badge>
    </span>
  );
}
