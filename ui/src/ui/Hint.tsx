import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement, ReactNode } from "react";

/**
 * Shows `label` as a tooltip on hover and keyboard focus of its one child.
 * The child keeps its own accessible name; the tooltip only adds a
 * description.
 */
export function Hint({
  label,
  children,
  side = "top",
  onFocus = true,
}: {
  label: ReactNode;
  children: ReactElement;
  side?: "top" | "bottom" | "left" | "right";
  /**
   * Whether keyboard focus opens the tooltip too. Off where the tooltip would
   * only repeat in other words what the focused control already says, and
   * would cover the content beside it while the user tabs through.
   */
  onFocus?: boolean;
}) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild onFocus={onFocus ? undefined : (event) => event.preventDefault()}>
        {children}
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          sideOffset={6}
          collisionPadding={8}
          className="z-50 max-w-xs rounded bg-popover px-2.5 py-1.5 text-xs text-popover-foreground shadow-md shadow-shadow/20 ring-1 ring-border"
        >
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
