import { describe, expect, it } from "vitest";
import type { SiteCheckReport } from "../../core/types";
import type { FactWarning } from "../studio/store";
import { canFix, fixInstruction, groupsOf, problemCount, searchFindings } from "./findings";
import { withoutSiteFacts } from "./region";

/** A report of a page with nothing to say against it. */
function cleanReport(): SiteCheckReport {
  return {
    url: "http://127.0.0.1:5173/",
    checkedAt: "2026-01-01T00:00:00+00:00",
    durationMs: 900,
    violations: [],
    pictures: [{ src: "/uploads/hero.jpg", alt: "The shop", naturalWidth: 1600, naturalHeight: 900, shownWidth: 1280, shownHeight: 720 }],
    search: {
      title: "Nour Bakery · Bakery in Tunis",
      description: "Fresh bread, pastries and cakes baked every morning in the heart of Tunis, open six days a week.",
      mainHeadings: 1,
      lang: "en",
      structuredData: [{ valid: true, type: "Bakery" }],
    },
    weight: { scripts: 200_000, styles: 20_000, images: 300_000, fonts: 50_000, document: 2_000, total: 572_000, unmeasured: 0 },
  };
}

describe("the search and speed findings", () => {
  it.each([
    { name: "a clean page", change: () => {}, kinds: [] },
    { name: "no JSON-LD", change: (r: SiteCheckReport) => (r.search.structuredData = []), kinds: ["noStructuredData"] },
    { name: "broken JSON-LD", change: (r: SiteCheckReport) => r.search.structuredData.push({ valid: false, type: null }), kinds: ["invalidStructuredData"] },
    { name: "no title, long description", change: (r: SiteCheckReport) => Object.assign(r.search, { title: " ", description: "x".repeat(161) }), kinds: ["noTitle", "descriptionLong"] },
    // Lengths are counted in characters, not UTF-16 units: 60 emoji are 60.
    { name: "a 60-character title of emoji", change: (r: SiteCheckReport) => (r.search.title = "🍞".repeat(60)), kinds: [] },
    { name: "short title and description", change: (r: SiteCheckReport) => Object.assign(r.search, { title: "Nour", description: "Bread." }), kinds: ["titleShort", "descriptionShort"] },
    { name: "no main heading", change: (r: SiteCheckReport) => (r.search.mainHeadings = 0), kinds: ["noMainHeading"] },
    { name: "three main headings", change: (r: SiteCheckReport) => (r.search.mainHeadings = 3), kinds: ["manyMainHeadings"] },
    {
      name: "a picture without alt and one with alt=\"\" (decorative, fine)",
      change: (r: SiteCheckReport) =>
        r.pictures.push(
          { src: "/a.jpg", alt: null, naturalWidth: 10, naturalHeight: 10, shownWidth: 10, shownHeight: 10 },
          { src: "/b.jpg", alt: "", naturalWidth: 10, naturalHeight: 10, shownWidth: 10, shownHeight: 10 },
        ),
      kinds: ["missingAlt"],
    },
    {
      name: "a 4000 px picture shown at 300 px; a hidden one is not judged",
      change: (r: SiteCheckReport) =>
        r.pictures.push(
          { src: "/big.jpg", alt: "x", naturalWidth: 4000, naturalHeight: 3000, shownWidth: 300, shownHeight: 225 },
          { src: "/hidden.jpg", alt: "x", naturalWidth: 4000, naturalHeight: 3000, shownWidth: 0, shownHeight: 0 },
        ),
      kinds: ["oversized"],
    },
    { name: "just over the 1 MB budget", change: (r: SiteCheckReport) => (r.weight.total = 1024 * 1024 + 1), kinds: ["heavy"] },
  ])("$name", ({ change, kinds }) => {
    const report = cleanReport();
    change(report);
    expect(searchFindings(report).map((finding) => finding.kind)).toEqual(kinds);
  });
});

describe("the groups, their count and Fix with AI", () => {
  const fact: FactWarning = { file: "src/App.jsx", line: 12, text: "555 765 4321", kind: "phone" };
  const report = cleanReport();
  report.violations = [
    { id: "color-contrast", impact: "serious", help: "Elements must meet minimum color contrast ratio thresholds", helpUrl: "", nodes: [{ target: ".cta", html: "<a>" }], nodeCount: 1 },
    { id: "image-alt", impact: "critical", help: "Images must have alternative text", helpUrl: "", nodes: [{ target: "img.hero", html: "<img>" }], nodeCount: 1 },
  ];
  report.search.description = "";

  it("counts one problem per finding and lists critical rules first", () => {
    const groups = groupsOf(report, [fact]);
    expect(groups.accessibility.map((finding) => finding.id)).toEqual(["image-alt", "color-contrast"]);
    expect(problemCount(groups)).toBe(4);
    expect(problemCount(groupsOf(null, []))).toBe(0);
  });

  it("names every finding of the group in one instruction, and offers nothing the record decides", () => {
    const groups = groupsOf(report, [fact]);
    const accessibility = fixInstruction(groups, "accessibility") ?? "";
    expect(accessibility).toContain("Images must have alternative text (image-alt, critical): img.hero");
    expect(accessibility).toContain("(color-contrast, serious): .cta");
    expect(fixInstruction(groups, "facts")).toContain('src/App.jsx, line 12: "555 765 4321"');
    // The description is written from the record: the AI cannot fix it.
    expect(canFix(groups, "search")).toBe(false);
    expect(fixInstruction(groups, "search")).toBeNull();
    report.search.mainHeadings = 2;
    const search = fixInstruction(groupsOf(report, []), "search") ?? "";
    expect(search).toContain("The page has 2 main headings");
    // The missing description is still listed on the panel, but never sent.
    expect(groupsOf(report, []).search.map((finding) => finding.kind)).toEqual(["noDescription", "manyMainHeadings"]);
    expect(search.split("\n").filter((line) => line.startsWith("- "))).toHaveLength(1);
    expect(search).not.toMatch(/description/i);
  });
});

describe("withoutSiteFacts", () => {
  const region = [
    "    <!-- corvane:site-facts:begin (written by Corvane from the business record; edits here are replaced) -->",
    "    <title>Nour</title>",
    "    <!-- corvane:site-facts:end -->",
  ].join("\n");
  it.each([
    { name: "the region goes, the rest stays", html: `<head>\n    <meta charset="UTF-8" />\n${region}\n    <link rel="icon" />\n</head>`, out: `<head>\n    <meta charset="UTF-8" />\n    <link rel="icon" />\n</head>` },
    { name: "a page without one is unchanged", html: "<head><title>x</title></head>", out: "<head><title>x</title></head>" },
    { name: "a lone begin marker loses only itself", html: "<head><!-- corvane:site-facts:begin (x) --><title>x</title></head>", out: "<head><title>x</title></head>" },
  ])("$name", ({ html, out }) => {
    expect(withoutSiteFacts(html)).toBe(out);
  });
});
