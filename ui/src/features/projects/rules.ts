// The projects screen's rules: which cards a filter keeps, the badge of a
// card and its dates.

import { formatDate, type Locale } from "../../i18n/text";

/** The members of a project's metadata that a card reads. */
export interface ProjectCardData {
  id: string;
  businessName?: string;
  businessCategory?: string;
  status?: string;
  createdAt?: string;
  updatedAt?: string;
  errorMessage?: string;
  deployment?: { status?: string; url?: string } | null;
}

/**
 * The projects whose business name, category or id contains the filter
 * (trimmed, ignoring case), in their listed order; a blank filter keeps all.
 */
export function filterProjects<T extends ProjectCardData>(projects: readonly T[], filter: string): T[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return [...projects];
  return projects.filter((project) =>
    [project.businessName, project.businessCategory, project.id].some(
      (field) => typeof field === "string" && field.toLowerCase().includes(needle),
    ),
  );
}

export type ProjectBadge = "deployed" | "failed" | "ready" | null;

/**
 * A live deployment wins over a failed build: the site people see still
 * works. A project whose generation is running has no badge yet; one that
 * never reached a build (its generation failed, or was cut off when the
 * window closed) is failed.
 */
export function projectBadge(project: ProjectCardData, running = false): ProjectBadge {
  if (project.deployment?.status === "ready") return "deployed";
  if (project.status === "ready") return "ready";
  if (running) return null;
  return "failed";
}

/** Whether the project has a site to preview or deploy: it built once, or it is live. */
export function hasBuilt(project: ProjectCardData): boolean {
  return project.status === "ready" || project.deployment?.status === "ready";
}

/** The address of a deployed project, when it has one. */
export function deployedUrl(project: ProjectCardData): string | null {
  const url = project.deployment?.url;
  return project.deployment?.status === "ready" && typeof url === "string" && url !== "" ? url : null;
}

/** A stored time as day, short month and year in the language; "—" when missing or unreadable. */
export function formatProjectDate(locale: Locale, value: string | undefined): string {
  if (value === undefined || value === "") return "—";
  const time = Date.parse(value);
  return Number.isNaN(time) ? "—" : formatDate(locale, time);
}

/** The card's dates: created, and updated only when it is present and differs from created. */
export function projectDates(locale: Locale, project: ProjectCardData): { created: string; updated: string | null } {
  const created = formatProjectDate(locale, project.createdAt);
  const hasUpdate = project.updatedAt !== undefined && project.updatedAt !== "" && project.updatedAt !== project.createdAt;
  return { created, updated: hasUpdate ? formatProjectDate(locale, project.updatedAt) : null };
}
