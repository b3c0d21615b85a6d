import * as Dialog from "@radix-ui/react-dialog";
import { Check, ClipboardPaste, Copy, ExternalLink, Eye, EyeOff, TriangleAlert, X } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { buttonStyles } from "../../ui/styles";
import { useText } from "../../i18n/lookup";
import type { Message } from "../../i18n/text";
import { isDesktop, openExternal } from "../../core/client";
import { serviceConfig } from "../../core/serviceConfig";
import { DEV_COMMAND, toAppError } from "../../core/errors";
import { useShell } from "../../shell/shellState";
import type { ApiKeyAccount } from "../../core/types";
import { checkKeyShape, type KeyAccount } from "./keyShape";

// The encoded standard JWT header ({"alg":"HS256","typ":"JWT"}), which is
// how nearly every key the services issue begins.
const KEY_PLACEHOLDER = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9…";

function accountLine(account: Pick<KeyAccount, "name" | "label"> | ApiKeyAccount | null | undefined) {
  const name = account?.name ?? undefined;
  const label = account?.label ?? undefined;
  const main = name ?? label;
  if (main === undefined) return null;
  return name !== undefined && label !== undefined ? `${name} · ${label}` : main;
}

/** The message of a failure, or the fallback when it carries none (the core may send an empty one). */
function failureMessage(failure: unknown, fallback: string, show: (message: Message) => string): string {
  return show(toAppError(failure, fallback).text.message).trim() || fallback;
}

function AccountBox({ line }: { line: string }) {
  return <p className="rounded border bg-surface-sunken px-3 py-2 text-sm">{line}</p>;
}

/** Copies `text` and reports success for `ms`, for the check mark after a copy. */
function useCopied(ms: number) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number>();
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return {
    copied,
    async copy(text: string) {
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        return;
      }
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), ms);
    },
    reset() {
      window.clearTimeout(timer.current);
      setCopied(false);
    },
  };
}

/**
 * The service key dialog: shown while `apiKeyDialogOpen` is set, whether
 * the shell opened it by itself at start or the user did.
 */
