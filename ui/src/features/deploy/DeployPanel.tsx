import { Check, CircleCheck, Copy, ExternalLink, LoaderCircle, Rocket, TriangleAlert } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { desktopClient } from "../../core/client";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { buttonStyles } from "../../ui/styles";
import type { DeploymentInfo, ProjectMetadata } from "../studio/store";
import { deployOpenProject } from "./deployAction";
import { canDeploy, whyDeployDisabled, initialProjectName, preselectedScope, readScopes, scopeName, shownDeployment, showsScopeSelector, typedProjectName, vercelProjectName, type VercelScope } from "./rules";
import { openInSiteWindow } from "./siteWindow";
import { VercelConnectPanel } from "./VercelConnectPanel";

export interface DeployPanelProps {
  project: ProjectMetadata;
  /** The studio's deploy state for this project. */
  deploying: boolean;
  /** Another run (a generation, a chat change) is in progress: a deploy waits until it ends. */
  blocked?: boolean;
  deployment: DeploymentInfo | null;
}

const STORED_NONE: DeploymentInfo | null = null;

/** Whether a stored deployment says anything (a project that never deployed holds an empty record). */
function storedDeployment(project: ProjectMetadata): DeploymentInfo | null {
  const stored = project.deployment as DeploymentInfo | undefined | null;
  return stored !== undefined && stored !== null && typeof stored.status === "string" && stored.status !== "" ? stored : STORED_NONE;
}

