import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { RefObject } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import { useText } from "../../i18n/lookup";
import { buttonStyles } from "../../ui/styles";
import { studioStore } from "../studio/store";
import { DeployPanel } from "./DeployPanel";

/** The deploy panel in a dialog, for the studio's open project. */
export function DeployDialog({
  open,
  onOpenChange,
  returnFocusTo,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The control that opened the dialog; the focus goes back to it on closing. */
  returnFocusTo?: RefObject<HTMLElement>;
}) {
  const { t, dir } = useText();
  const { project, deploying, blocked, deployment } = useStore(
    studioStore,
    useShallow((state) => ({ project: state.project, deploying: state.deploying, blocked: state.chatBusy && !state.deploying, deployment: state.deployment })),
  );
  if (project === null) return null;
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content
          dir={dir}
          data-testid="deploy-dialog"
          onCloseAutoFocus={(event) => {
            if (returnFocusTo?.current == null) return;
            event.preventDefault();
            returnFocusTo.current.focus();
          }}
          className="fixed inset-x-0 top-1/2 z-50 mx-auto max-h-[90vh] w-[min(34rem,calc(100vw-2rem))] -translate-y-1/2 overflow-y-auto rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30"
        >
          <div className="space-y-1 pe-8">
            <Dialog.Title className="text-lg font-semibold">{t("studio.deploy.dialogTitle")}</Dialog.Title>
            <Dialog.Description className="text-sm text-muted-foreground">
              {t("studio.deploy.dialogDescription", { name: project.businessName })}
            </Dialog.Description>
          </div>
          <Dialog.Close asChild>
            <button type="button" className={`${buttonStyles.icon} absolute end-4 top-4`} aria-label={t("common.actions.close")}>
              <X aria-hidden className="size-4" />
            </button>
          </Dialog.Close>
          <div className="mt-5">
            {/* A new panel each time the dialog opens, so it starts again from the stored deployment. */}
            <DeployPanel project={project} deploying={deploying} blocked={blocked} deployment={deployment} />
          </div>
          <div className="mt-6 flex justify-end">
            <Dialog.Close asChild>
              <button type="button" className={buttonStyles.secondary}>
                {t("common.actions.close")}
              </button>
            </Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
