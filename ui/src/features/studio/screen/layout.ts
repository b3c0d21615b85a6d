// Widths of the studio's side panels. The file panel sits at the start edge
// and the chat panel at the end edge, so in a right-to-left layout a drag
// towards the left widens the file panel instead of narrowing it.

export const PANEL_MIN_WIDTH = 200;
export const PANEL_MAX_WIDTH = 480;
export const FILES_PANEL_DEFAULT_WIDTH = 250;
export const CHAT_PANEL_DEFAULT_WIDTH = 340;

export type SidePanel = "files" | "chat";

/** Keeps a width between the panel limits; anything that is not a finite number gives the minimum. */
export function clampPanelWidth(width: number): number {
  if (!Number.isFinite(width)) return PANEL_MIN_WIDTH;
  return Math.min(PANEL_MAX_WIDTH, Math.max(PANEL_MIN_WIDTH, Math.round(width)));
}

/**
 * The width of a panel during a drag that started at `startWidth` and has
 * moved the pointer by `deltaX` screen pixels (positive to the right).
 */
export function draggedPanelWidth(panel: SidePanel, startWidth: number, deltaX: number, dir: "ltr" | "rtl"): number {
  // Moving towards the centre of the screen widens a side panel.
  const towardsEnd = dir === "rtl" ? -deltaX : deltaX;
  return clampPanelWidth(panel === "files" ? startWidth + towardsEnd : startWidth - towardsEnd);
}

/** The width that one press of an arrow key on a separator gives (keyboard resizing). */
export function steppedPanelWidth(panel: SidePanel, width: number, key: string, dir: "ltr" | "rtl"): number | null {
  const step = 16;
  let deltaX: number;
  if (key === "ArrowLeft") deltaX = -step;
  else if (key === "ArrowRight") deltaX = step;
  else if (key === "Home") return PANEL_MIN_WIDTH;
  else if (key === "End") return PANEL_MAX_WIDTH;
  else return null;
  return draggedPanelWidth(panel, width, deltaX, dir);
}

/**
 * Below this window width the studio shows one side panel at a time, each
 * behind a toggle, so that the preview keeps at least 400 px at 1024 × 768
 * (the navigation takes 256 px, the widest default panel 340).
 */
export const NARROW_STUDIO_QUERY = "(max-width: 1199px)";

/** The side panels shown: both on a wide window, the one toggled open (or none) on a narrow one. */
export function shownPanels(narrow: boolean, open: SidePanel | null): { files: boolean; chat: boolean } {
  if (!narrow) return { files: true, chat: true };
  return { files: open === "files", chat: open === "chat" };
}

export type StudioTab = "preview" | "code" | "history" | "sitecheck";
const TABS: readonly StudioTab[] = ["preview", "code", "history", "sitecheck"];

/** The tab an arrow, Home or End key leads to from `current`; null for any other key. The arrows follow the reading direction. */
export function tabAfterKey(current: StudioTab, key: string, dir: "ltr" | "rtl"): StudioTab | null {
  const index = TABS.indexOf(current);
  const forward = dir === "rtl" ? "ArrowLeft" : "ArrowRight";
  const backward = dir === "rtl" ? "ArrowRight" : "ArrowLeft";
  if (key === "Home") return TABS[0] as StudioTab;
  if (key === "End") return TABS[TABS.length - 1] as StudioTab;
  if (key === forward) return TABS[(index + 1) % TABS.length] as StudioTab;
  if (key === backward) return TABS[(index + TABS.length - 1) % TABS.length] as StudioTab;
  return null;
}
