import { ChevronDown, Pause, Play, Terminal, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useText } from "../../../i18n/lookup";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { followsAfterScroll, isErrorLine } from "./output";
import { studioActions, useStudio } from "./useStudio";

/** The build and server output under the tabs, at a fixed height when open. */
export function OutputPanel() {
  const { t, number } = useText();
  const logs = useStudio((state) => state.logs);
  const [open, setOpen] = useState(true);
  const [following, setFollowing] = useState(true);
  const body = useRef<HTMLDivElement>(null);
  // Scrolls made by the panel itself must not read as the user's.
  const programmatic = useRef(false);

  useLayoutEffect(() => {
    const element = body.current;
    if (!open || !following || element === null) return;
    programmatic.current = true;
    element.scrollTop = element.scrollHeight;
  }, [logs, open, following]);

  useEffect(() => {
    const element = body.current;
    if (element === null) return;
    const onScroll = () => {
      if (programmatic.current) {
        programmatic.current = false;
        return;
      }
      setFollowing(followsAfterScroll(element.scrollTop, element.clientHeight, element.scrollHeight));
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    return () => element.removeEventListener("scroll", onScroll);
  }, [open]);

  return (
    <section className="flex shrink-0 flex-col border-t border-border bg-surface-raised" aria-label={t("studio.logs.title")}>
      <div className="flex items-center gap-2 px-2 py-1">
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-2 rounded px-1 py-0.5 text-start text-xs font-medium hover:bg-secondary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          aria-expanded={open}
          onClick={() => setOpen((value) => !value)}
        >
          <ChevronDown aria-hidden className={`size-3.5 shrink-0 transition-transform ${open ? "" : "-rotate-90 rtl:rotate-90"}`} />
          <Terminal aria-hidden className="size-3.5 shrink-0 text-muted-foreground" />
          <span className="truncate">{t("studio.logs.title")}</span>
          <span className="rounded bg-secondary px-1.5 text-[11px] text-muted-foreground">{number(logs.length)}</span>
          {following && open && <span className="text-[11px] text-success">{t("generate.log.following")}</span>}
        </button>
        <Hint label={t(following ? "generate.log.pauseAutoScroll" : "generate.log.resumeAutoScroll")}>
          <button
            type="button"
            className={`${buttonStyles.icon} size-6`}
            aria-label={t(following ? "generate.log.pauseAutoScroll" : "generate.log.resumeAutoScroll")}
            onClick={() => setFollowing((value) => !value)}
          >
            {following ? <Pause aria-hidden className="size-3.5" /> : <Play aria-hidden className="size-3.5" />}
          </button>
        </Hint>
        <Hint label={t("common.actions.clear")}>
          <button
            type="button"
            className={`${buttonStyles.icon} size-6`}
            aria-label={t("common.actions.clear")}
            onClick={() => {
              studioActions().appendLog("");
              setFollowing(true);
            }}
          >
            <Trash2 aria-hidden className="size-3.5" />
          </button>
        </Hint>
      </div>
      {open && (
        <div
          ref={body}
          dir="ltr"
          // A stop of its own, so the log scrolls with the arrow keys as well as the wheel.
          tabIndex={0}
          role="log"
          aria-label={t("studio.logs.title")}
          className="h-40 overflow-auto border-t border-border bg-surface-sunken px-3 py-2 font-mono text-[11.5px] leading-5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
          data-testid="output-lines"
        >
          {logs.length === 0 ? (
            <p dir="auto" className="font-sans text-xs text-muted-foreground">
              {t("generate.log.empty")}
            </p>
          ) : (
            logs.map((line, index) => (
              <div key={index} className={`whitespace-pre-wrap break-words ${isErrorLine(line) ? "text-destructive" : "text-foreground/85"}`}>
                {line}
              </div>
            ))
          )}
        </div>
      )}
    </section>
  );
}
