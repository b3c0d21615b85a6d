// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { PortfolioKind } from "../studio/engine/records";
import { cleanPortfolio, emptyPortfolioForm, newWorkRow, portfolioProblems, portfolioSummary, type PortfolioForm } from "./portfolioForm";

function formFor(kind: PortfolioKind, fields: Partial<PortfolioForm> = {}): PortfolioForm {
  return { ...emptyPortfolioForm(kind), name: "Sam Rivera", ...fields };
}


describe("profile links of a craft", () => {
  it("makes a Behance host and path an https address, and @sam on Instagram the profile address", () => {
    const form = formFor("portfolio", { links: { behance: "behance.net/sam", instagram: "@sam", dribbble: "sam", linkedin: "" } });
    expect(cleanPortfolio("portfolio", form, {}).details.socialLinks).toEqual({
      behance: "https://behance.net/sam",
      instagram: "https://www.instagram.com/sam",
    });
  });

  it("drops the same handle in the Behance field", () => {
    const form = formFor("portfolio", { links: { behance: "@sam" } });
    expect(cleanPortfolio("portfolio", form, {}).details.socialLinks).toBeUndefined();
  });

  it("keeps the craft's order and ignores links of networks the craft does not have", () => {
    const form = formFor("web-developer", { links: { instagram: "@dev", behance: "behance.net/dev", github: "github.com/dev" } });
    const links = cleanPortfolio("web-developer", form, {}).details.socialLinks ?? {};
    expect(Object.entries(links)).toEqual([
      ["github", "https://github.com/dev"],
      ["instagram", "https://www.instagram.com/dev"],
    ]);
  });

  it.each([
    { kind: "video-editor" as const, showreel: "https://vimeo.com/sam/reel" },
    { kind: "graphic-designer" as const, showreel: undefined },
  ])("keeps the showreel only for a craft that has one ($kind)", ({ kind, showreel }) => {
    expect(cleanPortfolio(kind, formFor(kind, { showreel: "vimeo.com/sam/reel" }), {}).details.showreel).toBe(showreel);
  });
});

describe("the portfolio's details", () => {
  it("cleans lists, addresses and works, and drops an untitled work with its picture", () => {
    const works = [
      { ...newWorkRow(), title: "", url: "vimeo.com/1" },
      { ...newWorkRow(), title: " River ", role: "Editor", year: " 2024 ", url: "vimeo.com/2", tags: "doc, short\nDoc" },
      { ...newWorkRow(), title: "Harbour", url: "not a link" },
    ];
    const form = formFor("video-editor", {
      headline: "Editor",
      skills: "- Figma\nFigma\n• Sketch",
      services: "",
      clients: "Harbour Books\n\nharbour books",
      website: "sam.example",
      cvUrl: "50% done",
      email: " sam@example.com ",
      works,
    });
    const pictures = { [works[0]!.id]: "untitled.png", [works[2]!.id]: "harbour.png" };
    const { details, workPictures } = cleanPortfolio("video-editor", form, pictures);
    expect(workPictures).toEqual([undefined, "harbour.png"]);

    expect(details).toEqual({
      name: "Sam Rivera",
      headline: "Editor",
      skills: ["Figma", "Sketch"],
      clients: ["Harbour Books"],
      email: "sam@example.com",
      website: "https://sam.example",
      works: [
        { title: "River", role: "Editor", year: "2024", url: "https://vimeo.com/2", tags: ["doc", "short"] },
        { title: "Harbour" },
      ],
    });
  });
});

describe("building a portfolio", () => {
  it.each([
    { name: "a name and an email", kind: "portfolio" as const, fields: { email: "a@b.c" }, problems: [] },
    { name: "a name and a phone", kind: "portfolio" as const, fields: { phone: "123" }, problems: [] },
    { name: "a name and only a profile link", kind: "portfolio" as const, fields: { links: { dribbble: "x" } }, problems: [] },
    { name: "a name and only a CV link", kind: "web-developer" as const, fields: { cvUrl: "cv.example/sam.pdf" }, problems: [] },
    { name: "a showreel on a craft with one", kind: "video-editor" as const, fields: { showreel: "vimeo.com/x" }, problems: [] },
    { name: "a showreel on a craft without one", kind: "portfolio" as const, fields: { showreel: "vimeo.com/x" }, problems: ["builders.portfolio.problems.contact"] },
    { name: "no way to get in touch", kind: "portfolio" as const, fields: { email: "  " }, problems: ["builders.portfolio.problems.contact"] },
    { name: "no name", kind: "portfolio" as const, fields: { name: " ", email: "a@b.c" }, problems: ["builders.portfolio.problems.name"] },
  ])("$name", ({ kind, fields, problems }) => {
    expect(portfolioProblems(kind, formFor(kind, fields))).toEqual(problems);
  });

  it("summarises what will be built", () => {
    const form = formFor("video-editor", {
      phone: "+351 1",
      website: "x.example",
      showreel: "vimeo.com/r",
      links: { youtube: "y", vimeo: " " },
      works: [{ ...newWorkRow(), title: "One" }, newWorkRow()],
    });
    expect(portfolioSummary("video-editor", form, { gallery: 1, logo: 0, rows: 1 }).map((row) => row.value)).toEqual([
      { text: "Sam Rivera" },
      { count: 1 },
      { count: 2 },
      { count: 3 },
      { text: "+351 1" },
    ]);
    expect(portfolioSummary("portfolio", emptyPortfolioForm("portfolio"), { gallery: 0, logo: 0, rows: 0 }).map((row) => row.value)).toEqual([
      { text: "" },
      { key: "builders.summary.noneYet" },
      { count: 0 },
      { key: "builders.summary.noneYet" },
      { key: "builders.summary.nothingYet" },
    ]);
  });
});
