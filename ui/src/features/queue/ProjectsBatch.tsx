import { Link, useSearchParams } from "react-router-dom";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { Notice } from "../../ui/Notice";
import { buttonStyles } from "../../ui/styles";
import { batchProjects } from "./queueModel";
import { queueStore } from "./queueRunner";

/**
 * The projects of the batch named by the address's `batch` parameter, or
 * null for every project. The batch is the queue's; once the queue has been
 * cleared the parameter no longer narrows anything.
 */
export function useBatchFilter(): ReadonlySet<string> | null {
  const [params] = useSearchParams();
  const queue = useStore(queueStore, (state) => state.queue);
  const batch = params.get("batch");
  if (batch === null || queue === null || queue.batchId !== batch) return null;
  return new Set(batchProjects(queue));
}

export function BatchFilterNotice() {
  const { t } = useText();
  return (
    <Notice tone="info" testId="projects-batch-filter">
      <span className="me-3">{t("queue.projects.filtered")}</span>
      <Link to="/projects" className={buttonStyles.link}>
        {t("queue.projects.showAll")}
      </Link>
    </Notice>
  );
}
