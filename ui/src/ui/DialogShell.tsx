import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { useText } from "../i18n/lookup";
import { buttonStyles } from "./styles";

const WIDTHS = {
  sm: "w-[min(30rem,calc(100vw-2rem))] space-y-3",
  md: "w-[min(32rem,calc(100vw-2rem))] space-y-3",
  // Forms are wider and their groups a little further apart.
  lg: "w-[min(34rem,calc(100vw-2rem))] space-y-4",
} as const;

/**
 * The frame of a modal dialog: the dimmed overlay, the centred panel in the
 * interface's direction, its title and description (which name and describe
 * it for assistive technology), and its contents. Closing it by Escape, the
 * overlay or a `DialogCancel` calls `onClose`, so a dialog that asks a
 * question treats all three as its cancel.
 */
export function DialogShell({
  open,
  onClose,
  title,
  description,
  testId,
  size = "md",
  children,
}: {
  open: boolean;
  onClose(): void;
  title: ReactNode;
  description: ReactNode;
  testId: string;
  size?: keyof typeof WIDTHS;
  children: ReactNode;
}) {
  const { dir } = useText();
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-shadow/50" />
        <Dialog.Content
          dir={dir}
          data-testid={testId}
          className={`fixed inset-x-0 top-1/2 z-50 mx-auto max-h-[90vh] -translate-y-1/2 overflow-y-auto rounded-lg border bg-popover p-6 text-popover-foreground shadow-xl shadow-shadow/30 ${WIDTHS[size]}`}
        >
          <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
          <Dialog.Description className="break-words text-sm text-muted-foreground">{description}</Dialog.Description>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The row of a dialog's buttons, at its end: the cancel first, the action that loses nothing last. */
export function DialogActions({ children }: { children: ReactNode }) {
  return <div className="flex flex-wrap justify-end gap-2 pt-2">{children}</div>;
}

/** The dialog's Cancel button: it closes the dialog, as Escape does. */
export function DialogCancel() {
  const { t } = useText();
  return (
    <Dialog.Close asChild>
      <button type="button" className={buttonStyles.secondary}>
        {t("common.actions.cancel")}
      </button>
    </Dialog.Close>
  );
}
