import { Briefcase, Clapperboard, Code, FolderKanban, ListOrdered, MapPin, Palette, Settings, Store, type LucideIcon } from "lucide-react";
import type { TextKey } from "../i18n/text";
import { START_PATH } from "./startChoices";

export { NAV_RAIL_QUERY, START_PATH } from "./startChoices";

/** The crafts that have a portfolio builder, in navigation order. */
export const PORTFOLIO_KINDS = ["portfolio", "video-editor", "graphic-designer", "web-developer"] as const;
export type PortfolioKind = (typeof PORTFOLIO_KINDS)[number];

export function isPortfolioKind(kind: string | undefined): kind is PortfolioKind {
  return (PORTFOLIO_KINDS as readonly string[]).includes(kind ?? "");
}

export interface NavEntry {
  path: string;
  label: TextKey;
  hint: TextKey;
  /** The entry's icon, which stands for it alone when the navigation is folded to a rail. */
  icon: LucideIcon;
  /** Nested under the entry above it (the crafts under Portfolio). */
  nested?: boolean;
}

export interface NavGroup {
  title: TextKey;
  entries: NavEntry[];
}

export const NAV_GROUPS: NavGroup[] = [
  {
    title: "nav.groups.builders",
    entries: [
      { path: "/maps", label: "nav.sections.maps.label", hint: "nav.sections.maps.hint", icon: MapPin },
      { path: "/ecommerce", label: "nav.sections.eCommerce.label", hint: "nav.sections.eCommerce.hint", icon: Store },
      { path: "/build/portfolio", label: "nav.sections.portfolio.label", hint: "nav.sections.portfolio.hint", icon: Briefcase },
      {
        path: "/build/video-editor",
        label: "nav.crafts.videoEditor.label",
        hint: "nav.crafts.videoEditor.hint",
        icon: Clapperboard,
        nested: true,
      },
      {
        path: "/build/graphic-designer",
        label: "nav.crafts.graphicDesigner.label",
        hint: "nav.crafts.graphicDesigner.hint",
        icon: Palette,
        nested: true,
      },
      {
        path: "/build/web-developer",
        label: "nav.crafts.webDeveloper.label",
        hint: "nav.crafts.webDeveloper.hint",
        icon: Code,
        nested: true,
      },
    ],
  },
  {
    title: "nav.groups.work",
    entries: [
      { path: "/projects", label: "nav.projects.label", hint: "nav.projects.hint", icon: FolderKanban },
      { path: "/queue", label: "queue.nav.label", hint: "queue.nav.hint", icon: ListOrdered },
      { path: "/settings", label: "nav.settings.label", hint: "nav.settings.hint", icon: Settings },
    ],
  },
];

const ALL_ENTRIES = NAV_GROUPS.flatMap((group) => group.entries);

/**
 * The path of the navigation entry to highlight. The studio belongs to
 * Projects and the generate screen to the search it came from; a path that
 * no entry covers (the not-found page among them) marks the start entry, so
 * exactly one entry is always current.
 */
export function activeNavPath(pathname: string): string {
  if (pathname.startsWith("/studio")) return "/projects";
  if (pathname.startsWith("/generate")) return "/maps";
  const entry = ALL_ENTRIES.find(({ path }) => pathname === path || pathname.startsWith(`${path}/`));
  return entry?.path ?? START_PATH;
}

export interface HeaderText {
  title: TextKey;
  blurb: TextKey;
}

/**
 * The header's title and one-line description for a path (first matching
 * rule): each screen has its own, the builders take their navigation
 * entry's, and a path that no route knows is headed as not found.
 */
export function headerFor(pathname: string): HeaderText {
  if (pathname.startsWith("/studio/")) return { title: "nav.header.studio.title", blurb: "nav.header.studio.blurb" };
  if (pathname === "/generate") return { title: "nav.header.generate.title", blurb: "nav.header.generate.blurb" };
  if (pathname === "/projects") return { title: "nav.projects.label", blurb: "nav.projects.hint" };
  if (pathname === "/queue") return { title: "queue.panel.title", blurb: "queue.nav.hint" };
  if (pathname === "/settings") return { title: "nav.settings.label", blurb: "nav.header.settings.blurb" };
  // An unknown builder kind leads to the start, which the header may show first.
  if (pathname === "/" || pathname === START_PATH || (pathname.startsWith("/build/") && !isPortfolioKind(pathname.slice("/build/".length)))) {
    return { title: "nav.header.search.title", blurb: "nav.header.search.blurb" };
  }
  const entry = ALL_ENTRIES.find(({ path }) => pathname === path);
  if (entry !== undefined) return { title: entry.label, blurb: entry.hint };
  return { title: "nav.header.notFound.title", blurb: "nav.header.notFound.blurb" };
}
