import { Check, CircleCheck, Copy, Download, LoaderCircle, LogIn, LogOut, RefreshCw, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { desktopClient } from "../../core/client";
import { isVercelStatus, type VercelScope, type VercelStatus } from "../../core/types";
import { useText } from "../../i18n/lookup";
import { useShell } from "../../shell/shellState";
import { buttonStyles } from "../../ui/styles";
import { followVercel } from "./vercelFollow";

async function vercelCommand(command: "vercel_status" | "vercel_disconnect" | "vercel_refresh"): Promise<VercelStatus> {
  const status: unknown = await desktopClient.call(command);
  if (!isVercelStatus(status)) throw new Error(`The core answered ${command} with a result of an unexpected shape.`);
  return status;
}

/** Every screen sees a status as soon as one arrives. */
function publish(status: VercelStatus): void {
  useShell.setState({ vercel: status });
}

const codeStyle = "rounded bg-surface-sunken px-1 font-mono text-xs";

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
    <div className="w-full space-y-1" data-testid="vercel-scopes">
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
 * Installing, signing in to and signing out of the Vercel CLI. The settings
 * screen offers the install; the deploy panel does not.
 */
export function VercelConnectPanel({ offerInstall = true, showStatus = true }: { offerInstall?: boolean; showStatus?: boolean }) {
  const { t } = useText();
  const vercel = useShell((state) => state.vercel);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [quietAction, setQuietAction] = useState<"signOut" | "refresh" | null>(null);
  const [copy, setCopy] = useState<"idle" | "copied" | "blocked">("idle");
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // True while this panel follows an operation, so that an operation it
  // started is not picked up a second time when its status turns pending.
  const following = useRef(false);

  const follow = async (command: "vercel_install" | "vercel_login" | null) => {
    if (following.current) return;
    following.current = true;
    setBusy(true);
    setError(null);
    const outcome = await followVercel({
      // Without a command the panel picks up an operation that is already
      // pending in the core, one started before the panel was last closed.
      start: () => (command === null ? Promise.resolve(null) : desktopClient.call(command)),
      status: () => vercelCommand("vercel_status"),
      publish,
      alive: () => mounted.current,
      wait: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
      now: () => Date.now(),
    });
    following.current = false;
    if (outcome === "abandoned") return;
    setBusy(false);
    setError("problem" in outcome ? t(`deploy.connect.${outcome.problem}`) : outcome.error);
  };

  const quiet = async (action: "signOut" | "refresh") => {
    setQuietAction(action);
    try {
      publish(await vercelCommand(action === "signOut" ? "vercel_disconnect" : "vercel_refresh"));
    } catch {
      // A failed sign-out or refresh leaves the last known status on screen.
    } finally {
      if (mounted.current) setQuietAction(null);
    }
  };

  // An install or sign-in still running in the core when the panel opens is
  // followed from its status, as if it had been started here.
  const pendingNow = vercel?.pending;
  useEffect(() => {
    if (pendingNow !== undefined) void follow(null);
    // follow is recreated every render; only the pending operation matters.
  }, [pendingNow]);

  const installing = busy || vercel?.pending === "install";
  const waiting = busy || vercel?.pending === "login";
  const loginUrl = vercel?.loginUrl;

  return (
    <div className="space-y-3 text-sm" data-testid="vercel-connect">
      {offerInstall && vercel !== null && !vercel.installed && (
        <div className="space-y-2">
          <button type="button" className={buttonStyles.primary} disabled={installing} aria-busy={installing} onClick={() => void follow("vercel_install")}>
            {installing ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <Download aria-hidden className="size-4" />}
            {t(installing ? "settings.vercel.installing" : "settings.vercel.install")}
          </button>
          <p className="text-muted-foreground">
            {t("settings.vercel.installNote")}{" "}
            <code dir="ltr" className={codeStyle}>
              npm install -g vercel
            </code>
          </p>
        </div>
      )}

      {vercel?.installed === true && vercel.account !== null && (
        <div className="flex flex-wrap items-center gap-3">
          {showStatus && <CircleCheck aria-hidden className="size-5 shrink-0 text-success" />}
          <div className={showStatus ? "min-w-0 flex-1" : "hidden"}>
            <p className="font-medium">
              Vercel: <span className="text-success">{t("settings.vercel.connected")}</span>
            </p>
            <p className="text-muted-foreground" data-testid="vercel-account">
              {t("settings.vercel.signedInAs", { account: vercel.account })}
            </p>
            {vercel.version !== null && vercel.version !== "" && (
              <p className="text-xs text-muted-foreground">
                <bdi dir="ltr">{t("deploy.connect.cliVersion", { version: vercel.version })}</bdi>
              </p>
            )}
          </div>
          <Scopes account={vercel.account} />
          <button type="button" className={buttonStyles.secondary} disabled={quietAction !== null} onClick={() => void quiet("signOut")}>
            {quietAction === "signOut" ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <LogOut aria-hidden className="size-4 rtl:-scale-x-100" />}
            {t("settings.vercel.signOut")}
          </button>
        </div>
      )}

      {vercel?.installed === true && vercel.account === null && (
        <div className="space-y-3">
          <button type="button" className={buttonStyles.primary} disabled={waiting} aria-busy={waiting} onClick={() => void follow("vercel_login")} data-testid="vercel-login">
            {waiting ? <LoaderCircle aria-hidden className="size-4 animate-spin" /> : <LogIn aria-hidden className="size-4 rtl:-scale-x-100" />}
            {t(waiting ? "settings.vercel.waiting" : "settings.vercel.login")}
          </button>
          {loginUrl !== undefined && loginUrl !== "" && (
            <div className="space-y-1.5 rounded border border-border bg-surface-sunken p-3">
              <p className="text-xs text-muted-foreground">{t("settings.vercel.openLink")}</p>
              <div className="flex items-center gap-2">
                <code dir="ltr" className="min-w-0 flex-1 select-all truncate rounded border border-border bg-background px-2 py-1.5 text-start font-mono text-xs" title={loginUrl} data-testid="vercel-login-url">
                  {loginUrl}
                </code>
                <button
                  type="button"
                  className={buttonStyles.icon}
                  aria-label={t("settings.vercel.copyLink")}
                  title={t("settings.vercel.copyLink")}
                  onClick={() => {
                    const copied = navigator.clipboard?.writeText(loginUrl) ?? Promise.reject(new Error("no clipboard"));
                    copied.then(
                      () => {
                        setCopy("copied");
                        window.setTimeout(() => mounted.current && setCopy("idle"), 2000);
                      },
                      () => setCopy("blocked"),
                    );
                  }}
                >
                  {copy === "copied" ? <Check aria-hidden className="size-4 text-success" /> : <Copy aria-hidden className="size-4" />}
                </button>
              </div>
              {copy === "blocked" && <p className="text-xs text-destructive">{t("settings.vercel.copyBlocked")}</p>}
            </div>
          )}
        </div>
      )}

      {error !== null && (
        <p role="alert" className="flex gap-2 rounded border border-warning/40 bg-warning/10 p-3 text-warning">
          <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
          <bdi>{error}</bdi>
        </p>
      )}

      <button type="button" className={`${buttonStyles.ghost} h-7 px-2 text-xs`} disabled={quietAction !== null} onClick={() => void quiet("refresh")}>
        <RefreshCw aria-hidden className={`size-3.5 ${quietAction === "refresh" ? "animate-spin" : ""}`} />
        {t("common.actions.refresh")}
      </button>
    </div>
  );
}