export function ApiKeyDialog() {
  const { t, message } = useText();
  const open = useShell((state) => state.apiKeyDialogOpen);
  const apiKey = useShell((state) => state.apiKey);
  const saveApiKey = useShell((state) => state.saveApiKey);
  const removeApiKey = useShell((state) => state.removeApiKey);
  const closeDialog = useShell((state) => state.closeApiKeyDialog);
  const keyUrl = useMemo(() => serviceConfig().keyUrl, []);

  const [typed, setTyped] = useState("");
  const [shown, setShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<"saving" | "removing" | null>(null);
  const hintCopy = useCopied(1600);
  const fieldId = useId();
  const fieldRef = useRef<HTMLInputElement>(null);
  const shapeId = useId();

  // Every time the dialog closes, what was typed and shown is forgotten, so
  // a key never lingers in the page after the dialog is gone.
  useEffect(() => {
    if (open) return;
    setTyped("");
    setShown(false);
    setError(null);
    hintCopy.reset();
    // Only the opening and closing matter here; hintCopy.reset merely clears
    // a timer and a flag, so it is left out of the dependencies.
  }, [open]);

  const shape = useMemo(() => (typed.trim() === "" ? null : checkKeyShape(typed)), [typed]);
  const configured = apiKey?.configured === true;
  const inUseAccount = accountLine(apiKey?.account);
  const typedAccount = shape?.wellFormed === true ? accountLine(shape.account) : null;
  const disabled = busy !== null;

  async function save() {
    if (shape?.wellFormed !== true || disabled) return;
    setBusy("saving");
    setError(null);
    try {
      await saveApiKey(shape.normalised);
      setTyped("");
    } catch (failure) {
      setError(failureMessage(failure, t("settings.apiKey.saveFailed"), message));
    } finally {
      setBusy(null);
    }
  }

  async function remove() {
    setBusy("removing");
    setError(null);
    try {
      await removeApiKey();
    } catch (failure) {
      setError(failureMessage(failure, t("settings.apiKey.removeFailed"), message));
    } finally {
      setBusy(null);
    }
  }

  async function paste() {
    try {
      setTyped(await navigator.clipboard.readText());
    } catch {
      // The web view may refuse clipboard reads; typing or Ctrl+V still works.
    }
  }

  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next && !disabled) closeDialog();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content
          data-testid="api-key-dialog"
          onOpenAutoFocus={(event) => {
            // Pasting the key is what the dialog is for, so the field, not
            // the close button, takes the focus.
            event.preventDefault();
            fieldRef.current?.focus();
          }}
          className="fixed inset-x-0 top-1/2 z-50 mx-auto max-h-[90vh] w-[min(32rem,calc(100vw-2rem))] -translate-y-1/2 overflow-y-auto rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30"
        >
          <form
            className="space-y-4"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
          >
            <div className="space-y-1 pe-8">
              <Dialog.Title className="text-lg font-semibold">
                {t(configured ? "settings.apiKey.replaceTitle" : "settings.apiKey.connectTitle")}
              </Dialog.Title>
              <Dialog.Description className="text-sm text-muted-foreground">
                {t(configured ? "settings.apiKey.replaceDescription" : "settings.apiKey.connectDescription")}
              </Dialog.Description>
              {keyUrl !== "" && (
                <button
                  type="button"
                  className={buttonStyles.link}
                  data-testid="api-key-get"
                  onClick={() => void openExternal(keyUrl).catch(() => undefined)}
                >
                  {t("settings.apiKey.getKey")}
                  <ExternalLink aria-hidden className="size-3.5 rtl:-scale-x-100" />
                </button>
              )}
            </div>
            <Dialog.Close asChild>
              <button
                type="button"
                className={`${buttonStyles.icon} absolute end-4 top-4`}
                aria-label={t("common.actions.close")}
                disabled={disabled}
              >
                <X aria-hidden className="size-4" />
              </button>
            </Dialog.Close>

            {!isDesktop() && (
              <p role="note" className="flex gap-2 rounded border border-warning/40 bg-warning/10 p-3 text-sm text-warning">
                <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
                <span>
                  <strong className="font-semibold">{t("settings.apiKey.desktopTitle")}</strong>{" "}
                  {t("settings.apiKey.desktopWarning")}{" "}
                  <code dir="ltr" className="rounded bg-surface-sunken px-1 font-mono text-xs">
                    {DEV_COMMAND}
                  </code>
                </span>
              </p>
            )}

            <div className="rounded border bg-surface-sunken p-3">
              <p className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
                {t("settings.apiKey.covers")}
              </p>
              <ul className="space-y-1 text-sm">
                {(
                  [
                    ["settings.apiKey.services.search", "Google Maps"],
                    ["settings.apiKey.services.generate", "Gemini"],
                    ["settings.apiKey.services.edits", "Gemini"],
                  ] as const
                ).map(([key, product]) => (
                  <li key={key} className="flex items-center gap-2">
                    <Check aria-hidden className="size-4 text-success" />
                    <span>
                      {t(key)} <span className="text-muted-foreground">({product})</span>
                    </span>
                  </li>
                ))}
              </ul>
            </div>

            {configured && apiKey.hint !== null && (
              <div className="flex items-center gap-2 rounded border border-success/40 bg-success/10 p-3 text-sm">
                <div className="min-w-0 flex-1">
                  <p className="text-xs font-semibold text-success">{t("settings.apiKey.keyInUse")}</p>
                  <p dir="ltr" className="truncate text-start font-mono text-xs">
                    {apiKey.hint}
                    {apiKey.algorithm !== null && ` · ${apiKey.algorithm}`}
                  </p>
                </div>
                <button
                  type="button"
                  className={buttonStyles.icon}
                  aria-label={t("settings.apiKey.copyHint")}
                  onClick={() => void hintCopy.copy(apiKey.hint ?? "")}
                >
                  {hintCopy.copied ? <Check aria-hidden className="size-4 text-success" /> : <Copy aria-hidden className="size-4" />}
                </button>
              </div>
            )}
            {configured && inUseAccount !== null && <AccountBox line={inUseAccount} />}

            <div className="space-y-1.5">
              <label htmlFor={fieldId} className="text-sm font-medium">
                {t("settings.apiKey.fieldLabel")}
              </label>
              <div className="flex items-center gap-1 rounded border border-input bg-background pe-1 focus-within:ring-2 focus-within:ring-ring">
                <input
                  ref={fieldRef}
                  id={fieldId}
                  type={shown ? "text" : "password"}
                  dir="ltr"
                  value={typed}
                  onChange={(event) => setTyped(event.target.value)}
                  placeholder={KEY_PLACEHOLDER}
                  spellCheck={false}
                  autoComplete="off"
                  autoCorrect="off"
                  autoCapitalize="off"
                  disabled={disabled}
                  aria-describedby={shape === null ? undefined : shapeId}
                  className="min-w-0 flex-1 bg-transparent px-3 py-2 font-mono text-sm outline-none placeholder:text-muted-foreground"
                />
                <button
                  type="button"
                  className={buttonStyles.icon}
                  aria-label={t("settings.apiKey.paste")}
                  title={t("settings.apiKey.paste")}
                  onClick={() => void paste()}
                  disabled={disabled}
                >
                  <ClipboardPaste aria-hidden className="size-4" />
                </button>
                <button
                  type="button"
                  className={buttonStyles.icon}
                  aria-label={t(shown ? "common.actions.hide" : "common.actions.show")}
                  aria-pressed={shown}
                  onClick={() => setShown((value) => !value)}
                  disabled={disabled}
                >
                  {shown ? <EyeOff aria-hidden className="size-4" /> : <Eye aria-hidden className="size-4" />}
                </button>
              </div>
              {shape !== null && (
                <div id={shapeId} data-testid="key-shape" aria-live="polite" className="space-y-2 text-sm">
                  {shape.wellFormed ? (
                    <p className="text-success">
                      {t("settings.apiKey.looksLikeJwt")}
                      {shape.algorithm !== undefined && shape.algorithm !== "" && (
                        <> {t("settings.apiKey.signedWith", { algorithm: shape.algorithm })}</>
                      )}
                      {shape.expired === true && <> {t("settings.apiKey.expired")}</>}
                    </p>
                  ) : (
                    <p className="text-warning">
                      {/* The problems are English texts; isolated, they keep
                          their punctuation in the Arabic layout. */}
                      <bdi>{shape.problem}</bdi>
                    </p>
                  )}
                  {typedAccount !== null && <AccountBox line={typedAccount} />}
                </div>
              )}
            </div>

            {error !== null && (
              <p role="alert" className="text-sm text-destructive">
                <strong className="font-semibold">{t("settings.apiKey.notSaved")}</strong> <bdi>{error}</bdi>
              </p>
            )}

            <p className="text-xs text-muted-foreground">{t("settings.apiKey.storageNote")}</p>

            <div className="flex flex-wrap items-center justify-end gap-2">
              {configured ? (
                <>
                  <button type="button" className={`${buttonStyles.destructive} me-auto`} onClick={() => void remove()} disabled={disabled}>
                    {t("common.actions.remove")}
                  </button>
                  <button type="button" className={buttonStyles.ghost} onClick={closeDialog} disabled={disabled}>
                    {t("common.actions.cancel")}
                  </button>
                </>
              ) : (
                <>
                  <button type="button" className={buttonStyles.ghost} onClick={closeDialog} disabled={disabled}>
                    {t("settings.dialog.notNow")}
                  </button>
                  <button type="button" className={buttonStyles.secondary} onClick={closeDialog} disabled={disabled}>
                    {t("common.actions.close")}
                  </button>
                </>
              )}
              <button type="submit" className={buttonStyles.primary} disabled={shape?.wellFormed !== true || disabled}>
                {busy === "saving"
                  ? t("common.state.saving")
                  : t(configured ? "settings.apiKey.replaceKey" : "settings.apiKey.saveKey")}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
