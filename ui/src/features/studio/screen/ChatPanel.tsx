import { shownContent } from "./chatText";
import { FactWarnings } from "./FactWarnings";
import { Eraser, FileCode2, LoaderCircle, RotateCcw, SendHorizontal, TriangleAlert, Undo2, Wrench } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";
import type { TextKey } from "../../../i18n/text";
import { useText } from "../../../i18n/lookup";
import { Hint } from "../../../ui/Hint";
import { RichText } from "../../../ui/RichText";
import { buttonStyles } from "../../../ui/styles";
import { problemForUser, type ChatMessage } from "../store";
import { isMacKeyboard, isSendShortcut } from "./editorRules";
import { formatReplyTime, formatRunningTime, replySecondsPrecise } from "./timing";
import { studioActions, useStudioPick } from "./useStudio";

const SUGGESTIONS: readonly TextKey[] = [
  "studio.chat.suggestions.hero",
  "studio.chat.suggestions.testimonials",
  "studio.chat.suggestions.accent",
  "studio.chat.suggestions.navigation",
  "studio.chat.suggestions.hours",
];

/** The AI chat: the conversation, the build problem banner, the start-again confirmation and the input. */
export function ChatPanel() {
  const { t, rich } = useText();
  const { chat, busy, canUndo, rebuilding, buildProblem, dirtyPaths } = useStudioPick((state) => ({
    chat: state.chat,
    busy: state.chatBusy,
    canUndo: state.canUndo,
    rebuilding: state.rebuilding,
    buildProblem: state.buildProblem,
    dirtyPaths: state.dirtyPaths,
  }));
  const [draft, setDraft] = useState("");
  const [confirming, setConfirming] = useState(false);
  const startAgainButton = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const mac = isMacKeyboard();

  // The confirmation belongs to a quiet moment; a busy period that ends takes it away.
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) setConfirming(false);
    wasBusy.current = busy;
  }, [busy]);

  useEffect(() => {
    const element = list.current;
    if (element === null) return;
    element.scrollTo?.({ top: element.scrollHeight, behavior: "smooth" });
  }, [chat]);

  const send = (text: string) => {
    const instruction = text.trim();
    if (busy || instruction === "") return;
    setDraft("");
    void studioActions().sendInstruction(instruction);
  };

  return (
    <section className="flex h-full min-h-0 flex-col bg-surface-raised" aria-label={t("studio.chat.title")}>
      <header className="flex items-center gap-0.5 whitespace-nowrap border-b border-border px-3 py-2">
        <h2 className="me-auto min-w-0 truncate text-sm font-semibold" title={t("studio.chat.title")}>
          {t("studio.chat.title")}
        </h2>
        {busy && (
          <span className="inline-flex items-center gap-1 text-xs text-muted-foreground" role="status">
            <LoaderCircle aria-hidden className="size-3 animate-spin" />
            {t("common.state.working")}
          </span>
        )}
        {chat.length > 0 && (
          <>
            <Hint label={t("studio.chat.undoTitle")}>
              <button
                type="button"
                className={buttonStyles.icon}
                aria-label={t("studio.chat.undo")}
                disabled={busy || !canUndo}
                onClick={() => void studioActions().undoLastChange()}
                data-testid="chat-undo"
              >
                <Undo2 aria-hidden className="size-4" />
              </button>
            </Hint>
            <Hint label={t("studio.chat.clearTitle")}>
              <button
                type="button"
                className={buttonStyles.icon}
                aria-label={t("studio.chat.clear")}
                disabled={busy}
                onClick={() => void studioActions().clearChat()}
              >
                <Eraser aria-hidden className="size-4" />
              </button>
            </Hint>
          </>
        )}
        <Hint label={t("studio.chat.startAgainTitle")}>
          <button
            type="button"
            className={`${buttonStyles.ghost} h-7 gap-1 px-1.5 text-xs`}
            disabled={busy}
            aria-expanded={confirming}
            ref={startAgainButton}
            onClick={() => setConfirming((value) => !value)}
          >
            <RotateCcw aria-hidden className={`size-3.5 ${rebuilding ? "animate-spin" : ""}`} />
            {t("studio.chat.startAgain")}
          </button>
        </Hint>
      </header>

      {confirming && (
        <div
          role="alertdialog"
          aria-label={t("studio.chat.startAgainTitle")}
          className="space-y-2 border-b border-border bg-warning/10 p-3 text-sm"
          onKeyDown={(event) => {
            // Escape keeps the page, as Cancel does in every dialog, and gives the focus back to "start again".
            if (event.key !== "Escape") return;
            event.stopPropagation();
            setConfirming(false);
            startAgainButton.current?.focus();
          }}
        >
          {dirtyPaths.length > 0 ? (
            <>
              <p>
                <RichText parts={rich("studio.chat.confirmUnsaved", { path: dirtyPaths[0] ?? "" })} />
              </p>
              <div className="flex gap-2">
                <button type="button" className={buttonStyles.destructive} disabled>
                  {t("studio.chat.yesStartAgain")}
                </button>
                <button type="button" className={buttonStyles.secondary} onClick={() => setConfirming(false)} autoFocus>
                  {t("common.actions.close")}
                </button>
              </div>
            </>
          ) : (
            <>
              <p>
                <RichText parts={rich("studio.chat.confirmRebuild")} />
              </p>
              <div className="flex gap-2">
                <button
                  type="button"
                  className={buttonStyles.destructive}
                  onClick={() => {
                    setConfirming(false);
                    void studioActions().rebuildProject();
                  }}
                >
                  {t("studio.chat.yesStartAgain")}
                </button>
                <button type="button" className={buttonStyles.secondary} onClick={() => setConfirming(false)} autoFocus>
                  {t("studio.chat.keepMyPage")}
                </button>
              </div>
            </>
          )}
        </div>
      )}

      <FactWarnings />

      {buildProblem !== null && (
        <div role="alert" className="space-y-2 border-b border-border border-s-4 border-s-destructive bg-destructive/5 p-3 text-sm">
          <p className="flex gap-2">
            <TriangleAlert aria-hidden className="mt-0.5 size-4 shrink-0 text-destructive" />
            <span>
              <RichText parts={rich("studio.chat.buildFailed")} />{" "}
              <bdi>{problemForUser(buildProblem)}</bdi>
            </span>
          </p>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={`${buttonStyles.primary} h-7 px-2 text-xs`} disabled={busy} onClick={() => void studioActions().fixBuild()}>
              <Wrench aria-hidden className="size-3.5" />
              {t("studio.action.fixBuild")}
            </button>
            <button
              type="button"
              className={`${buttonStyles.secondary} h-7 px-2 text-xs`}
              disabled={busy || !canUndo}
              onClick={() => void studioActions().undoLastChange()}
            >
              <Undo2 aria-hidden className="size-3.5" />
              {t("studio.chat.undoChange")}
            </button>
          </div>
        </div>
      )}

      {/* The list scrolls, so it takes the focus: without a link or button in
          view, the keyboard could not scroll back through the conversation. */}
      <div
        ref={list}
        className="min-h-0 flex-1 space-y-3 overflow-y-auto p-3 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        data-testid="chat-messages"
        role="log"
        aria-live="polite"
        aria-label={t("studio.chat.title")}
        tabIndex={0}
      >
        {chat.length === 0 ? (
          <div className="space-y-3 text-sm">
            <p className="text-muted-foreground">{t("studio.chat.empty")}</p>
            <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t("studio.chat.tryLabel")}</p>
            <ul className="space-y-1.5">
              {SUGGESTIONS.map((key) => (
                <li key={key}>
                  <button
                    type="button"
                    disabled={busy}
                    className="w-full rounded border border-border bg-background px-3 py-2 text-start text-xs transition-colors hover:border-accent-ink/40 hover:bg-accent disabled:opacity-50"
                    onClick={() => send(t(key))}
                  >
                    {t(key)}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ) : (
          chat.map((message) => <Message key={message.id} message={message} />)
        )}
      </div>

      <form
        className="space-y-1.5 border-t border-border p-3"
        onSubmit={(event) => {
          event.preventDefault();
          send(draft);
        }}
      >
        <div className="flex items-end gap-2 rounded border border-input bg-background p-1.5 focus-within:ring-2 focus-within:ring-ring">
          <textarea
            data-testid="chat-input"
            rows={3}
            value={draft}
            disabled={busy}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={(event) => {
              if (isSendShortcut(event, mac)) {
                event.preventDefault();
                send(draft);
              }
            }}
            placeholder={t("studio.chat.placeholder")}
            aria-label={t("studio.chat.describeAria")}
            className="min-w-0 flex-1 resize-none bg-transparent px-1.5 py-1 text-sm outline-none placeholder:text-muted-foreground disabled:opacity-60"
          />
          <button type="submit" className={`${buttonStyles.primary} size-8 px-0`} aria-label={t("studio.chat.sendAria")} disabled={busy || draft.trim() === ""}>
            <SendHorizontal aria-hidden className="size-4 rtl:-scale-x-100" />
          </button>
        </div>
        <p className="text-[11px] text-muted-foreground">{t("studio.chat.hint")}</p>
      </form>
    </section>
  );
}

const Message = memo(function Message({ message }: { message: ChatMessage }) {
  const { t, locale } = useText();
  const mine = message.role === "user";
  const replyTime = !mine && message.pending !== true ? formatReplyTime(locale, message.elapsedMs) : null;
  return (
    <div className={`flex ${mine ? "justify-end" : "justify-start"}`} data-role={message.role} data-testid="chat-message">
      <div
        className={`max-w-[88%] space-y-1.5 rounded-lg px-3 py-2 text-sm ${
          mine ? "rounded-ee-sm bg-primary text-primary-foreground" : "rounded-es-sm border border-border bg-background"
        }`}
      >
        {message.pending === true ? (
          <div className="flex items-start gap-2">
            <LoaderCircle aria-hidden className="mt-0.5 size-3.5 shrink-0 animate-spin text-accent-ink" />
            <p dir="auto" className="whitespace-pre-wrap">
              {message.content}
            </p>
            <RunningTimer since={message.createdAt} label={t("studio.timer.workingFor")} />
          </div>
        ) : (
          <p dir="auto" className="whitespace-pre-wrap break-words">
            {shownContent(message.content, message.files)}
          </p>
        )}
        {message.error !== undefined && message.pending !== true && (
          <p dir="auto" className="whitespace-pre-wrap text-xs text-destructive">
            {message.error}
          </p>
        )}
        {message.files !== undefined && message.files.length > 0 && (
          <ul className="flex flex-wrap gap-1" dir="ltr">
            {message.files.map((path) => (
              <li
                key={path}
                className={`inline-flex items-center gap-1 rounded px-1.5 py-0.5 font-mono text-[10.5px] ${
                  mine ? "bg-primary-foreground/15" : "bg-secondary text-secondary-foreground"
                }`}
              >
                <FileCode2 aria-hidden className="size-3" />
                {path}
              </li>
            ))}
          </ul>
        )}
        {replyTime !== null && message.elapsedMs !== undefined && (
          <Hint label={t("studio.timer.replyTook", { seconds: replySecondsPrecise(locale, message.elapsedMs) })}>
            <p tabIndex={0} className="w-fit text-[11px] text-muted-foreground" data-testid="reply-time">
              {replyTime}
            </p>
          </Hint>
        )}
      </div>
    </div>
  );
});

/** The time since `since`, refreshed every 100 ms while the answer is being worked on. */
function RunningTimer({ since, label }: { since: string; label: string }) {
  const { locale } = useText();
  const start = Date.parse(since);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 100);
    return () => window.clearInterval(timer);
  }, []);
  const elapsed = Number.isNaN(start) ? 0 : now - start;
  return (
    <span className="ms-auto shrink-0 tabular-nums text-[11px] text-muted-foreground" role="timer" aria-label={label}>
      {formatRunningTime(locale, elapsed)}
    </span>
  );
}
