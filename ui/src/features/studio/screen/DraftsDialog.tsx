import { useText } from "../../../i18n/lookup";
import { DialogActions, DialogCancel, DialogShell } from "../../../ui/DialogShell";
import { buttonStyles } from "../../../ui/styles";
import { studioActions, useStudio } from "./useStudio";

/**
 * Asks what to do with unsaved editor texts before a chat change, a repair
 * or an undo would write over them: save them and go on, discard them and
 * go on, or cancel the action (Escape, or the close of the dialog).
 */
export function DraftsDialog() {
  const { t } = useText();
  const choice = useStudio((state) => state.draftChoice);
  const paths = choice?.paths ?? [];
  const body =
    paths.length === 1
      ? t("studio.drafts.bodyOne", { path: paths[0] ?? "" })
      : t("studio.drafts.bodyMany", { count: paths.length, paths: paths.join(", ") });
  return (
    <DialogShell
      open={choice !== null}
      onClose={() => void studioActions().resolveDrafts("cancel")}
      title={t("studio.drafts.title")}
      description={<bdi>{body}</bdi>}
      testId="drafts-dialog"
      size="sm"
    >
      <DialogActions>
        <DialogCancel />
        <button type="button" className={buttonStyles.destructive} onClick={() => void studioActions().resolveDrafts("discard")} data-testid="drafts-discard">
          {t("studio.drafts.discard")}
        </button>
        {/* Saving loses nothing, so it takes the focus and Enter. */}
        <button type="button" className={buttonStyles.primary} onClick={() => void studioActions().resolveDrafts("save")} autoFocus data-testid="drafts-save">
          {t("studio.drafts.save")}
        </button>
      </DialogActions>
    </DialogShell>
  );
}