/** Publishing the open project to Vercel: connection, name, team, progress and the result. */
export function DeployPanel({ project, deploying, blocked = false, deployment }: DeployPanelProps) {
  const { t } = useText();
  const vercel = useShell((state) => state.vercel);
  const stored = storedDeployment(project);
  const [name, setName] = useState(() => initialProjectName(stored, project.businessName));
  const [scopes, setScopes] = useState<VercelScope[]>([]);
  const [scope, setScope] = useState<string | null>(() => stored?.teamId ?? null);
  const [copied, setCopied] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);
  const nameId = useId();
  const scopeId = useId();
  const signedIn = vercel?.installed === true && vercel.account !== null;
  const whyId = useId();
  const whyDisabled = whyDeployDisabled({ signedIn, deploying, blocked, name });
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    void useShell.getState().refreshVercel();
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    if (!signedIn) {
      setScopes([]);
      return;
    }
    let current = true;
    desktopClient.call("vercel_scopes").then(
      (value) => {
        if (!current || !open.current) return;
        const list = readScopes(value);
        setScopes(list);
        setScope((chosen) => preselectedScope(list, chosen, stored?.teamId));
      },
      () => current && open.current && setScopes([]),
    );
    return () => {
      current = false;
    };
    // Only a change between signed in and not asks again.
  }, [signedIn]);

  const shown = shownDeployment(deployment, stored);
  const inProgress = deploying || shown?.status === "deploying";
  const live = shown?.status === "ready";

  const deploy = () => {
    const finalName = vercelProjectName(name);
    setName(finalName);
    void deployOpenProject({ projectName: finalName, scope, scopeName: scopeName(scopes, scope) });
  };

  return (
    <div className="space-y-4" data-testid="deploy-panel">
      <div className="flex items-center gap-2">
        <h3 className="text-sm font-semibold">{t("studio.deploy.title")}</h3>
        {live && (
          <span className="inline-flex items-center gap-1 rounded-full bg-success/15 px-2 py-0.5 text-xs font-medium text-success" data-testid="deploy-live">
            <span aria-hidden className="size-1.5 rounded-full bg-success" />
            {t("studio.deploy.live")}
          </span>
        )}
      </div>

      {vercel !== null && !vercel.installed && (
        <p role="note" className="flex gap-2 rounded border border-warning/40 bg-warning/10 p-3 text-sm text-warning">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
          <span>
            {t("studio.deploy.cliMissingLead")}{" "}
            <code dir="ltr" className="rounded bg-surface-sunken px-1 font-mono text-xs text-foreground">
              npm install -g vercel
            </code>{" "}
            {t("studio.deploy.cliMissingTrail")}
          </span>
        </p>
      )}

      <div className="rounded border border-border p-3">
        <VercelConnectPanel offerInstall={false} />
      </div>

      <div className="space-y-1.5">
        <label htmlFor={nameId} className="text-sm font-medium">
          {t("studio.deploy.projectName")}
        </label>
        <input
          id={nameId}
          dir="ltr"
          value={name}
          disabled={deploying}
          placeholder={t("studio.deploy.projectNamePlaceholder")}
          spellCheck={false}
          autoCapitalize="off"
          autoComplete="off"
          onChange={(event) => setName(typedProjectName(event.target.value))}
          className="w-full rounded border border-input bg-background px-3 py-2 text-start font-mono text-sm outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
        />
      </div>

      {showsScopeSelector(scopes) && (
        <div className="space-y-1.5">
          <label htmlFor={scopeId} className="text-sm font-medium">
            {t("studio.deploy.deployTo")}
          </label>
          <select
            id={scopeId}
            value={scope ?? ""}
            disabled={deploying}
            onChange={(event) => setScope(event.target.value === "" ? null : event.target.value)}
            className="w-full rounded border border-input bg-background px-3 py-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
          >
            <option value="" disabled>
              {t("studio.deploy.chooseAccount")}
            </option>
            {scopes.map((item) => (
              <option key={item.slug} value={item.slug}>
                {item.name}
              </option>
            ))}
          </select>
          <p className="text-xs text-muted-foreground">{t("studio.deploy.manyTeams")}</p>
        </div>
      )}

      <button
        type="button"
        className={`${buttonStyles.primary} w-full py-2`}
        disabled={blocked || !canDeploy(signedIn, deploying, name)}
        aria-busy={deploying}
        aria-describedby={whyDisabled === null ? undefined : whyId}
        onClick={deploy}
        data-testid="deploy-button"
      >
        {deploying ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <Rocket aria-hidden className="size-4" />}
        {t(deploying ? "studio.deploy.status.deploying" : "studio.action.deploy")}
      </button>
      {whyDisabled !== null && (
        <p id={whyId} className="text-xs text-muted-foreground" data-testid="deploy-why-disabled">
          {t(whyDisabled)}
        </p>
      )}

      {inProgress && (
        <ol className="space-y-1.5 text-sm" aria-live="polite">
          <li className="flex items-center gap-2">
            <CircleCheck aria-hidden className="size-4 text-success" />
            {t("studio.deploy.steps.uploading")}
          </li>
          <li className="flex items-center gap-2 font-medium">
            <LoaderCircle aria-hidden className="size-4 animate-spin text-accent-ink" />
            {t("studio.deploy.steps.building")}
          </li>
          <li className="flex items-center gap-2 text-muted-foreground">
            <span aria-hidden className="inline-block size-4 rounded-full border-2 border-border" />
            {t("studio.deploy.steps.ready")}
          </li>
        </ol>
      )}

      {shown?.url !== undefined && shown.url !== "" && (
        <div className="space-y-2 rounded border border-success/50 bg-success/5 p-3" data-testid="deploy-result">
          <p className="text-sm font-medium text-success">{t("studio.deploy.status.ready")}</p>
          <p dir="ltr" className="truncate text-start font-mono text-sm" title={shown.url} data-testid="deploy-url">
            {shown.url}
          </p>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={buttonStyles.secondary}
              onClick={() => {
                setOpenError(null);
                openInSiteWindow(shown.url ?? "").catch((failure: unknown) => setOpenError(failure instanceof Error ? failure.message : String(failure)));
              }}
            >
              <ExternalLink aria-hidden className="size-4 rtl:-scale-x-100" />
              {t("studio.deploy.openWebsite")}
            </button>
            <button
              type="button"
              className={buttonStyles.secondary}
              onClick={() => {
                void navigator.clipboard?.writeText(shown.url ?? "").then(
                  () => {
                    setCopied(true);
                    window.setTimeout(() => open.current && setCopied(false), 1600);
                  },
                  () => undefined,
                );
              }}
            >
              {copied ? <Check aria-hidden className="size-4 text-success" /> : <Copy aria-hidden className="size-4" />}
              {t(copied ? "studio.deploy.copied" : "studio.deploy.copyUrl")}
            </button>
          </div>
          {openError !== null && <p className="text-xs text-destructive">{openError}</p>}
        </div>
      )}

      {shown?.status === "error" && shown.errorMessage !== undefined && shown.errorMessage !== "" && (
        <p role="alert" className="flex gap-2 rounded border border-warning/40 bg-warning/10 p-3 text-sm text-warning" data-testid="deploy-error">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
          <bdi>{shown.errorMessage}</bdi>
        </p>
      )}
    </div>
  );
}
