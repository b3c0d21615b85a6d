import { Link, useLocation } from "react-router-dom";
import { useText } from "../i18n/lookup";
import { activeNavPath, NAV_GROUPS, NAV_RAIL_QUERY, START_PATH } from "./navigation";
import { NavFooter } from "./NavFooter";
import { Hint } from "../ui/Hint";
import { useMediaQuery } from "./useMediaQuery";
import { useQueueNavLabel } from "../features/queue/QueueSession";

/**
 * The side navigation on the start side: brand, the two groups and the
 * footer. In a narrow window it folds to a rail of icons, each named by its
 * tooltip and, for screen readers, by its hidden label, so that the studio
 * keeps its width for the preview.
 */
export function SideNav() {
  const { t, dir } = useText();
  const { pathname } = useLocation();
  const active = activeNavPath(pathname);
  const rail = useMediaQuery(NAV_RAIL_QUERY);
  const side = dir === "rtl" ? "left" : "right";
  // The queue's entry shows its progress ("Queue 2 / 5") while a queue exists.
  const queueLabel = useQueueNavLabel();
  const labelOf = (entry: (typeof NAV_GROUPS)[number]["entries"][number]) => (entry.path === "/queue" ? queueLabel : t(entry.label));
  return (
    <aside
      className={`flex shrink-0 flex-col border-e bg-surface-sunken ${rail ? "w-16" : "w-64"}`}
      data-testid="side-nav"
      data-rail={rail ? "true" : undefined}
    >
      <Link
        to={START_PATH}
        data-testid="app-title"
        aria-label={rail ? t("nav.brand.name") : undefined}
        className={`mx-3 mt-4 rounded px-2 py-1 text-lg font-semibold tracking-tight ${rail ? "text-center" : ""}`}
      >
        {rail ? t("nav.brand.name").slice(0, 1) : t("nav.brand.name")}
      </Link>
      <nav aria-label={t("nav.aria.main")} className={`flex-1 overflow-y-auto py-4 ${rail ? "px-2" : "px-3"}`}>
        {NAV_GROUPS.map((group) => (
          <div key={group.title} className={rail ? "mb-3 border-b pb-3 last:border-b-0" : "mb-5"}>
            <p className={rail ? "sr-only" : "mb-1 px-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground"}>
              {t(group.title)}
            </p>
            <ul className="space-y-0.5">
              {group.entries.map((entry) => {
                const current = entry.path === active;
                const Icon = entry.icon;
                return (
                  <li key={entry.path} className={entry.nested === true && !rail ? "ms-4 border-s ps-2" : undefined}>
                    {/* With its label shown, the hint only adds a description and
                        opens on hover; on the rail it is the visible name, so
                        focus opens it too. */}
                    <Hint label={rail ? labelOf(entry) : t(entry.hint)} side={side} onFocus={rail}>
                      <Link
                        to={entry.path}
                        aria-current={current ? "page" : undefined}
                        data-nav-path={entry.path}
                        className={`flex items-center gap-2 rounded py-1.5 text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                          rail ? "justify-center px-0" : "px-2"
                        } ${current ? "bg-accent font-medium text-accent-foreground" : "text-foreground hover:bg-secondary"}`}
                      >
                        {rail && <Icon aria-hidden className={`size-5 shrink-0 ${entry.nested === true ? "opacity-80" : ""}`} />}
                        <span className={rail ? "sr-only" : undefined}>{labelOf(entry)}</span>
                      </Link>
                    </Hint>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </nav>
      <NavFooter rail={rail} />
    </aside>
  );
}
