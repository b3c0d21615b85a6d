import { describe, expect, it } from "vitest";
import {
  whyDeployDisabled,
  canDeploy,
  initialProjectName,
  preselectedScope,
  readScopes,
  scopeName,
  showsScopeSelector,
  typedProjectName,
  vercelProjectName,
  type VercelScope,
} from "./rules";

describe("Vercel project names", () => {
  it.each([
    { name: "trailing space removed at once", typed: "cafe ", field: "cafe" },
    { name: "trailing hyphen removed at once", typed: "cafe-", field: "cafe" },
    { name: "separator between words", typed: "cafe xyz", field: "cafe-xyz" },
    { name: "capitals lower-cased", typed: "Café Olé", field: "cafe-ole" },
    { name: "accents dropped", typed: "Crème Brûlée Ñandú", field: "creme-brulee-nandu" },
    { name: "compatibility forms decomposed", typed: "ﬁne Ｃafe", field: "fine-cafe" },
    { name: "runs collapse", typed: "a  --__..b", field: "a-b" },
    { name: "leading separators removed", typed: "  -cafe", field: "cafe" },
    { name: "Arabic letters vanish", typed: "مقهى", field: "" },
    { name: "Arabic with Latin keeps the Latin", typed: "مقهى cafe 24", field: "cafe-24" },
    { name: "cut at 48", typed: "a".repeat(60), field: "a".repeat(48) },
    { name: "cut lands on a hyphen", typed: `${"a".repeat(47)} bcd`, field: "a".repeat(47) },
    { name: "emoji removed", typed: "☕ cafe ☕", field: "cafe" },
  ])("$name", ({ typed, field }) => {
    expect(typedProjectName(typed)).toBe(field);
  });

  it("gives “project” when nothing is left", () => {
    expect(vercelProjectName("مقهى الصباح")).toBe("project");
    expect(vercelProjectName("")).toBe("project");
    expect(vercelProjectName("Bäckerei Müller")).toBe("backerei-muller");
  });

  it("is stable: a name passes the rule unchanged", () => {
    for (const typed of ["Café Olé", "a  b", `${"x".repeat(47)}-y`]) {
      const once = vercelProjectName(typed);
      expect(vercelProjectName(once)).toBe(once);
    }
  });

  it.each([
    { name: "stored name wins", stored: { projectName: "kept-name" }, business: "Other", expected: "kept-name" },
    { name: "business name through the rule", stored: null, business: "Café Central", expected: "cafe-central" },
    { name: "Arabic-only business name", stored: undefined, business: "مطعم البيت", expected: "project" },
    { name: "blank stored name ignored", stored: { projectName: " " }, business: "Shop", expected: "shop" },
  ])("initial name: $name", ({ stored, business, expected }) => {
    expect(initialProjectName(stored, business)).toBe(expected);
  });
});

const scope = (slug: string, current = false): VercelScope => ({ slug, name: slug.toUpperCase(), current });

describe("team selection", () => {
  it.each([
    { name: "one team, none current → that team", scopes: [scope("solo")], chosen: null, stored: null, expected: "solo", selector: false },
    { name: "three teams → the current one", scopes: [scope("a"), scope("b", true), scope("c")], chosen: null, stored: null, expected: "b", selector: true },
    { name: "stored team before current", scopes: [scope("a"), scope("b", true)], chosen: null, stored: "a", expected: "a", selector: true },
    { name: "a choice already made stays", scopes: [scope("a", true), scope("b")], chosen: "b", stored: "a", expected: "b", selector: true },
    { name: "two teams, none current → none", scopes: [scope("a"), scope("b")], chosen: null, stored: null, expected: null, selector: true },
    { name: "no scopes → none", scopes: [], chosen: null, stored: undefined, expected: null, selector: false },
  ])("$name", ({ scopes, chosen, stored, expected, selector }) => {
    expect(preselectedScope(scopes, chosen, stored)).toBe(expected);
    expect(showsScopeSelector(scopes)).toBe(selector);
  });

  it("names the chosen scope", () => {
    expect(scopeName([scope("a"), scope("b")], "b")).toBe("B");
    expect(scopeName([scope("a")], "zzz")).toBeNull();
    expect(scopeName([scope("a")], null)).toBeNull();
  });

  it("reads the core's scope list and drops what it cannot use", () => {
    expect(
      readScopes([
        { slug: "me", name: "Me", current: true },
        { slug: "team", name: " " },
        { name: "no slug" },
        null,
        "text",
      ]),
    ).toEqual([
      { slug: "me", name: "Me", current: true },
      { slug: "team", name: "team", current: false },
    ]);
    expect(readScopes({ slug: "x" })).toEqual([]);
  });

  it.each([
    { signedIn: true, deploying: false, name: "cafe", enabled: true },
    { signedIn: false, deploying: false, name: "cafe", enabled: false },
    { signedIn: true, deploying: true, name: "cafe", enabled: false },
    { signedIn: true, deploying: false, name: "  ", enabled: false },
  ])("deploy button: signed in $signedIn, deploying $deploying, name “$name” → $enabled", ({ signedIn, deploying, name, enabled }) => {
    expect(canDeploy(signedIn, deploying, name)).toBe(enabled);
  });
});

describe("why Deploy is disabled", () => {
  it.each([
    { name: "signed out", state: { signedIn: false, deploying: false, blocked: false, name: "bakery" }, why: "studio.deploy.why.signIn" },
    { name: "another run in progress comes first", state: { signedIn: false, deploying: false, blocked: true, name: "bakery" }, why: "studio.deploy.why.busy" },
    { name: "a blank name", state: { signedIn: true, deploying: false, blocked: false, name: "  " }, why: "studio.deploy.why.name" },
    { name: "ready to deploy", state: { signedIn: true, deploying: false, blocked: false, name: "bakery" }, why: null },
    { name: "deploying says so itself", state: { signedIn: true, deploying: true, blocked: false, name: "bakery" }, why: null },
  ])("$name", ({ state, why }) => {
    expect(whyDeployDisabled(state)).toBe(why);
  });
});
