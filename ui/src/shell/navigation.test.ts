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
    ["/build/video-editor", "nav.header.search.title", "nav.header.search.blurb"],
    ["/nowhere", "nav.header.search.title", "nav.header.search.blurb"],
  ])("for %s is %s", (pathname, title, blurb) => {
    expect(headerFor(pathname)).toEqual({ title, blurb });
  });
});
