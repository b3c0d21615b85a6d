// The site check's findings, in three groups, from the core's report of the
// built page and the fact check's warnings: what the panel lists, what the
// studio's top bar counts, what the projects screen remembers, and the one
// instruction per group that "Fix with AI" sends through the chat.
//
// Plain logic without React or text lookup: findings carry text keys and
// parameters, and the instructions are fixed English like every prompt.

import type { SiteCheckReport, SiteCheckViolation } from "../../core/types";
import type { FactWarning } from "../studio/store";

export type GroupId = "facts" | "accessibility" | "search";
export const GROUP_IDS: readonly GroupId[] = ["facts", "accessibility", "search"];

/** The page weight a small business page should stay within. */
export const WEIGHT_BUDGET_BYTES = 1024 * 1024;
/** Title and description lengths that search engines show whole. */
export const TITLE_LENGTH = { min: 10, max: 60 } as const;
export const DESCRIPTION_LENGTH = { min: 50, max: 160 } as const;
/** A picture is much larger than shown when it is this many times wider. */
export const OVERSIZE_FACTOR = 3;
/** Pictures narrower than this are never worth resizing. */
const OVERSIZE_MIN_WIDTH = 600;

export type SearchFindingKind =
  | "noStructuredData"
  | "invalidStructuredData"
  | "noTitle"
  | "titleShort"
  | "titleLong"
  | "noDescription"
  | "descriptionShort"
  | "descriptionLong"
  | "noMainHeading"
  | "manyMainHeadings"
  | "missingAlt"
  | "oversized"
  | "heavy";

export interface SearchFinding {
  kind: SearchFindingKind;
  params: Record<string, string | number>;
  /** Addresses or elements the finding is about, for the list and the instruction. */
  items: string[];
  /**
   * Whether the AI can fix it. Title, description and structured data come
   * from the business record, which Corvane writes into the page itself.
   */
  fixable: boolean;
}

export interface AccessibilityFinding {
  id: string;
  impact: SiteCheckViolation["impact"];
  help: string;
  helpUrl: string;
  targets: string[];
  count: number;
}

export interface SiteCheckGroups {
  facts: FactWarning[];
  accessibility: AccessibilityFinding[];
  search: SearchFinding[];
}

const codePoints = (text: string) => [...text.trim()].length;

function lengthFinding(
  text: string,
  limits: { min: number; max: number },
  kinds: readonly [SearchFindingKind, SearchFindingKind, SearchFindingKind],
): SearchFinding | null {
  const length = codePoints(text);
  if (length === 0) return { kind: kinds[0], params: {}, items: [], fixable: false };
  if (length < limits.min) return { kind: kinds[1], params: { length, min: limits.min }, items: [text.trim()], fixable: false };
  if (length > limits.max) return { kind: kinds[2], params: { length, max: limits.max }, items: [text.trim()], fixable: false };
  return null;
}

/** The search and speed findings of a report, in the order the panel lists them. */
export function searchFindings(report: SiteCheckReport): SearchFinding[] {
  const out: SearchFinding[] = [];
  const data = report.search.structuredData;
  if (data.length === 0) out.push({ kind: "noStructuredData", params: {}, items: [], fixable: false });
  else if (data.some((block) => !block.valid)) out.push({ kind: "invalidStructuredData", params: {}, items: [], fixable: false });

  const title = lengthFinding(report.search.title, TITLE_LENGTH, ["noTitle", "titleShort", "titleLong"]);
  if (title !== null) out.push(title);
  const description = lengthFinding(report.search.description, DESCRIPTION_LENGTH, ["noDescription", "descriptionShort", "descriptionLong"]);
  if (description !== null) out.push(description);

  const headings = report.search.mainHeadings;
  if (headings === 0) out.push({ kind: "noMainHeading", params: {}, items: [], fixable: true });
  else if (headings > 1) out.push({ kind: "manyMainHeadings", params: { count: headings }, items: [], fixable: true });

  // A picture without any alt attribute; alt="" marks a decorative one on purpose.
  const withoutAlt = report.pictures.filter((picture) => picture.alt === null).map((picture) => picture.src);
  if (withoutAlt.length > 0) out.push({ kind: "missingAlt", params: { count: withoutAlt.length }, items: unique(withoutAlt), fixable: true });

  const oversized = report.pictures.filter(
    (picture) => picture.shownWidth > 0 && picture.naturalWidth >= OVERSIZE_MIN_WIDTH && picture.naturalWidth >= OVERSIZE_FACTOR * picture.shownWidth,
  );
  if (oversized.length > 0) {
    out.push({
      kind: "oversized",
      params: { count: oversized.length },
      items: unique(oversized.map((picture) => `${picture.src} (${picture.naturalWidth}×${picture.naturalHeight} → ${picture.shownWidth}×${picture.shownHeight})`)),
      fixable: true,
    });
  }

  if (report.weight.total > WEIGHT_BUDGET_BYTES) {
    out.push({ kind: "heavy", params: { size: report.weight.total, budget: WEIGHT_BUDGET_BYTES }, items: [], fixable: true });
  }
  return out;
}

