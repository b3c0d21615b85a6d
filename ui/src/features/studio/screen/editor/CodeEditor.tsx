import { LoaderCircle, TriangleAlert } from "lucide-react";
import { Component, useEffect, useRef, useState, type ReactNode } from "react";
import { useText } from "../../../../i18n/lookup";
import { usePreferences } from "../../../../shell/preferences";
import { EDITOR_STALLED_AFTER_MS, editorLanguage, isMacKeyboard, isSaveShortcut } from "../editorRules";
import type { EditorHandle } from "./codemirror";

type EditorModule = typeof import("./codemirror");

// One load for the whole session: every editor that mounts after the first
// shares the same promise, so switching files never downloads twice.
let editorModule: Promise<EditorModule> | null = null;

/** Loads the syntax editor's chunk once; a failed load may be tried again on the next mount. */
export function loadEditorModule(): Promise<EditorModule> {
  if (editorModule === null) {
    editorModule = import("./codemirror").catch((failure: unknown) => {
      editorModule = null;
      throw failure;
    });
  }
  return editorModule;
}

export interface CodeEditorProps {
  path: string;
  /** The text the editor shows; a change from outside (another file, a discard) replaces the editor's text. */
  value: string;
  onChange(text: string): void;
  onSave(text: string): void;
  /** For tests and the fallback: skip the syntax editor. */
  forcePlain?: boolean;
}

type LoadState = { phase: "loading" } | { phase: "ready"; module: EditorModule } | { phase: "failed"; reason: string };

function reasonOf(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  return String(failure);
}

/**
 * The code tab's editor: CodeMirror once its chunk has loaded, the plain text
 * area while it cannot be. Code stays left to right in every language.
 */
export function CodeEditor(props: CodeEditorProps) {
  const { t } = useText();
  const [load, setLoad] = useState<LoadState>(props.forcePlain === true ? { phase: "failed", reason: "" } : { phase: "loading" });
  const [stalled, setStalled] = useState(false);
  const [crashed, setCrashed] = useState<string | null>(null);

  useEffect(() => {
    if (load.phase !== "loading") return;
    let live = true;
    const timer = window.setTimeout(() => live && setStalled(true), EDITOR_STALLED_AFTER_MS);
    loadEditorModule().then(
      (module) => live && setLoad({ phase: "ready", module }),
      (failure: unknown) => live && setLoad({ phase: "failed", reason: reasonOf(failure) }),
    );
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [load.phase]);

  if (load.phase === "loading") {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm text-muted-foreground" role="status">
        <LoaderCircle aria-hidden className="size-5 animate-spin" />
        <p>{t("studio.editor.loading")}</p>
        {stalled && <p className="max-w-sm text-xs">{t("studio.editor.stalled")}</p>}
      </div>
    );
  }

  const failure = load.phase === "failed" ? load.reason : crashed;
  if (load.phase === "failed" || crashed !== null) {
    return <PlainEditor {...props} reason={failure === "" ? null : failure} />;
  }
  return (
    <EditorCrashGuard onCrash={(reason) => setCrashed(reason)}>
      <SyntaxEditor {...props} module={load.module} onRuntimeFailure={(reason) => setCrashed(reason)} />
    </EditorCrashGuard>
  );
}

/** Hands a render failure of the syntax editor to the plain editor instead of the screen's crash boundary. */
class EditorCrashGuard extends Component<{ children: ReactNode; onCrash(reason: string): void }, { failed: boolean }> {
  override state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  override componentDidCatch(error: unknown) {
    this.props.onCrash(reasonOf(error));
  }
  override render() {
    return this.state.failed ? null : this.props.children;
  }
}

function SyntaxEditor({
  path,
  value,
  onChange,
  onSave,
  module,
  onRuntimeFailure,
}: CodeEditorProps & { module: EditorModule; onRuntimeFailure(reason: string): void }) {
  const { t } = useText();
  const dark = usePreferences((state) => state.theme === "dark");
  const host = useRef<HTMLDivElement>(null);
  const handle = useRef<EditorHandle | null>(null);
  // The callbacks change on every render of the parent; the editor keeps the latest through refs.
  const latest = useRef({ onChange, onSave });
  latest.current = { onChange, onSave };

  useEffect(() => {
    if (host.current === null) return;
    try {
      handle.current = module.createEditor({
        parent: host.current,
        doc: value,
        language: editorLanguage(path),
        dark,
        onChange: (text) => latest.current.onChange(text),
        onSave: (text) => latest.current.onSave(text),
        ariaLabel: t("studio.editor.editingFile", { name: path }),
      });
    } catch (failure) {
      onRuntimeFailure(reasonOf(failure));
    }
    return () => {
      handle.current?.destroy();
      handle.current = null;
    };
    // The editor is made once per mount; the effects below carry later changes into it.
  }, [module]);

  useEffect(() => handle.current?.setLanguage(editorLanguage(path)), [path]);
  useEffect(() => handle.current?.setDark(dark), [dark]);
  useEffect(() => handle.current?.setDoc(value), [value]);

  return <div ref={host} dir="ltr" className="h-full min-h-0 overflow-hidden text-start" data-editor="codemirror" />;
}

/** The plain text area that stands in for the syntax editor, with the same save shortcut. */
function PlainEditor({ path, value, onChange, onSave, reason }: CodeEditorProps & { reason: string | null }) {
  const { t } = useText();
  const mac = isMacKeyboard();
  return (
    <div className="flex h-full min-h-0 flex-col">
      {reason !== null && (
        <div role="status" className="flex gap-2 border-b border-border bg-surface-sunken px-3 py-2 text-xs">
          <TriangleAlert aria-hidden className="mt-0.5 size-3.5 shrink-0 text-warning" />
          <div>
            <p>
              <bdi>{t("studio.editor.loadFailedBecause", { reason })}</bdi>
            </p>
            <p className="text-muted-foreground">{t("studio.editor.fallbackHint")}</p>
          </div>
        </div>
      )}
      <textarea
        dir="ltr"
        value={value}
        aria-label={t("studio.editor.editingFile", { name: path })}
        spellCheck={false}
        autoCapitalize="off"
        autoCorrect="off"
        className="min-h-0 flex-1 resize-none bg-surface-raised px-3 py-3 font-mono text-[12.5px] leading-relaxed text-foreground outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        style={{ tabSize: 2 }}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (isSaveShortcut(event, mac)) {
            event.preventDefault();
            onSave(event.currentTarget.value);
          }
        }}
      />
      <p className="border-t border-border bg-surface-sunken px-3 py-1.5 text-xs text-muted-foreground">{t("studio.editor.plainFooter")}</p>
    </div>
  );
}
