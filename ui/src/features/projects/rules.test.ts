import { describe, expect, it } from "vitest";
import { deployedUrl, filterProjects, formatProjectDate, projectBadge, projectDates, type ProjectCardData } from "./rules";

const PROJECTS: ProjectCardData[] = [
  { id: "cafe-central-1a2b", businessName: "Café Central", businessCategory: "Coffee shop" },
  { id: "bakery-9f", businessName: "Rosa's Bakery", businessCategory: "Bakery" },
  { id: "x-portfolio", businessName: "Studio Nord" },
  { id: "legacy" },
];
const ids = (list: ProjectCardData[]) => list.map((project) => project.id);

describe("filtering projects", () => {
  it.each([
    { name: "empty shows all", filter: "", expected: ["cafe-central-1a2b", "bakery-9f", "x-portfolio", "legacy"] },
    { name: "spaces only show all", filter: "   ", expected: ["cafe-central-1a2b", "bakery-9f", "x-portfolio", "legacy"] },
    { name: "by name ignoring case", filter: "ROSA", expected: ["bakery-9f"] },
    { name: "by category", filter: "coffee", expected: ["cafe-central-1a2b"] },
    { name: "by id only", filter: "x-port", expected: ["x-portfolio"] },
    { name: "trimmed", filter: "  nord ", expected: ["x-portfolio"] },
    { name: "keeps the listed order", filter: "a", expected: ["cafe-central-1a2b", "bakery-9f", "legacy"] },
    { name: "nothing matches", filter: "zzz", expected: [] },
  ])("$name", ({ filter, expected }) => {
    expect(ids(filterProjects(PROJECTS, filter))).toEqual(expected);
  });
});

describe("card state", () => {
  it.each([
    { name: "deployed wins over failed", project: { id: "a", status: "failed", deployment: { status: "ready", url: "https://a.vercel.app" } }, badge: "deployed", url: "https://a.vercel.app" },
    { name: "failed", project: { id: "a", status: "failed" }, badge: "failed", url: null },
    { name: "failed deployment of a ready project", project: { id: "a", status: "ready", deployment: { status: "error", url: "https://old.vercel.app" } }, badge: "ready", url: null },
    { name: "generating while its run goes on", project: { id: "a", status: "generating" }, running: true, badge: null, url: null },
    { name: "generating with no run left (cut off when the window closed)", project: { id: "a", status: "generating" }, badge: "failed", url: null },
    { name: "deployed without an address", project: { id: "a", status: "ready", deployment: { status: "ready" } }, badge: "deployed", url: null },
  ])("$name", ({ project, badge, url, ...rest }) => {
    expect(projectBadge(project, "running" in rest && rest.running === true)).toBe(badge);
    expect(deployedUrl(project)).toBe(url);
  });

  it.each([
    { name: "created only when equal", created: "2026-03-04T10:00:00+00:00", updated: "2026-03-04T10:00:00+00:00", expected: { created: "4 Mar 2026", updated: null } },
    { name: "both when they differ", created: "2026-03-04T10:00:00+00:00", updated: "2026-05-01T09:30:00+00:00", expected: { created: "4 Mar 2026", updated: "1 May 2026" } },
    { name: "no update", created: "2026-03-04T10:00:00+00:00", updated: undefined, expected: { created: "4 Mar 2026", updated: null } },
    { name: "unreadable dates", created: "yesterday", updated: "soon", expected: { created: "—", updated: "—" } },
    { name: "missing created", created: undefined, updated: "2026-05-01T09:30:00+00:00", expected: { created: "—", updated: "1 May 2026" } },
  ])("dates: $name", ({ created, updated, expected }) => {
    const dates = projectDates("en", { id: "a", ...(created === undefined ? {} : { createdAt: created }), ...(updated === undefined ? {} : { updatedAt: updated }) });
    // English puts the day first only in some locales; compare the pieces.
    const norm = (text: string | null) => (text === null ? null : text.split(/[\s,]+/).sort().join(" "));
    expect(norm(dates.created)).toBe(norm(expected.created));
    expect(norm(dates.updated)).toBe(norm(expected.updated));
  });

  it("writes Arabic dates with Latin digits", () => {
    const text = formatProjectDate("ar", "2026-03-04T10:00:00+00:00");
    expect(text).toMatch(/2026/);
    expect(text).toMatch(/4/);
  });
});