function unique(items: readonly string[]): string[] {
  return [...new Set(items)];
}

export function accessibilityFindings(report: SiteCheckReport): AccessibilityFinding[] {
  return report.violations
    .filter((rule) => rule.impact === "serious" || rule.impact === "critical")
    .map((rule) => ({
      id: rule.id,
      impact: rule.impact,
      help: rule.help,
      helpUrl: rule.helpUrl,
      targets: rule.nodes.map((node) => node.target),
      count: rule.nodeCount,
    }))
    // Critical rules first, then by name, so the list stays put between checks.
    .sort((a, b) => (a.impact === b.impact ? a.id.localeCompare(b.id) : a.impact === "critical" ? -1 : 1));
}

export function groupsOf(report: SiteCheckReport | null, facts: readonly FactWarning[]): SiteCheckGroups {
  return {
    facts: [...facts],
    accessibility: report === null ? [] : accessibilityFindings(report),
    search: report === null ? [] : searchFindings(report),
  };
}

/** What the top bar and the projects screen count: one per finding. */
export function problemCount(groups: SiteCheckGroups): number {
  return groups.facts.length + groups.accessibility.length + groups.search.length;
}

/** Whether "Fix with AI" has anything to send for a group. */
export function canFix(groups: SiteCheckGroups, group: GroupId): boolean {
  if (group === "search") return groups.search.some((finding) => finding.fixable);
  return groups[group].length > 0;
}

const SEARCH_LINES: Readonly<Record<SearchFindingKind, (finding: SearchFinding) => string>> = {
  noStructuredData: () => "",
  invalidStructuredData: () => "",
  noTitle: () => "",
  titleShort: () => "",
  titleLong: () => "",
  noDescription: () => "",
  descriptionShort: () => "",
  descriptionLong: () => "",
  noMainHeading: () => "The page has no main heading. Make the hero's headline the page's one <h1>.",
  manyMainHeadings: (finding) =>
    `The page has ${finding.params.count} main headings. Keep exactly one <h1> (the hero's headline) and make the others <h2> or lower, without changing how they look.`,
  missingAlt: (finding) =>
    `These pictures have no text alternative. Give each an alt text that says what it shows, from what the page already says about it, or alt="" when it is only decoration: ${finding.items.join(", ")}`,
  oversized: (finding) =>
    `These pictures are much larger than they are shown. Do not change the picture files; show them at a size closer to their own, or give the <img> elements width and height attributes and loading="lazy" where they are below the fold: ${finding.items.join(", ")}`,
  heavy: (finding) =>
    `The page weighs ${Math.round(Number(finding.params.size) / 1024)} KB, more than the ${Math.round(Number(finding.params.budget) / 1024)} KB budget. Remove unused libraries, icons and fonts, and load pictures below the fold lazily.`,
};

const KEEP_DESIGN = "Use the smallest possible changes and do not redesign the page. Leave the comments marked corvane:site-facts in index.html alone: Corvane writes that part itself.";

/**
 * The one instruction "Fix with AI" sends for a group, naming each finding;
 * null when the group has nothing the AI can fix.
 */
export function fixInstruction(groups: SiteCheckGroups, group: GroupId): string | null {
  if (!canFix(groups, group)) return null;
  if (group === "facts") {
    const lines = groups.facts.map((warning) => `- ${warning.file}, line ${warning.line}: "${warning.text}" (${warning.kind})`);
    return [
      "The site check found facts on the page that the business record does not hold. Correct each to what the record says, or remove it when the record has no such fact:",
      ...lines,
      KEEP_DESIGN,
    ].join("\n");
  }
  if (group === "accessibility") {
    const lines = groups.accessibility.map((finding) => `- ${finding.help} (${finding.id}, ${finding.impact}): ${finding.targets.join("; ")}`);
    return [
      "An accessibility check of the built page found these problems. Fix every one, keeping the design's look (for contrast, darken or lighten the colours only as much as needed):",
      ...lines,
      KEEP_DESIGN,
    ].join("\n");
  }
  const lines = groups.search.filter((finding) => finding.fixable).map((finding) => `- ${SEARCH_LINES[finding.kind](finding)}`);
  return ["A search and speed check of the built page found these problems. Fix them:", ...lines, KEEP_DESIGN].join("\n");
}
