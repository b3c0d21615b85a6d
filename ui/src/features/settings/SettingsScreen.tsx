import { Loader2, RefreshCw, Stethoscope } from "lucide-react";
import { useEffect, useState } from "react";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { Message } from "../../i18n/text";
import { desktopClient, isDesktop } from "../../core/client";
import { DEV_COMMAND, toAppError } from "../../core/errors";
import { useShell } from "../../shell/shellState";
import { serviceConfig } from "../../core/serviceConfig";
import { Advanced } from "../../ui/Advanced";
import { Card, FactRow } from "../../ui/Card";
import { Badge, Code, Notice } from "../../ui/Notice";
import { VercelConnectPanel } from "../deploy/VercelConnectPanel";
import { SendTemplateCard } from "../queue/SendTemplateCard";

interface EnvironmentReport {
  ok: boolean;
  /** The core's issues as written, or the check's own failure as a message. */
  issues: Message[];
}

/** The environment check's result, or a failed check whose one issue is the failure. */
async function checkEnvironment(): Promise<EnvironmentReport> {
  try {
    // Checked rather than trusted: a core of another version may answer otherwise.
    const report = (await desktopClient.call("check_environment")) as Partial<EnvironmentReport> | null;
    const issues = Array.isArray(report?.issues) ? report.issues.filter((issue): issue is string => typeof issue === "string") : [];
    return { ok: report?.ok === true && issues.length === 0, issues };
  } catch (failure) {
    return { ok: false, issues: [toAppError(failure).text.message] };
  }
}

const SHORTCUTS = [
  { keys: "/", action: "settings.shortcuts.focusSearch" },
  { keys: "Ctrl/Cmd + S", action: "settings.shortcuts.saveFile" },
  { keys: "Ctrl/Cmd + Enter", action: "settings.shortcuts.sendInstruction" },
  { keys: "Enter", action: "settings.shortcuts.runSearch" },
] as const;

function SubscriptionCard() {
  const { t, date } = useText();
  const apiKey = useShell((state) => state.apiKey);
  const openDialog = useShell((state) => state.openApiKeyDialog);
  const configured = apiKey?.configured === true;
  const account = configured ? apiKey?.account : null;
  const expiresAt = configured ? apiKey?.expiresAt ?? null : null;
  return (
    <Card title={t("settings.subscription.title")} testId="settings-key">
      <dl>
        <FactRow label={t("settings.subscription.usedFor")}>{t("settings.subscription.usedForValue")}</FactRow>
        <FactRow label={t("settings.subscription.key")} mono>
          <span data-testid="settings-key-value" dir="ltr">
            {configured ? apiKey?.hint ?? t("settings.subscription.set") : t("common.state.notSet")}
          </span>
        </FactRow>
        {expiresAt !== null && (
          <FactRow label={t("settings.subscription.expires")}>
            {expiresAt * 1000 <= Date.now()
              ? t("settings.subscription.expired")
              : date(expiresAt * 1000, { day: "numeric", month: "long", year: "numeric" })}
          </FactRow>
        )}
        {account !== null && account !== undefined && (
          <>
            <FactRow label={t("settings.subscription.signedInAs")}>
              <bdi>{account.name ?? account.label ?? "—"}</bdi>
            </FactRow>
            {account.phone !== null && (
              <FactRow label={t("settings.subscription.phone")} mono>
                <span dir="ltr">{account.phone}</span>
              </FactRow>
            )}
            {account.label !== null && (
              <FactRow label={t("settings.subscription.workspace")}>
                <bdi>{account.label}</bdi>
              </FactRow>
            )}
          </>
        )}
      </dl>
      <button type="button" className={buttonStyles.primary} onClick={openDialog} data-testid="settings-key-button">
        {configured ? t("settings.subscription.replaceKey") : t("settings.subscription.addKey")}
      </button>
    </Card>
  );
}

