import { Check, CircleCheck, Copy, Loader2, LogIn, Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import { desktopClient } from "../../core/client";
import { useShell } from "../../shell/shellState";
import { isVercelStatus, type VercelScope, type VercelStatus } from "../../core/types";
import { Code, Notice } from "../../ui/Notice";
import { followVercel, type FollowError } from "./vercelFollow";

async function status(command: "vercel_status" | "vercel_refresh" | "vercel_disconnect"): Promise<VercelStatus> {
  const value: unknown = await desktopClient.call(command);
  if (!isVercelStatus(value)) throw new Error(`unexpected ${command} result`);
  return value;
}

/** The sign-in link with its copy button; the check mark shows for 2 seconds after a copy. */
function LoginLink({ url }: { url: string }) {
  const { t } = useText();
  const [copied, setCopied] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const timer = useRef<number>();
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return (
    <div className="space-y-1.5" data-testid="vercel-login-link">
      <p className="text-sm">{t("settings.vercel.openLink")}</p>
      <div className="flex items-center gap-2">
        <code dir="ltr" className="min-w-0 flex-1 select-all break-all rounded border bg-surface-sunken px-2 py-1.5 font-mono text-xs">
          {url}
        </code>
        <button
          type="button"
          className={buttonStyles.icon}
          aria-label={t("settings.vercel.copyLink")}
          title={t("settings.vercel.copyLink")}
          onClick={async () => {
            try {
              await navigator.clipboard.writeText(url);
              setBlocked(false);
              setCopied(true);
              window.clearTimeout(timer.current);
              timer.current = window.setTimeout(() => setCopied(false), 2000);
            } catch {
              setBlocked(true);
            }
          }}
        >
          {copied ? <Check aria-hidden className="size-4 text-success" /> : <Copy aria-hidden className="size-4" />}
        </button>
      </div>
      {blocked && <p className="text-xs text-destructive">{t("settings.vercel.copyBlocked")}</p>}
    </div>
  );
}

/**
 * The accounts and teams a deployment can go to, read once the panel shows
 * a signed-in account (and again when the account changes). A listing that
 * fails shows nothing: the deploy panel asks again when it needs them.
 */
function Scopes({ account }: { account: string }) {
  const { t } = useText();
  const [scopes, setScopes] = useState<VercelScope[]>([]);
  useEffect(() => {
    let current = true;
    desktopClient
      .call("vercel_scopes")
      .then((list) => {
        if (current && Array.isArray(list)) setScopes(list.filter((scope) => typeof scope?.name === "string"));
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [account]);
  if (scopes.length === 0) return null;
  return (
    <div className="space-y-1" data-testid="vercel-scopes">
      <p className="text-xs font-medium text-muted-foreground">{t("studio.deploy.deployTo")}</p>
      <ul className="flex flex-wrap gap-1.5">
        {scopes.map((scope) => (
          <li key={scope.id} className="inline-flex items-center gap-1 rounded border bg-surface-sunken px-2 py-0.5 text-xs">
            {scope.current && <Check aria-hidden className="size-3 text-success" />}
            <bdi>{scope.name}</bdi>
          </li>
        ))}
      </ul>
    </div>
  );
}

/**
 * Installs the Vercel CLI and signs in to it, following the core's
 * background operation until it ends. Following stops as soon as the panel
 * closes; the next panel picks the operation up again from the status.
 */
export function VercelConnectPanel({ offerInstall = true }: { offerInstall?: boolean }) {
  const { t } = useText();
  const vercel = useShell((state) => state.vercel);
  const setVercel = useShell((state) => state.setVercel);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<FollowError | null>(null);
  const [quick, setQuick] = useState<"signOut" | "refresh" | null>(null);
  // One token per time the panel is shown. A follow loop keeps the token of
  // the panel that started it, so a loop of a panel that has gone stops even
  // when a new panel is shown in its place.
  const mount = useRef({ shown: true, following: false });

  async function follow(command: "vercel_install" | "vercel_login" | null) {
    const token = mount.current;
    if (token.following) return;
    token.following = true;
    setError(null);
    const result = await followVercel(
      {
        // Without a command the panel picks up an operation that is already
        // pending in the core (one started before the panel was last closed).
        start: () => (command === null ? Promise.resolve(null) : desktopClient.call(command)),
        status: () => status("vercel_status"),
        publish: setVercel,
        active: () => token.shown,
        sleep: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
        now: () => Date.now(),
      },
      (value) => {
        if (token.shown) setBusy(value);
      },
    );
    token.following = false;
    if (result !== undefined && token.shown) setError(result);
  }

  useEffect(() => {
    const token = { shown: true, following: false };
    mount.current = token;
    return () => {
      token.shown = false;
    };
  }, []);

  // An install or sign-in still running in the core when the panel opens is
  // followed from its status, as if it had been started here.
  const pendingNow = vercel?.pending;
  useEffect(() => {
    if (pendingNow !== undefined) void follow(null);
    // follow is recreated every render; only the pending operation matters.
  }, [pendingNow]);

  async function quickAction(which: "signOut" | "refresh") {
    setQuick(which);
    try {
      setVercel(await status(which === "signOut" ? "vercel_disconnect" : "vercel_refresh"));
    } catch {
      // Sign-out and refresh failures are not shown; the status stays as it was.
    } finally {
      if (mount.current.shown) setQuick(null);
    }
  }

  const installed = vercel?.installed === true;
  const pending = vercel?.pending;
  const installing = busy || pending === "install";
  const loggingIn = busy || pending === "login";

  return (
    <div className="space-y-3" data-testid="vercel-connect">
      {offerInstall && !installed && (
        <div className="space-y-2">
          <button type="button" className={buttonStyles.primary} disabled={installing} onClick={() => void follow("vercel_install")}>
            {installing ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Download aria-hidden className="size-4" />}
            {installing ? t("settings.vercel.installing") : t("settings.vercel.install")}
          </button>
          <p className="text-xs text-muted-foreground">
            {t("settings.vercel.installNote")} <Code>npm install -g vercel</Code>
          </p>
        </div>
      )}
      {installed && vercel?.account !== null && vercel?.account !== undefined && (
        <div className="space-y-2" data-testid="vercel-connected">
          <p className="flex items-center gap-2 text-sm">
            <CircleCheck aria-hidden className="size-4 text-success" />
            <span>
              <span className="font-semibold">Vercel:</span> {t("settings.vercel.connected")}
            </span>
          </p>
          <p className="text-sm text-muted-foreground">{t("settings.vercel.signedInAs", { account: vercel.account })}</p>
          <button type="button" className={buttonStyles.secondary} disabled={quick !== null} onClick={() => void quickAction("signOut")}>
            {quick !== null && <Loader2 aria-hidden className="size-4 animate-spin" />}
            {t("settings.vercel.signOut")}
          </button>
          {vercel.version !== null && <p className="text-xs text-muted-foreground">{t("settings.vercel.cliVersion", { version: vercel.version })}</p>}
          <Scopes account={vercel.account} />
        </div>
      )}
      {installed && (vercel?.account === null || vercel?.account === undefined) && (
        <div className="space-y-3">
          <button type="button" className={buttonStyles.primary} disabled={loggingIn} onClick={() => void follow("vercel_login")}>
            {loggingIn ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <LogIn aria-hidden className="size-4" />}
            {loggingIn ? t("settings.vercel.waiting") : t("settings.vercel.login")}
          </button>
          {vercel?.loginUrl !== undefined && <LoginLink url={vercel.loginUrl} />}
        </div>
      )}
      {error !== null && (
        <Notice tone="warning" testId="vercel-error">
          <bdi>{"key" in error ? t(error.key) : error.text}</bdi>
        </Notice>
      )}
      <button type="button" className={buttonStyles.ghost} disabled={quick !== null} onClick={() => void quickAction("refresh")}>
        {quick !== null && <Loader2 aria-hidden className="size-4 animate-spin" />}
        {t("common.actions.refresh")}
      </button>
    </div>
  );
}
