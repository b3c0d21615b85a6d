import { ExternalLink, LoaderCircle, Monitor, Play, RotateCw, Smartphone, Square, Tablet, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { openExternal } from "../../../core/client";
import { toAppError, type AppError } from "../../../core/errors";
import type { TextKey } from "../../../i18n/text";
import { useText } from "../../../i18n/lookup";
import { ErrorPanel } from "../../../ui/ErrorPanel";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { studioActions, useStudioPick } from "./useStudio";

/** The preview's device widths; null is the panel's full width. */
export const PREVIEW_DEVICES: ReadonlyArray<{ width: number | null; label: TextKey; icon: typeof Monitor }> = [
  { width: null, label: "studio.preview.device.desktop", icon: Monitor },
  { width: 834, label: "studio.preview.device.tablet", icon: Tablet },
  { width: 390, label: "studio.preview.device.mobile", icon: Smartphone },
];

/**
 * What the generated site may do inside the studio. It runs AI-written code,
 * so it gets its own dev-server origin (scripts and same-origin storage work
 * as in a browser tab) but may not navigate the application's own page, and
 * may open a new window only from a click (the web view's pop-up blocker
 * refuses the rest).
 */
export const PREVIEW_SANDBOX = "allow-scripts allow-same-origin allow-forms allow-popups allow-modals";

/** How long a page may take to load before the pane says the server is not responding. */
const LOAD_PATIENCE_MS = 20_000;

export function PreviewPane() {
  const { t } = useText();
  const { url, running, booting, epoch, deviceWidth } = useStudioPick((state) => ({
    url: state.previewUrl,
    running: state.previewRunning,
    booting: state.previewBooting,
    epoch: state.previewEpoch,
    deviceWidth: state.deviceWidth,
  }));
  const [startError, setStartError] = useState<AppError | null>(null);
  const showsFrame = url !== null && running;
  // A new key makes React create a new frame: the way a change reloads the
  // page even when the address is the same.
  const frameKey = `${url ?? ""}#${epoch}`;
  const [loadedKey, setLoadedKey] = useState<string | null>(null);
  const [slowKey, setSlowKey] = useState<string | null>(null);

  useEffect(() => {
    if (!showsFrame) return;
    const timer = window.setTimeout(() => setSlowKey(frameKey), LOAD_PATIENCE_MS);
    return () => window.clearTimeout(timer);
  }, [showsFrame, frameKey]);

  const start = () => {
    setStartError(null);
    studioActions()
      .startPreview()
      .catch((failure: unknown) => setStartError(toAppError(failure, "The preview server could not be started.")));
  };
  const notResponding = showsFrame && slowKey === frameKey && loadedKey !== frameKey;

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-1.5 border-b border-border bg-surface-raised px-2 py-1.5">
        <div className="flex items-center rounded border border-border p-0.5" role="group">
          {PREVIEW_DEVICES.map(({ width, label, icon: Icon }) => (
            <Hint key={label} label={t(label)}>
              <button
                type="button"
                aria-label={t(label)}
                aria-pressed={deviceWidth === width}
                className={`inline-flex size-7 items-center justify-center rounded-sm transition-colors ${
                  deviceWidth === width ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:bg-secondary hover:text-foreground"
                }`}
                onClick={() => studioActions().setDeviceWidth(width)}
              >
                <Icon aria-hidden className="size-3.5" />
              </button>
            </Hint>
          ))}
        </div>
        <div className="flex min-w-0 flex-1 items-center gap-2 rounded border border-border bg-background px-2 py-1 text-xs">
          <span aria-hidden className={`size-2 shrink-0 rounded-full ${running ? "bg-success" : "bg-muted-foreground/50"}`} />
          {url !== null && running ? (
            <bdi dir="ltr" className="truncate font-mono" data-testid="preview-url">
              {url}
            </bdi>
          ) : (
            <span className="truncate text-muted-foreground">{t("studio.preview.stopped")}</span>
          )}
        </div>
        <Hint label={t("studio.action.refreshPreview")}>
          <button type="button" className={buttonStyles.icon} aria-label={t("studio.action.refreshPreview")} onClick={() => studioActions().refreshPreview()}>
            <RotateCw aria-hidden className="size-3.5" />
          </button>
        </Hint>
        <Hint label={t("studio.action.openPreviewInBrowser")}>
          <button
            type="button"
            className={buttonStyles.icon}
            aria-label={t("studio.action.openPreviewInBrowser")}
            disabled={url === null}
            onClick={() => url !== null && void openExternal(url).catch(() => undefined)}
          >
            <ExternalLink aria-hidden className="size-3.5 rtl:-scale-x-100" />
          </button>
        </Hint>
        {running ? (
          <button type="button" className={`${buttonStyles.secondary} h-7 px-2 text-xs`} onClick={() => void studioActions().stopPreview()}>
            <Square aria-hidden className="size-3" />
            {t("studio.action.stop")}
          </button>
        ) : (
          <button type="button" className={`${buttonStyles.secondary} h-7 px-2 text-xs`} disabled={booting} aria-busy={booting} onClick={start}>
            {booting ? <LoaderCircle aria-hidden className="size-3 animate-spin" /> : <Play aria-hidden className="size-3" />}
            {t("studio.action.start")}
          </button>
        )}
      </div>
      <div className="relative min-h-0 flex-1 overflow-auto bg-surface-sunken">
        {showsFrame ? (
          <div className={`flex h-full justify-center ${deviceWidth === null ? "" : "p-3"}`}>
            <iframe
              key={frameKey}
              src={url}
              title={t("studio.preview.iframeTitle")}
              sandbox={PREVIEW_SANDBOX}
              referrerPolicy="no-referrer"
              data-testid="preview-frame"
              onLoad={() => setLoadedKey(frameKey)}
              className={`h-full max-w-full bg-white ${deviceWidth === null ? "w-full" : "rounded border border-border shadow-sm"}`}
              style={deviceWidth === null ? undefined : { width: deviceWidth }}
            />
            {notResponding && (
              <div role="status" className="absolute inset-x-3 top-3 flex items-center gap-2 rounded border border-warning/40 bg-surface-raised p-2 text-xs shadow">
                <TriangleAlert aria-hidden className="size-4 shrink-0 text-warning" />
                <span className="flex-1">{t("studio.preview.notResponding")}</span>
              </div>
            )}
          </div>
        ) : (
          <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
            {booting ? (
              <>
                <LoaderCircle aria-hidden className="size-6 animate-spin text-accent-ink" />
                <p className="text-sm text-muted-foreground">{t("studio.preview.starting")}</p>
              </>
            ) : (
              <>
                <Monitor aria-hidden className="size-8 text-muted-foreground/60" />
                <p className="max-w-sm text-sm text-muted-foreground">{t("studio.preview.stoppedHint")}</p>
                <button type="button" className={buttonStyles.primary} onClick={start} data-testid="preview-start">
                  <Play aria-hidden className="size-4" />
                  {t("studio.action.startPreview")}
                </button>
                {startError !== null && (
                  <div className="w-full max-w-md text-start">
                    <ErrorPanel error={startError} onDismiss={() => setStartError(null)} />
                  </div>
                )}
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
