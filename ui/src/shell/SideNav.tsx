import { Link, useLocation } from "react-router-dom";
import { useText } from "../i18n/lookup";
import { activeNavPath, NAV_GROUPS, START_PATH } from "./navigation";
import { NavFooter } from "./NavFooter";
import { Hint } from "../ui/Hint";

/** The side navigation on the start side: brand, the two groups and the footer. */
export function SideNav() {
  const { t, dir } = useText();
  const { pathname } = useLocation();
  const active = activeNavPath(pathname);
  return (
    <aside className="flex w-64 shrink-0 flex-col border-e bg-surface-sunken" data-testid="side-nav">
      <Link
        to={START_PATH}
        data-testid="app-title"
        className="mx-3 mt-4 rounded px-2 py-1 text-lg font-semibold tracking-tight"
      >
        {t("nav.brand.name")}
      </Link>
      <nav aria-label={t("nav.aria.main")} className="flex-1 overflow-y-auto px-3 py-4">
        {NAV_GROUPS.map((group) => (
          <div key={group.title} className="mb-5">
            <p className="mb-1 px-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
              {t(group.title)}
            </p>
            <ul className="space-y-0.5">
              {group.entries.map((entry) => {
                const current = entry.path === active;
                return (
                  <li key={entry.path} className={entry.nested === true ? "ms-4 border-s ps-2" : undefined}>
                    <Hint label={t(entry.hint)} side={dir === "rtl" ? "left" : "right"}>
                      <Link
                        to={entry.path}
                        aria-current={current ? "page" : undefined}
                        className={`block rounded px-2 py-1.5 text-sm transition-colors ${
                          current
                            ? "bg-accent font-medium text-accent-foreground"
                            : "text-foreground hover:bg-secondary"
                        }`}
                      >
                        {t(entry.label)}
                      </Link>
                    </Hint>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </nav>
      <NavFooter />
    </aside>
  );
}
