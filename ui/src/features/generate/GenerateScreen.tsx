import { ArrowLeft, Globe, LoaderCircle, MapPin, Phone, Sparkles } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { useStore } from "zustand";
import { Advanced } from "../../ui/Advanced";
import { ErrorPanel } from "../../ui/ErrorPanel";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import { textRef, type Message } from "../../i18n/text";
import { useShell } from "../../shell/shellState";
import { toAppError } from "../../core/errors";
import { warmUpAi } from "../studio/engine/aiClient";
import { networkNameKey, pictureOf } from "../search/cardModel";
import { networkOf } from "../search/links";
import type { BusinessListing } from "../search/listing";
import { businessRecordOf, verifiedDetailCount } from "../search/record";
import { ListingPicture, NetworkBadge, RatingLine } from "../search/ResultCard";
import { openSite } from "../search/services";
import { progressOf } from "../queue/queueModel";
import { queueStore } from "../queue/queueRunner";
import { useMounted } from "../../shell/useMounted";
import { endedReady, hasStarted, isBusy, runInProgress, type RunStore } from "./run";
import { OutputSection, StepList, StopControl, useElapsed } from "./RunProgress";

export const STYLES = ["modern", "elegant", "vibrant", "minimal", "rustic", "luxury"] as const;
export type StyleKey = (typeof STYLES)[number];

const cardStyles = "rounded-lg border border-border bg-card p-5 text-card-foreground shadow-sm shadow-shadow/5";

function FactRow({ icon, label, children }: { icon: ReactNode; label: string; children: ReactNode }) {
  return (
    <div className="flex items-start gap-3 py-2">
      <span className="mt-0.5 text-muted-foreground">{icon}</span>
      <div className="min-w-0 flex-1">
        <p className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{label}</p>
        <div className="text-sm">{children}</div>
      </div>
    </div>
  );
}

