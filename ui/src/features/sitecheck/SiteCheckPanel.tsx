import { Accessibility, Gauge, ListChecks, LoaderCircle, RefreshCw, SearchCheck, Sparkles } from "lucide-react";
import type { ReactNode } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { useText } from "../../i18n/lookup";
import { ltrValue } from "../../i18n/text";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { Hint } from "../../ui/Hint";
import { Badge, Notice } from "../../ui/Notice";
import { buttonStyles } from "../../ui/styles";
import { isActive } from "../studio/store";
import { factRows } from "../studio/screen/factRows";
import { formatFileSize } from "../studio/screen/fileTree";
import { localizedError } from "../studio/screen/localizedError";
import { useStudioPick } from "../studio/screen/useStudio";
import { canFix, groupsOf, problemCount, type GroupId, type SiteCheckGroups } from "./findings";
import { siteCheckStore } from "./siteCheckStore";

const ICONS: Record<GroupId, typeof SearchCheck> = { facts: SearchCheck, accessibility: Accessibility, search: Gauge };

/** The site check's findings of the open project, from the store that follows the studio. */
export function useSiteCheck() {
  const check = useStore(siteCheckStore, useShallow((state) => ({ status: state.status, report: state.report, error: state.error, projectId: state.projectId })));
  const studio = useStudioPick((state) => ({ factWarnings: state.factWarnings, business: state.project?.business, previewRunning: state.previewRunning, busy: state.chatBusy || isActive(state.run) }));
  const groups = groupsOf(check.report, studio.factWarnings);
  return { ...check, ...studio, groups, problems: problemCount(groups) };
}

/** The studio's Site check tab: Facts, Accessibility, and Search and speed, each with "Fix with AI". */
export function SiteCheckPanel() {
  const text = useText();
  const { t } = text;
  const { status, report, error, groups, business, previewRunning, busy, problems } = useSiteCheck();
  const checking = status === "checking";
  const shownError = localizedError(error, text);

  return (
    <div className="h-full overflow-auto p-4" data-testid="site-check">
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h3 className="text-base font-semibold">{t("sitecheck.title")}</h3>
          <p className="mt-0.5 max-w-prose text-sm text-muted-foreground">{t("sitecheck.intro")}</p>
        </div>
        <button
          type="button"
          className={buttonStyles.secondary}
          disabled={checking || !previewRunning || busy}
          onClick={() => void siteCheckStore.getState().check()}
          data-testid="site-check-again"
        >
          {checking ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <RefreshCw aria-hidden className="size-4" />}
          {t("sitecheck.checkAgain")}
        </button>
      </div>

      <div className="mt-3 space-y-3" aria-live="polite">
        {checking && (
          <p className="flex items-center gap-2 text-sm text-muted-foreground" role="status" data-testid="site-check-checking">
            <LoaderCircle aria-hidden className="size-4 animate-spin" />
            {t("sitecheck.checking")}
          </p>
        )}
        {!previewRunning && <Notice tone="info">{t("sitecheck.previewNeeded")}</Notice>}
        {shownError !== null && <ErrorPanel error={shownError} />}
        {report !== null && !checking && (
          <p className="text-xs text-muted-foreground" data-testid="site-check-done">
            {t("sitecheck.checkedIn", { seconds: (report.durationMs / 1000).toFixed(1) })}
          </p>
        )}
        {report !== null && problems === 0 && (
          <Notice tone="success" testId="site-check-clean">
            {t("sitecheck.clean")}
          </Notice>
        )}
      </div>

      <div className="mt-4 space-y-4">
        <Group id="facts" groups={groups} busy={busy || checking}>
          {factRows(groups.facts, business).map(({ warning, recorded }) => (
            <li key={`${warning.file}:${warning.line}:${warning.text}`}>
              <span className="font-medium">{t(`studio.facts.kinds.${warning.kind}`)}</span>{" "}
              <span>{t("studio.facts.item", { file: ltrValue(warning.file), line: warning.line, text: ltrValue(warning.text) })}</span>
              <span className="block text-muted-foreground">
                {recorded === null ? t("studio.facts.notRecorded") : t("studio.facts.recorded", { value: ltrValue(recorded) })}
              </span>
            </li>
          ))}
        </Group>
        <Group id="accessibility" groups={groups} busy={busy || checking}>
          {groups.accessibility.map((finding) => (
            <li key={finding.id} data-testid={`site-check-rule-${finding.id}`}>
              <span className="inline-flex flex-wrap items-center gap-2">
                <Badge tone={finding.impact === "critical" ? "danger" : "warning"}>{t(`sitecheck.impact.${finding.impact}`)}</Badge>
                {/* axe-core's own help text, in English in both languages. */}
                <bdi dir="ltr" className="font-medium">
                  {finding.help}
                </bdi>
              </span>
              <span className="mt-0.5 block text-muted-foreground">
                <bdi dir="ltr" className="font-mono text-[11px]">
                  {finding.targets.join(", ")}
                </bdi>
                {finding.count > finding.targets.length && <> {t("sitecheck.moreElements", { count: finding.count - finding.targets.length })}</>}
              </span>
            </li>
          ))}
        </Group>
        <Group id="search" groups={groups} busy={busy || checking}>
          {groups.search.map((finding) => (
            <li key={finding.kind} data-testid={`site-check-search-${finding.kind}`}>
              <span>
                {t(`sitecheck.search.${finding.kind}`, {
                  ...finding.params,
                  ...(finding.kind === "heavy"
                    ? { size: formatFileSize(text.locale, Number(finding.params.size)), budget: formatFileSize(text.locale, Number(finding.params.budget)) }
                    : {}),
                })}
              </span>
              {!finding.fixable && <span className="block text-muted-foreground">{t("sitecheck.fromRecord")}</span>}
              {finding.items.length > 0 && (
                <span className="mt-0.5 block break-all text-muted-foreground">
                  <bdi dir="ltr" className="font-mono text-[11px]">
                    {finding.items.join(", ")}
                  </bdi>
                </span>
              )}
            </li>
          ))}
        </Group>
        {report !== null && (
          <section className="rounded border border-border p-3" data-testid="site-check-weight">
            <h4 className="text-sm font-semibold">{t("sitecheck.weight.title")}</h4>
            <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              {(["scripts", "styles", "images", "fonts", "total"] as const).map((kind) => (
                <div key={kind} className="contents">
                  <dt className={kind === "total" ? "font-semibold" : "text-muted-foreground"}>{t(`sitecheck.weight.${kind}`)}</dt>
                  <dd className={kind === "total" ? "font-semibold" : ""}>
                    <bdi dir="ltr">{formatFileSize(text.locale, report.weight[kind])}</bdi>
                  </dd>
                </div>
              ))}
            </dl>
          </section>
        )}
      </div>
    </div>
  );
}

