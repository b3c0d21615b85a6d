import { useRef } from "react";
import { useText } from "../../../i18n/lookup";
import { draggedPanelWidth, PANEL_MAX_WIDTH, PANEL_MIN_WIDTH, steppedPanelWidth, type SidePanel } from "./layout";

/**
 * The handle between two panels. Dragging it resizes `panel`; the arrow
 * keys, Home and End do the same from the keyboard.
 */
export function PanelSeparator({ panel, width, onResize, label }: { panel: SidePanel; width: number; onResize(width: number): void; label: string }) {
  const { dir } = useText();
  const drag = useRef<{ startX: number; startWidth: number } | null>(null);
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuemin={PANEL_MIN_WIDTH}
      aria-valuemax={PANEL_MAX_WIDTH}
      aria-valuenow={width}
      tabIndex={0}
      className="group relative z-10 w-px shrink-0 cursor-col-resize bg-border outline-none focus-visible:bg-ring"
      onPointerDown={(event) => {
        event.preventDefault();
        event.currentTarget.setPointerCapture(event.pointerId);
        drag.current = { startX: event.clientX, startWidth: width };
        document.body.style.cursor = "col-resize";
        document.body.style.userSelect = "none";
      }}
      onPointerMove={(event) => {
        if (drag.current === null) return;
        onResize(draggedPanelWidth(panel, drag.current.startWidth, event.clientX - drag.current.startX, dir));
      }}
      onPointerUp={(event) => {
        drag.current = null;
        event.currentTarget.releasePointerCapture(event.pointerId);
        document.body.style.cursor = "";
        document.body.style.userSelect = "";
      }}
      onLostPointerCapture={() => {
        drag.current = null;
        document.body.style.cursor = "";
        document.body.style.userSelect = "";
      }}
      onKeyDown={(event) => {
        const next = steppedPanelWidth(panel, width, event.key, dir);
        if (next === null) return;
        event.preventDefault();
        onResize(next);
      }}
    >
      {/* A wider invisible grip than the one-pixel line, easier to catch. */}
      <span aria-hidden className="absolute inset-y-0 -start-1.5 w-3 transition-colors group-hover:bg-ring/30" />
    </div>
  );
}