/** The picked business as the facts that will reach the AI, and nothing more. */
function FactsCard({ listing }: { listing: BusinessListing }) {
  const { t, counted, message } = useText();
  const record = useMemo(() => businessRecordOf(listing), [listing]);
  const [openError, setOpenError] = useState<Message | null>(null);
  const verified = verifiedDetailCount(record);
  const notProvided = <span className="text-muted-foreground">{t("generate.facts.notProvided")}</span>;

  async function open(address: string) {
    setOpenError(null);
    try {
      await openSite(address);
    } catch (failure) {
      setOpenError(toAppError(failure, textRef("generate.errors.openFailed")).text.message);
    }
  }

  return (
    <section className={`${cardStyles} space-y-4`} data-testid="facts-card">
      <div className="flex gap-4">
        <ListingPicture
          src={pictureOf(record)}
          alt={t("generate.facts.storefrontAlt", { name: record.name })}
          className="size-24 shrink-0 rounded-md"
        />
        <div className="min-w-0 space-y-1">
          <h2 className="text-xl font-semibold">
            <bdi data-testid="facts-name">{record.name}</bdi>
          </h2>
          {record.category !== undefined && (
            <p className="text-sm text-muted-foreground">
              <bdi>{record.category}</bdi>
            </p>
          )}
          <RatingLine
            rating={record.rating}
            reviewCount={record.reviewCount}
            reviews={record.reviewCount === undefined ? null : counted("generate.facts.reviews", record.reviewCount)}
          />
        </div>
      </div>
      <div className="divide-y divide-border">
        <FactRow icon={<MapPin aria-hidden className="size-4" />} label={t("generate.facts.address")}>
          {record.address !== undefined ? (
            <bdi data-testid="fact-address">{record.address}</bdi>
          ) : (
            <span data-testid="fact-address">{notProvided}</span>
          )}
        </FactRow>
        <FactRow icon={<Phone aria-hidden className="size-4" />} label={t("generate.facts.phone")}>
          {record.phone !== undefined ? (
            <span dir="ltr" className="font-mono" data-testid="fact-phone">
              {record.phone}
            </span>
          ) : (
            <span data-testid="fact-phone">{notProvided}</span>
          )}
        </FactRow>
        <FactRow icon={<Globe aria-hidden className="size-4" />} label={t("generate.facts.website")}>
          {record.website !== undefined ? (
            <button
              type="button"
              dir="ltr"
              data-testid="fact-website"
              className="max-w-full truncate text-primary underline-offset-2 hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              onClick={() => void open(record.website!)}
            >
              {record.website}
            </button>
          ) : (
            <span data-testid="fact-website">{notProvided}</span>
          )}
        </FactRow>
      </div>
      <p className="rounded border border-border bg-surface-sunken p-3 text-sm" data-testid="facts-notice">
        {verified === 0
          ? t("generate.facts.noDetails")
          : `${counted("generate.facts.verified", verified)} ${t("generate.facts.unavailable")}`}
      </p>
      {record.socialLinks !== undefined && (
        <ul className="flex flex-wrap gap-1.5">
          {Object.entries(record.socialLinks).map(([key, address]) => {
            const network = networkOf(address);
            return (
              <li key={key}>
                <button
                  type="button"
                  title={address}
                  onClick={() => void open(address)}
                  className="inline-flex items-center gap-1.5 rounded-full border border-border bg-surface-raised px-2.5 py-1 text-xs font-medium hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                >
                  {network !== undefined && <NetworkBadge network={network} />}
                  {network !== undefined ? t(networkNameKey(network)) : key}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {openError !== null && (
        <p role="alert" className="text-sm text-destructive">
          <bdi>{message(openError)}</bdi>
        </p>
      )}
    </section>
  );
}

/** The generate screen (/generate): the picked business's facts, the style and instructions, and the run. */
export function GenerateScreen({ store }: { store: RunStore }) {
  const { t } = useText();
  const navigate = useNavigate();
  const stillShown = useMounted();
  const listing = useShell((state) => state.selectedBusiness) as BusinessListing | null;
  const stage = useStore(store, (state) => state.stage);
  const steps = useStore(store, (state) => state.steps);
  const logs = useStore(store, (state) => state.logs);
  const runError = useStore(store, (state) => state.error);
  const projectId = useStore(store, (state) => state.projectId);
  const stopping = useStore(store, (state) => state.stopping);
  const [style, setStyle] = useState<StyleKey>("modern");
  const [instructions, setInstructions] = useState("");
  const [typescript, setTypescript] = useState(false);
  // Decided once per visit: a run that was already going when the screen
  // opened belongs to another business, and nothing starts here until the
  // screen is opened again.
  const [inherited, setInherited] = useState(() => runInProgress(store.getState()));
  // A run of the generation queue is not the user's own: it may make room.
  const queueRunning = useStore(queueStore, (state) => state.queue !== null && progressOf(state.queue).running !== null);
  const running = isBusy(stage);
  const elapsed = useElapsed(running);
  const progressRef = useRef<HTMLElement>(null);

  // The progress card sits under the form; bring it into view when a run
  // starts here, so its steps are seen without scrolling.
  useEffect(() => {
    if (running && !inherited) progressRef.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [running, inherited]);

  useEffect(() => {
    warmUpAi();
    // A run in progress is shown as it stands (it may belong to a project
    // the user opened something else after); otherwise the last one goes.
    if (inherited) void store.getState().showRun?.();
    else store.getState().clearRun();
  }, [store, inherited]);

  if (listing === null) {
    return (
      <div className="mx-auto max-w-xl rounded-lg border border-dashed border-border bg-surface-raised px-6 py-12 text-center" data-testid="generate-empty">
        <p className="text-base font-semibold">{t("generate.empty.title")}</p>
        <p className="mt-1 text-sm text-muted-foreground">{t("generate.empty.hint")}</p>
        <button type="button" className={`${buttonStyles.primary} mt-4`} onClick={() => navigate("/maps")}>
          <ArrowLeft aria-hidden className="size-4 rtl:rotate-180" />
          {t("generate.action.backToSearch")}
        </button>
      </div>
    );
  }

  async function start() {
    if (listing === null) return;
    // The queue waits for this generation, or is paused for it: the user chooses.
    if (queueStore.getState().queue !== null && !(await queueStore.getState().makeRoomForManualRun())) return;
    if (runInProgress(store.getState())) return;
    setInherited(false);
    try {
      const project = await store.getState().generate({ business: businessRecordOf(listing), style, instructions, typescript });
      const id = project?.id ?? store.getState().projectId;
      if (id !== null && id !== undefined && endedReady(store.getState(), id) && stillShown()) navigate(`/studio/${encodeURIComponent(id)}`);
    } finally {
      void queueStore.getState().manualRunEnded();
    }
  }

  const progressTitle = running
    ? `${t("generate.build.running")} · ${elapsed}`
    : stage === "stopped"
      ? t("generate.stage.stopped")
      : stage === "failed"
        ? t("generate.stage.failed")
        : t("generate.build.complete");
  const mainLabel = running ? t("generate.action.working") : projectId !== null ? t("generate.action.regenerate") : t("generate.action.generate");

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-4">
      <div>
        <button type="button" className={buttonStyles.ghost} onClick={() => navigate("/maps")}>
          <ArrowLeft aria-hidden className="size-4 rtl:rotate-180" />
          {t("generate.action.backToSearch")}
        </button>
      </div>
      <div className="grid items-start gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <FactsCard listing={listing} />
        <div className="flex flex-col gap-4">
          <section className={cardStyles}>
            <h3 className="text-base font-semibold">{t("generate.style.title")}</h3>
            <p className="mb-3 text-sm text-muted-foreground">{t("generate.style.hint")}</p>
            <div className="grid gap-2 sm:grid-cols-2 xl:grid-cols-3" role="group" aria-label={t("generate.style.title")}>
              {STYLES.map((key) => (
                <button
                  key={key}
                  type="button"
                  data-testid={`style-${key}`}
                  aria-pressed={style === key}
                  disabled={running}
                  onClick={() => setStyle(key)}
                  className={`rounded-md border p-3 text-start transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60 ${
                    style === key ? "border-primary bg-accent text-accent-foreground" : "border-border hover:bg-secondary"
                  }`}
                >
                  <span className="block text-sm font-semibold">{t(`generate.style.${key}.label`)}</span>
                  <span className="block text-xs text-muted-foreground">{t(`generate.style.${key}.description`)}</span>
                </button>
              ))}
            </div>
          </section>
          <section className={cardStyles}>
            <label className="block">
              <span className="text-base font-semibold">{t("generate.instructions.title")}</span>
              <span className="mb-2 block text-sm text-muted-foreground">{t("generate.instructions.hint")}</span>
              <textarea
                rows={3}
                data-testid="instructions"
                value={instructions}
                disabled={running}
                placeholder={t("generate.instructions.placeholder")}
                onChange={(event) => setInstructions(event.target.value)}
                className="w-full rounded border border-input bg-surface-raised px-3 py-2 text-sm placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
              />
            </label>
            <div className="mt-3">
              <Advanced>
                <label className="flex items-center gap-2 text-sm">
                  <input
                    type="checkbox"
                    role="switch"
                    checked={typescript}
                    disabled={running}
                    onChange={(event) => setTypescript(event.target.checked)}
                    className="size-4 accent-[hsl(var(--primary))]"
                  />
                  {t("generate.typescript")}
                </label>
              </Advanced>
            </div>
          </section>

          {inherited ? (
            <section className={`${cardStyles} space-y-3 border-warning/50`} data-testid="inherited-run">
              <h3 className="text-base font-semibold">{t("generate.blocked.title")}</h3>
              <p className="text-sm text-muted-foreground">{t("generate.blocked.hint")}</p>
              <div className="flex flex-wrap gap-2">
                {projectId !== null && (
                  <button type="button" className={buttonStyles.secondary} onClick={() => navigate(`/studio/${encodeURIComponent(projectId)}`)}>
                    {t("generate.action.goToRunningBuild")}
                  </button>
                )}
                {queueRunning && (
                  <button type="button" data-testid="generate-beside-queue" className={buttonStyles.primary} onClick={() => void start()}>
                    <Sparkles aria-hidden className="size-4" />
                    {t("generate.action.generate")}
                  </button>
                )}
              </div>
            </section>
          ) : running || hasStarted(steps) ? (
            <section ref={progressRef} className={`${cardStyles} space-y-4`} data-testid="run-progress">
              <h3 className="text-base font-semibold" aria-live="polite">
                {progressTitle}
              </h3>
              <StepList steps={steps} />
              {/* The store's own failures carry text references, which the panel translates. */}
              <ErrorPanel error={runError} />
              <OutputSection logs={logs} />
              <div className="flex flex-wrap gap-2">
                <button type="button" data-testid="generate-button" className={buttonStyles.primary} disabled={running} onClick={() => void start()}>
                  {running ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <Sparkles aria-hidden className="size-4" />}
                  {mainLabel}
                </button>
                {running && <StopControl stopping={stopping} onStop={() => void store.getState().stopBuild()} />}
                {projectId !== null && (
                  <button
                    type="button"
                    className={buttonStyles.secondary}
                    disabled={running}
                    onClick={() => navigate(`/studio/${encodeURIComponent(projectId)}`)}
                  >
                    {t("generate.action.openStudio")}
                  </button>
                )}
              </div>
            </section>
          ) : (
            <button type="button" data-testid="generate-button" className={`${buttonStyles.primary} h-12 w-full text-base`} onClick={() => void start()}>
              <Sparkles aria-hidden className="size-5" />
              {t("generate.action.generate")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
