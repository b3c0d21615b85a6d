import { Circle, FileCode2, Save, Undo2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useText } from "../../../i18n/lookup";
import { Hint } from "../../../ui/Hint";
import { buttonStyles } from "../../../ui/styles";
import { CodeEditor } from "./editor/CodeEditor";
import { studioActions, useStudioPick } from "./useStudio";

/**
 * The code tab: the open file in the editor, its unsaved marker, discard and
 * save. Unsaved texts belong to the store (its `drafts`), so they outlive
 * this pane: a rescan, a refresh or leaving the studio keeps them, and the
 * store asks before any action would write over them.
 */
export function CodePane() {
  const { t } = useText();
  const { openPath, cached, stored } = useStudioPick((state) => ({
    openPath: state.openPath,
    cached: state.openPath === null ? undefined : state.fileCache[state.openPath],
    stored: state.openPath === null ? undefined : state.drafts[state.openPath],
  }));
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    setDraft(openPath === null ? undefined : (stored ?? cached));
  }, [openPath, cached, stored]);

  const change = useCallback(
    (text: string) => {
      if (openPath === null) return;
      setDraft(text);
      studioActions().setUnsavedText(openPath, text === cached ? null : text);
    },
    [openPath, cached],
  );

  const save = useCallback(
    async (text: string) => {
      if (openPath === null || saving) return;
      setSaving(true);
      try {
        // The store drops the draft once the text is on disk; a failed save
        // leaves it in place.
        await studioActions().saveOpenFile(text);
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
