import { Circle, FileCode2, Save, Undo2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useText } from "../../../i18n/lookup";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { CodeEditor } from "./editor/CodeEditor";
import { studioActions, useStudioPick } from "./useStudio";

/**
 * The code tab: the open file in the editor, its unsaved marker, discard and
 * save. The editor's text is kept here per file until it is saved, and every
 * file whose text differs from the saved one is reported to the store, which
 * keeps it out of undo and refuses to rebuild over it.
 */
export function CodePane() {
  const { t } = useText();
  const { openPath, cached } = useStudioPick((state) => ({
    openPath: state.openPath,
    cached: state.openPath === null ? undefined : state.fileCache[state.openPath],
  }));
  // Unsaved texts by path; they outlive switching files but not the pane.
  const drafts = useRef(new Map<string, string>());
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    setDraft(openPath === null ? undefined : (drafts.current.get(openPath) ?? cached));
  }, [openPath, cached]);

  // Texts that only lived in this pane are gone once it unmounts (a rescan,
  // or leaving the studio), so the store must stop counting them as unsaved.
  useEffect(() => {
    const owned = drafts.current;
    return () => {
      for (const path of owned.keys()) studioActions().setUnsavedText(path, null);
      owned.clear();
    };
  }, []);

  const change = useCallback(
    (text: string) => {
      if (openPath === null) return;
      setDraft(text);
      if (text === cached) {
        drafts.current.delete(openPath);
        studioActions().setUnsavedText(openPath, null);
      } else {
        drafts.current.set(openPath, text);
        studioActions().setUnsavedText(openPath, text);
      }
    },
    [openPath, cached],
  );

  const save = useCallback(
    async (text: string) => {
      if (openPath === null || saving) return;
      setSaving(true);
      try {
        await studioActions().saveOpenFile(text);
        // The store keeps the saved text in its cache; a failed save leaves
        // the cache as it was and the draft in place.
        if (studioActions().fileCache[openPath] === text) drafts.current.delete(openPath);
      } finally {
        setSaving(false);
      }
    },
    [openPath, saving],
  );

  if (openPath === null) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm text-muted-foreground">
        <FileCode2 aria-hidden className="size-8 text-muted-foreground/60" />
        <p>{t("studio.editor.selectFile")}</p>
      </div>
    );
  }

  const dirty = draft !== undefined && cached !== undefined && draft !== cached;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-border bg-surface-raised px-3 py-1.5">
        <bdi dir="ltr" className="min-w-0 truncate font-mono text-xs" data-testid="editor-path">
          {openPath}
        </bdi>
        {dirty && (
          <span className="inline-flex items-center gap-1 text-xs text-warning" data-testid="editor-unsaved">
            <Circle aria-hidden className="size-2 fill-current" />
            {t("studio.editor.unsaved")}
          </span>
        )}
        <div className="ms-auto flex items-center gap-1">
          {dirty && (
            <button type="button" className={`${buttonStyles.ghost} h-7 px-2 text-xs`} onClick={() => cached !== undefined && change(cached)}>
              <Undo2 aria-hidden className="size-3.5" />
              {t("studio.editor.discard")}
            </button>
          )}
          <Hint label={t("studio.editor.saveShortcut")}>
            <button
              type="button"
              className={`${buttonStyles.primary} h-7 px-2 text-xs`}
              disabled={!dirty || saving}
              aria-busy={saving}
              onClick={() => draft !== undefined && void save(draft)}
            >
              <Save aria-hidden className="size-3.5" />
              {t("studio.editor.save")}
            </button>
          </Hint>
        </div>
      </div>
      <div className="min-h-0 flex-1">
        {draft === undefined ? (
          <p className="p-4 text-sm text-muted-foreground" role="status">
            {t("common.state.loading")}
          </p>
        ) : (
          <CodeEditor path={openPath} value={draft} onChange={change} onSave={(text) => void save(text)} />
        )}
      </div>
    </div>
  );
}
