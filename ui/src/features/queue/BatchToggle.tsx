import { useId } from "react";
import { useStore } from "zustand";
import { useText } from "../../i18n/lookup";
import { Badge } from "../../ui/Notice";
import type { BusinessListing } from "../search/listing";
import { batchSelection, hasProject } from "./batchSelection";

/**
 * The card's own control for the batch: a checkbox with its visible label,
 * reached with Tab and toggled with Space like any checkbox. A business that
 * already has a project says so, and once picked it can be included again.
 */
export function BatchToggle({ listingKey, listing }: { listingKey: string; listing: BusinessListing }) {
  const { t } = useText();
  const id = useId();
  const picked = useStore(batchSelection, (state) => state.picked.has(listingKey));
  const included = useStore(batchSelection, (state) => state.included.has(listingKey));
  const exists = useStore(batchSelection, (state) => hasProject(state.existing, listing));
  return (
    <div className="flex flex-wrap items-center gap-x-3 gap-y-1" data-testid="batch-toggle">
      <div className="flex items-center gap-2">
        <input
          id={id}
          type="checkbox"
          data-testid="batch-checkbox"
          checked={picked}
          onChange={() => batchSelection.getState().toggle(listingKey, listing)}
          className="size-4 rounded border-input accent-primary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <label htmlFor={id} className="text-sm font-medium">
          {t("queue.select.toggle")}
          {/* Every card has this label; the business's name tells them apart for screen readers. */}
          <span className="sr-only">
            : <bdi>{listing.name}</bdi>
          </span>
        </label>
      </div>
      {exists && (
        <span data-testid="batch-exists" title={t("queue.select.existsHint")}>
          <Badge tone="warning">{t("queue.select.exists")}</Badge>
        </span>
      )}
      {exists && picked && (
        <label className="flex items-center gap-2 text-xs text-muted-foreground">
          <input
            type="checkbox"
            data-testid="batch-include"
            checked={included}
            onChange={(event) => batchSelection.getState().includeAgain(listingKey, event.target.checked)}
            className="size-4 rounded border-input accent-primary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
          {t("queue.select.include")}
        </label>
      )}
    </div>
  );
}