function WorkspaceCard() {
  const { t, message } = useText();
  const workspace = useShell((state) => state.workspace);
  const workspaceError = useShell((state) => state.workspaceError);
  const loadWorkspace = useShell((state) => state.loadWorkspace);
  const [report, setReport] = useState<EnvironmentReport | null>(null);
  const [checking, setChecking] = useState(false);
  const packageManager = workspace === null ? "" : `${workspace.packageManager} ${workspace.packageManagerVersion ?? ""}`.trim();

  return (
    <Card title={t("settings.workspace.title")} testId="settings-workspace">
      {workspaceError !== null && (
        <Notice tone="warning">
          <bdi>{message(workspaceError)}</bdi>
        </Notice>
      )}
      <dl>
        <FactRow label={t("settings.workspace.projectsFolder")} mono>
          <span dir="ltr">{workspace?.root ?? "—"}</span>
        </FactRow>
        <FactRow label={t("settings.workspace.packageManager")} mono>
          <span dir="ltr" data-testid="settings-package-manager">
            {packageManager === "" ? "—" : packageManager}
          </span>
        </FactRow>
        <FactRow label={t("settings.workspace.nodeJs")} mono>
          <span dir="ltr" data-testid="settings-node">
            {workspace?.nodeVersion ?? "—"}
          </span>
        </FactRow>
      </dl>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={buttonStyles.secondary} onClick={() => void loadWorkspace()}>
          <RefreshCw aria-hidden className="size-4" />
          {t("common.actions.refresh")}
        </button>
        <button
          type="button"
          className={buttonStyles.secondary}
          disabled={checking}
          data-testid="settings-check"
          onClick={async () => {
            setChecking(true);
            setReport(await checkEnvironment());
            setChecking(false);
          }}
        >
          {checking ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Stethoscope aria-hidden className="size-4" />}
          {t("settings.workspace.runCheck")}
        </button>
      </div>
      {report !== null && (
        <Notice tone={report.ok ? "success" : "warning"} testId="settings-check-result">
          <p className="font-medium">{report.ok ? t("settings.workspace.checkOk") : t("settings.workspace.checkActionNeeded")}</p>
          {report.issues.length > 0 && (
            <ul className="mt-1 space-y-0.5 text-foreground">
              {report.issues.map((issue, index) => (
                <li key={index}>
                  • <bdi>{message(issue)}</bdi>
                </li>
              ))}
            </ul>
          )}
        </Notice>
      )}
    </Card>
  );
}

function ServicesCard() {
  const { t } = useText();
  const config = serviceConfig();
  return (
    <Card title={t("settings.services.title")} testId="settings-services">
      <Advanced>
        <p className="text-sm text-muted-foreground">{t("settings.services.about")}</p>
        {[
          { label: t("settings.services.mapsApi"), url: config.googleMapsScraperUrl },
          { label: t("settings.services.geminiApi"), url: config.geminiApiUrl },
        ].map(({ label, url }) => (
          <div key={label} className="space-y-1">
            <p className="text-sm font-medium">{label}</p>
            <p dir="ltr" className="break-all rounded border bg-surface-sunken px-2 py-1.5 text-start font-mono text-xs">
              {url}
            </p>
          </div>
        ))}
      </Advanced>
    </Card>
  );
}

function VercelCard() {
  const { t } = useText();
  const vercel = useShell((state) => state.vercel);
  const installed = vercel?.installed === true;
  const installedText = installed
    ? vercel?.version
      ? t("settings.vercel.installedVersion", { version: vercel.version })
      : t("settings.vercel.installed")
    : t("settings.vercel.notInstalled");
  return (
    <Card title={t("nav.footer.vercel")} testId="settings-vercel">
      <dl>
        <FactRow label={t("settings.vercel.cli")}>
          <Badge tone={installed ? "success" : "warning"}>{installedText}</Badge>
        </FactRow>
        <FactRow label={t("settings.vercel.connection")}>
          <span data-testid="settings-vercel-connection">
            {vercel?.account ? t("settings.vercel.signedInAs", { account: vercel.account }) : t("settings.vercel.notConnected")}
          </span>
        </FactRow>
      </dl>
      <p className="text-sm text-muted-foreground">{t("settings.vercel.about")}</p>
      {/* The rows above already say whether the CLI is there and who is signed in. */}
      <VercelConnectPanel showStatus={false} />
    </Card>
  );
}

function ShortcutsCard() {
  const { t } = useText();
  return (
    <Card title={t("settings.shortcuts.title")}>
      <dl>
        {SHORTCUTS.map(({ keys, action }) => (
          <FactRow key={keys} label={t(action)}>
            <kbd dir="ltr" className="rounded border bg-surface-sunken px-1.5 py-0.5 font-mono text-xs">
              {keys}
            </kbd>
          </FactRow>
        ))}
      </dl>
    </Card>
  );
}

/** The settings screen (`/settings`): the key, the workspace and tools, the services, Vercel and the shortcuts. */
export function SettingsScreen() {
  const { t } = useText();
  const refreshVercel = useShell((state) => state.refreshVercel);
  useEffect(() => {
    void refreshVercel();
  }, [refreshVercel]);

  return (
    <div className="mx-auto max-w-5xl space-y-6" data-testid="settings-screen">
      {!isDesktop() && (
        <Notice tone="warning">
          {t("settings.page.browserWarning")} <Code>{DEV_COMMAND}</Code>
        </Notice>
      )}
      <div className="grid items-start gap-5 lg:grid-cols-2">
        <div className="space-y-5">
          <SubscriptionCard />
          <WorkspaceCard />
          <ServicesCard />
        </div>
        <div className="space-y-5">
          <VercelCard />
          <ShortcutsCard />
          <SendTemplateCard />
        </div>
      </div>
    </div>
  );
}
