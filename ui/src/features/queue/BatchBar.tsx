import { ListPlus, X } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useNavigate } from "react-router-dom";
import { useStore } from "zustand";
import { desktopClient } from "../../core/client";
import { useText } from "../../i18n/lookup";
import { DialogActions, DialogCancel, DialogShell } from "../../ui/DialogShell";
import { inputStyles } from "../../ui/Field";
import { buttonStyles } from "../../ui/styles";
import { preselectedScope, readScopes, showsScopeSelector, type VercelScope } from "../deploy/rules";
import { projectsApi } from "../projects/api";
import { businessRecordOf } from "../search/record";
import { batchEntries, batchSelection } from "./batchSelection";
import { QUEUE_STYLES, progressOf } from "./queueModel";
import { queueStore } from "./queueRunner";

/** Reads which listings already have a project, once per visit of the search screen. */
export function useExistingListings(): void {
  useEffect(() => {
    let current = true;
    projectsApi.list().then(
      (projects) => {
        if (!current) return;
        const ids: string[] = [];
        for (const project of projects) {
          const id = (project.business as { id?: unknown } | undefined)?.id;
          if (typeof id === "string" && id !== "") ids.push(id);
        }
        batchSelection.getState().setExisting(ids);
      },
      // Without the list no business is marked; the batch still works.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);
}

/** The bar over the results while businesses are picked: how many, and "Generate N sites". */
export function BatchBar() {
  const { t, counted } = useText();
  const picked = useStore(batchSelection, (state) => state.picked);
  const included = useStore(batchSelection, (state) => state.included);
  const existing = useStore(batchSelection, (state) => state.existing);
  const queue = useStore(queueStore, (state) => state.queue);
  const [open, setOpen] = useState(false);
  if (picked.size === 0) return null;
  const entries = batchEntries({ picked, included, existing });
  const toMake = entries.filter((entry) => !entry.skip).length;
  const busy = queue !== null && !progressOf(queue).ended;
  return (
    <div
      role="region"
      aria-label={t("queue.dialog.title")}
      data-testid="batch-bar"
      className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 rounded-lg border border-primary/40 bg-card p-3 shadow-md shadow-shadow/10"
    >
      <p className="text-sm font-semibold" data-testid="batch-count" aria-live="polite">
        {counted("queue.bar.selected", picked.size)}
      </p>
      {busy && <p className="text-xs text-muted-foreground">{t("queue.bar.busy")}</p>}
      <div className="ms-auto flex gap-2">
        <button type="button" className={buttonStyles.secondary} onClick={() => batchSelection.getState().clear()}>
          <X aria-hidden className="size-4" />
          {t("queue.bar.clear")}
        </button>
        <button type="button" data-testid="batch-generate" className={buttonStyles.primary} disabled={busy || toMake === 0} onClick={() => setOpen(true)}>
          <ListPlus aria-hidden className="size-4" />
          {counted("queue.bar.generate", toMake)}
        </button>
      </div>
      <BatchDialog open={open} onClose={() => setOpen(false)} skipped={entries.length - toMake} />
    </div>
  );
}

function BatchDialog({ open, onClose, skipped }: { open: boolean; onClose(): void; skipped: number }) {
  const { t } = useText();
  const navigate = useNavigate();
  const [styleMode, setStyleMode] = useState<"one" | "each">("one");
  const [style, setStyle] = useState<string>("modern");
  const [instructions, setInstructions] = useState("");
  const [deploy, setDeploy] = useState(false);
  const [scopes, setScopes] = useState<VercelScope[]>([]);
  const [team, setTeam] = useState<string | null>(null);
  const ids = { style: useId(), instructions: useId(), team: useId(), deploy: useId() };

  useEffect(() => {
    if (!deploy) return;
    let current = true;
    desktopClient.call("vercel_scopes").then(
      (value) => {
        if (!current) return;
        const read = readScopes(value);
        setScopes(read);
        setTeam((chosen) => preselectedScope(read, chosen, null));
      },
      // Not signed in, or no tool: each deploy says why when it fails.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [deploy]);

  async function start() {
    const selection = batchSelection.getState();
    const entries = batchEntries(selection);
    const stamp = new Date();
    await queueStore.getState().start({
      batchId: `batch-${stamp.getTime().toString(36)}`,
      createdAt: stamp.toISOString(),
      options: { instructions: instructions.trim() === "" ? null : instructions.trim(), styleMode, deploy, team: deploy ? team : null },
      style,
      entries: entries.map((entry) => ({ business: businessRecordOf(entry.listing), listingId: entry.listing.id ?? null, skip: entry.skip })),
    });
    selection.clear();
    onClose();
    navigate("/queue");
  }

  return (
    <DialogShell open={open} onClose={onClose} title={t("queue.dialog.title")} description={t("queue.dialog.description")} testId="batch-dialog" size="lg">
      {/* A form, so that Enter in any field starts the queue as the button does. */}
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          void start();
        }}
      >

      <fieldset className="space-y-2">
        <legend className="mb-1.5 text-sm font-medium">{t("queue.dialog.style")}</legend>
        <label className="flex items-center gap-2 text-sm">
          <input type="radio" name="style-mode" checked={styleMode === "one"} onChange={() => setStyleMode("one")} className="accent-primary" data-testid="batch-style-one" />
          {t("queue.dialog.oneStyle")}
        </label>
        {styleMode === "one" && (
          <select
            aria-label={t("queue.dialog.style")}
            id={ids.style}
            value={style}
            onChange={(event) => setStyle(event.target.value)}
            className={`${inputStyles} ms-6 w-auto`}
            data-testid="batch-style"
          >
            {QUEUE_STYLES.map((key) => (
              <option key={key} value={key}>
                {t(`generate.style.${key}.label`)}
              </option>
            ))}
          </select>
        )}
        <label className="flex items-center gap-2 text-sm">
          <input type="radio" name="style-mode" checked={styleMode === "each"} onChange={() => setStyleMode("each")} className="accent-primary" data-testid="batch-style-each" />
          {t("queue.dialog.eachStyle")}
        </label>
      </fieldset>

      <div>
        <label htmlFor={ids.instructions} className="mb-1.5 block text-sm font-medium">
          {t("queue.dialog.instructions")}
        </label>
        <textarea
          id={ids.instructions}
          rows={3}
          value={instructions}
          placeholder={t("queue.dialog.instructionsPlaceholder")}
          onChange={(event) => setInstructions(event.target.value)}
          className={inputStyles}
          data-testid="batch-instructions"
        />
      </div>

      <div className="space-y-2">
        <div className="flex items-start gap-2">
          <input
            id={ids.deploy}
            type="checkbox"
            checked={deploy}
            onChange={(event) => setDeploy(event.target.checked)}
            aria-describedby={`${ids.deploy}-hint`}
            className="mt-0.5 size-4 accent-primary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            data-testid="batch-deploy"
          />
          <div>
            <label htmlFor={ids.deploy} className="text-sm font-medium">
              {t("queue.dialog.deploy")}
            </label>
            <p id={`${ids.deploy}-hint`} className="text-xs text-muted-foreground">
              {t("queue.dialog.deployHint")}
            </p>
          </div>
        </div>
        {deploy && showsScopeSelector(scopes) && (
          <div className="ms-6">
            <label htmlFor={ids.team} className="mb-1.5 block text-sm font-medium">
              {t("queue.dialog.team")}
            </label>
            <select id={ids.team} value={team ?? ""} onChange={(event) => setTeam(event.target.value === "" ? null : event.target.value)} className={inputStyles}>
              <option value="">{t("queue.dialog.defaultTeam")}</option>
              {scopes.map((scope) => (
                <option key={scope.slug} value={scope.slug}>
                  {scope.name}
                </option>
              ))}
            </select>
          </div>
        )}
      </div>

      {skipped > 0 && <p className="text-sm text-muted-foreground">{t("queue.dialog.skipped", { count: skipped })}</p>}

      <DialogActions>
        <DialogCancel />
        <button type="submit" className={buttonStyles.primary} data-testid="batch-start">
          {t("queue.dialog.start")}
        </button>
      </DialogActions>
      </form>
    </DialogShell>
  );
}