function Group({ id, groups, busy, children }: { id: GroupId; groups: SiteCheckGroups; busy: boolean; children: ReactNode }) {
  const { t } = useText();
  const Icon = ICONS[id];
  const count = groups[id].length;
  const fixable = canFix(groups, id);
  return (
    <section className="rounded border border-border p-3" aria-labelledby={`site-check-${id}-title`} data-testid={`site-check-group-${id}`}>
      <div className="flex flex-wrap items-center gap-2">
        <Icon aria-hidden className={`size-4 shrink-0 ${count > 0 ? "text-warning" : "text-success"}`} />
        <h4 id={`site-check-${id}-title`} className="flex-1 text-sm font-semibold">
          {t(`sitecheck.groups.${id}`)} <span className="font-normal text-muted-foreground">({count})</span>
        </h4>
        {fixable && (
          <button
            type="button"
            className={`${buttonStyles.primary} h-8`}
            disabled={busy}
            title={busy ? t("sitecheck.fixBusy") : undefined}
            onClick={() => void siteCheckStore.getState().fix(id)}
            data-testid={`site-check-fix-${id}`}
          >
            <Sparkles aria-hidden className="size-4" />
            {t("sitecheck.fix")}
          </button>
        )}
      </div>
      {count === 0 ? (
        <p className="mt-1 text-sm text-muted-foreground">{t("sitecheck.groupClean")}</p>
      ) : (
        <ul className="mt-2 space-y-2 text-sm">{children}</ul>
      )}
    </section>
  );
}

/** The studio top bar's Site check button, with the number of problems of the last check. */
export function SiteCheckButton({ onOpen }: { onOpen: () => void }) {
  const { t } = useText();
  const { status, report, problems } = useSiteCheck();
  const counted = report !== null || problems > 0;
  // The visible words are the button's name ("Site check 4"); the tooltip
  // says what the number counts.
  const button = (
    <button type="button" className={`${buttonStyles.ghost} h-8`} onClick={onOpen} data-testid="studio-site-check">
      {status === "checking" ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <ListChecks aria-hidden className="size-4" />}
      {t("sitecheck.topBar")}
      {counted && (
        <span
          className={`min-w-5 rounded-full px-1.5 text-xs font-semibold ${problems > 0 ? "bg-warning/15 text-warning" : "bg-success/15 text-success"}`}
          data-testid="studio-site-check-count"
        >
          {problems}
        </span>
      )}
    </button>
  );
  return counted ? <Hint label={t("sitecheck.topBarCount", { count: problems })}>{button}</Hint> : button;
}
