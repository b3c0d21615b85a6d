import { describe, expect, it } from "vitest";
import { activeNavPath, headerFor } from "./navigation";

describe("the active navigation entry", () => {
  it.each([
    ["/maps", "/maps"],
    ["/generate", "/maps"],
    ["/ecommerce", "/ecommerce"],
    ["/build/portfolio", "/build/portfolio"],
    ["/build/video-editor", "/build/video-editor"],
    ["/build/graphic-designer", "/build/graphic-designer"],
    ["/build/web-developer", "/build/web-developer"],
    ["/projects", "/projects"],
    ["/projects/", "/projects"],
    ["/studio/abc", "/projects"],
    ["/studio/a/b", "/projects"],
    ["/settings", "/settings"],
    ["/settings/extra", "/settings"],
    ["/settingsx", "/maps"],
    ["/build/portfolios", "/maps"],
    ["/nowhere", "/maps"],
    ["/", "/maps"],
  ])("%s marks %s", (pathname, active) => {
    expect(activeNavPath(pathname)).toBe(active);
  });
});

describe("the header", () => {
  it.each([
    ["/studio/abc", "nav.header.studio.title", "nav.header.studio.blurb"],
    ["/generate", "nav.header.generate.title", "nav.header.generate.blurb"],
    ["/projects", "nav.projects.label", "nav.projects.hint"],
    ["/settings", "nav.settings.label", "nav.header.settings.blurb"],
    ["/maps", "nav.header.search.title", "nav.header.search.blurb"],
    ["/", "nav.header.search.title", "nav.header.search.blurb"],
    ["/ecommerce", "nav.sections.eCommerce.label", "nav.sections.eCommerce.hint"],
    ["/build/portfolio", "nav.sections.portfolio.label", "nav.sections.portfolio.hint"],
    ["/build/video-editor", "nav.crafts.videoEditor.label", "nav.crafts.videoEditor.hint"],
    ["/build/graphic-designer", "nav.crafts.graphicDesigner.label", "nav.crafts.graphicDesigner.hint"],
    ["/build/web-developer", "nav.crafts.webDeveloper.label", "nav.crafts.webDeveloper.hint"],
    ["/build/plumber", "nav.header.search.title", "nav.header.search.blurb"],
    ["/nowhere", "nav.header.notFound.title", "nav.header.notFound.blurb"],
    ["/studio", "nav.header.notFound.title", "nav.header.notFound.blurb"],
    ["/projects/extra", "nav.header.notFound.title", "nav.header.notFound.blurb"],
  ])("for %s is %s", (pathname, title, blurb) => {
    expect(headerFor(pathname)).toEqual({ title, blurb });
  });
});
