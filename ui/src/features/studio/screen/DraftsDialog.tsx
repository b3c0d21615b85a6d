import * as Dialog from "@radix-ui/react-dialog";
import { useText } from "../../../i18n/lookup";
import { buttonStyles } from "../../../ui/styles";
import { studioActions, useStudio } from "./useStudio";

/**
 * Asks what to do with unsaved editor texts before a chat change, a repair
 * or an undo would write over them: save them and go on, discard them and
 * go on, or cancel the action (Escape, or the close of the dialog).
 */
export function DraftsDialog() {
  const { t, dir } = useText();
  const choice = useStudio((state) => state.draftChoice);
  const paths = choice?.paths ?? [];
  const body =
    paths.length === 1
      ? t("studio.drafts.bodyOne", { path: paths[0] ?? "" })
      : t("studio.drafts.bodyMany", { count: paths.length, paths: paths.join(", ") });
  return (
    <Dialog.Root
      open={choice !== null}
      onOpenChange={(open) => {
        if (!open) void studioActions().resolveDrafts("cancel");
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content
          dir={dir}
          data-testid="drafts-dialog"
          className="fixed inset-x-0 top-1/2 z-50 mx-auto w-[min(30rem,calc(100vw-2rem))] -translate-y-1/2 space-y-3 rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30"
        >
          <Dialog.Title className="text-base font-semibold">{t("studio.drafts.title")}</Dialog.Title>
          <Dialog.Description className="break-words text-sm text-muted-foreground">
            <bdi>{body}</bdi>
          </Dialog.Description>
          <div className="flex flex-wrap justify-end gap-2 pt-2">
            <Dialog.Close asChild>
              <button type="button" className={buttonStyles.secondary}>
                {t("common.actions.cancel")}
              </button>
            </Dialog.Close>
            <button type="button" className={buttonStyles.destructive} onClick={() => void studioActions().resolveDrafts("discard")} data-testid="drafts-discard">
              {t("studio.drafts.discard")}
            </button>
            {/* Saving loses nothing, so it takes the focus and Enter. */}
            <button type="button" className={buttonStyles.primary} onClick={() => void studioActions().resolveDrafts("save")} autoFocus data-testid="drafts-save">
              {t("studio.drafts.save")}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
