import { Moon, Sun } from "lucide-react";
import { useEffect, useState } from "react";
import { useText } from "../i18n/lookup";
import { isDesktop } from "../core/client";
import { keyExpiredAt, keyExpiry, type ExpiryTone } from "./keyStatus";
import { usePreferences } from "./preferences";
import { useShell } from "./shellState";
import { LanguageSwitch } from "./LanguageSwitch";
import { Hint } from "../ui/Hint";
import { buttonStyles } from "../ui/styles";

const BADGE_TONES: Record<ExpiryTone, string> = {
  expired: "bg-destructive/15 text-destructive",
  soon: "bg-warning/15 text-warning",
  ok: "bg-success/15 text-success",
};

function GreenDot() {
  return <span aria-hidden className="size-2 shrink-0 rounded-full bg-success" />;
}

// The days-left badge is computed against the clock, so it is refreshed
// every minute rather than only when the key status changes. The clock is
// read only while it can change what the badge says: with no key, a key
// without an expiry or one that has expired, the idle interface keeps no
// timer.
function useNow(intervalMs: number, running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), intervalMs);
    return () => window.clearInterval(timer);
  }, [intervalMs, running]);
  return now;
}

function KeyButton() {
  const { t, number } = useText();
  const apiKey = useShell((state) => state.apiKey);
  const checked = useShell((state) => state.apiKeyChecked);
  const openDialog = useShell((state) => state.openApiKeyDialog);
  const configured = apiKey?.configured === true;
  const expiresAt = configured ? apiKey.expiresAt : null;
  const now = useNow(60_000, expiresAt !== null && !keyExpiredAt(expiresAt, Date.now()));
  const expiry = expiresAt !== null ? keyExpiry(expiresAt, now) : null;
  return (
    <button
      type="button"
      onClick={openDialog}
      className="flex w-full flex-col items-start gap-0.5 rounded px-2 py-1.5 text-start hover:bg-secondary"
    >
      <span className="text-xs text-muted-foreground">{t("nav.footer.key")}</span>
      {/* Until the core has answered, the line is held empty at its height:
          "Not set" would be wrong for the moment it stands before the key's
          status replaces it. */}
      {!checked ? (
        <span className="text-sm" aria-hidden>
          {"\u00a0"}
        </span>
      ) : configured ? (
        <span className="flex w-full min-w-0 items-center gap-2 text-sm">
          <GreenDot />
          <span className="truncate">{apiKey.account?.name ?? t("nav.footer.connected")}</span>
          {expiry !== null && (
            <span
              data-testid="key-expiry"
              data-tone={expiry.tone}
              className={`ms-auto shrink-0 rounded px-1.5 py-0.5 text-[11px] font-medium ${BADGE_TONES[expiry.tone]}`}
            >
              {t(expiry.text, { count: number(expiry.days) })}
            </span>
          )}
        </span>
      ) : (
        <span className="text-sm text-muted-foreground">{t("common.state.notSet")}</span>
      )}
    </button>
  );
}

/** The foot of the side navigation: workspace, key, Vercel, theme and language. */
export function NavFooter({ rail = false }: { rail?: boolean }) {
  const { t } = useText();
  const workspace = useShell((state) => state.workspace);
  const workspaceRead = useShell((state) => state.workspace !== null || state.workspaceError !== null);
  const vercelAccount = useShell((state) => state.vercel?.account ?? null);
  const theme = usePreferences((state) => state.theme);
  const toggleTheme = usePreferences((state) => state.toggleTheme);

  if (rail) {
    // The rail keeps the two controls and leaves the facts to Settings.
    return (
      <div className="flex flex-col items-center gap-2 border-t px-1 py-3" data-testid="nav-footer-rail">
        <Hint label={t(theme === "dark" ? "nav.footer.switchToLight" : "nav.footer.switchToDark")} side="top">
          <button
            type="button"
            data-testid="theme-toggle"
            onClick={toggleTheme}
            aria-label={t(theme === "dark" ? "nav.footer.themeLight" : "nav.footer.themeDark")}
            className={buttonStyles.icon}
          >
            {theme === "dark" ? <Sun aria-hidden className="size-4" /> : <Moon aria-hidden className="size-4" />}
          </button>
        </Hint>
        <LanguageSwitch vertical />
      </div>
    );
  }

  return (
    <div className="space-y-2 border-t p-3">
      {!isDesktop() && (
        <p role="note" className="rounded bg-warning/15 px-2 py-1.5 text-xs text-warning">
          {t("nav.footer.browserPreview")}
        </p>
      )}

      <Hint
        label={
          workspace === null ? t("nav.footer.noWorkspace") : t("nav.footer.workspaceHint", { path: workspace.root })
        }
      >
        {/* Focusable so that keyboard users reach the tooltip too. */}
        <div tabIndex={0} className="rounded px-2 py-1.5" data-testid="footer-workspace">
          <p className="text-xs text-muted-foreground">{t("nav.footer.workspace")}</p>
          {!workspaceRead ? (
            // Held empty, at the height of the path it will most likely
            // show, until the core's first answer says where the workspace is.
            <p className="font-mono text-xs" aria-hidden>
              {"\u00a0"}
            </p>
          ) : workspace === null ? (
            <p className="text-sm text-muted-foreground">{t("nav.footer.workspaceUnavailable")}</p>
          ) : (
            <p className="truncate font-mono text-xs">
              {/* The path reads left to right while the line keeps the
                  interface's alignment. */}
              <span dir="ltr">{workspace.root}</span>
            </p>
          )}
        </div>
      </Hint>

      <KeyButton />

      <div className="px-2 py-1.5" data-testid="footer-vercel">
        <p className="text-xs text-muted-foreground">{t("nav.footer.vercel")}</p>
        {vercelAccount !== null ? (
          <p className="flex items-center gap-2 text-sm">
            <GreenDot />
            <span className="truncate">{vercelAccount}</span>
          </p>
        ) : (
          <p className="text-sm text-muted-foreground">{t("nav.footer.vercelNotConnected")}</p>
        )}
      </div>

      <div className="flex items-center gap-2 px-1">
        <Hint label={t(theme === "dark" ? "nav.footer.switchToLight" : "nav.footer.switchToDark")}>
          <button
            type="button"
            data-testid="theme-toggle"
            onClick={toggleTheme}
            className="inline-flex shrink-0 items-center gap-1.5 rounded px-2 py-1 text-xs font-medium hover:bg-secondary"
          >
            {theme === "dark" ? <Sun aria-hidden className="size-3.5" /> : <Moon aria-hidden className="size-3.5" />}
            {t(theme === "dark" ? "nav.footer.themeLight" : "nav.footer.themeDark")}
          </button>
        </Hint>
        <div className="ms-auto">
          <LanguageSwitch />
        </div>
      </div>
    </div>
  );
}
