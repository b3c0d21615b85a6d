// The deploy panel's rules: the Vercel project name, which team is chosen,
// which deployment is shown and when the Deploy button works.

/** The longest Vercel project name the panel produces. */
export const PROJECT_NAME_MAX = 48;
export const FALLBACK_PROJECT_NAME = "project";

/**
 * A Vercel project name made from any text, or "" when nothing usable is
 * left: accents dropped after compatibility decomposition, lower case, every
 * run of other characters one "-", no "-" at either end, at most 48
 * characters.
 */
export function typedProjectName(text: string): string {
  const name = text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return name.slice(0, PROJECT_NAME_MAX).replace(/-+$/, "");
}

/** The name rule in full: as `typedProjectName`, with "project" when nothing is left. */
export function vercelProjectName(text: string): string {
  return typedProjectName(text) || FALLBACK_PROJECT_NAME;
}

/** One account or team the Vercel CLI can deploy into (`vercel_scopes`). */
export interface VercelScope {
  slug: string;
  name: string;
  current?: boolean;
}

/**
 * The scope to preselect once the list arrives: the one already chosen, else
 * the team of the project's last deployment, else the account's current
 * team, else the only team when there is exactly one; else none.
 */
export function preselectedScope(
  scopes: readonly VercelScope[],
  chosen: string | null,
  storedTeamId: string | null | undefined,
): string | null {
  if (chosen !== null && chosen !== "") return chosen;
  if (storedTeamId !== null && storedTeamId !== undefined && storedTeamId !== "") return storedTeamId;
  const current = scopes.find((scope) => scope.current === true);
  if (current !== undefined) return current.slug;
  return scopes.length === 1 ? (scopes[0]?.slug ?? null) : null;
}

/** The team selector is shown only when there is something to choose between. */
export function showsScopeSelector(scopes: readonly VercelScope[]): boolean {
  return scopes.length > 1;
}

/** The display name of the chosen scope, for the stored deployment. */
export function scopeName(scopes: readonly VercelScope[], slug: string | null): string | null {
  if (slug === null) return null;
  return scopes.find((scope) => scope.slug === slug)?.name ?? null;
}

/** Reads `vercel_scopes`: entries without a text slug are dropped; a missing name shows the slug. */
export function readScopes(value: unknown): VercelScope[] {
  if (!Array.isArray(value)) return [];
  const scopes: VercelScope[] = [];
  for (const item of value) {
    if (typeof item !== "object" || item === null) continue;
    const record = item as Record<string, unknown>;
    if (typeof record.slug !== "string" || record.slug === "") continue;
    scopes.push({
      slug: record.slug,
      name: typeof record.name === "string" && record.name.trim() !== "" ? record.name : record.slug,
      current: record.current === true,
    });
  }
  return scopes;
}

export interface DeploymentShape {
  status?: string;
  url?: string;
  projectName?: string;
  teamId?: string;
  errorMessage?: string;
}

/** The deployment the panel shows: this session's when there is one, else the project's stored one. */
export function shownDeployment<T extends DeploymentShape>(session: T | null | undefined, stored: T | null | undefined): T | null {
  return session ?? stored ?? null;
}

/** The name the field starts with: the stored deployment's, else the business name through the name rule. */
export function initialProjectName(stored: DeploymentShape | null | undefined, businessName: string | undefined): string {
  const storedName = stored?.projectName;
  if (storedName !== undefined && storedName.trim() !== "") return storedName;
  return vercelProjectName(businessName ?? "");
}

/** Deploying needs a signed-in account, no deploy under way and a name. */
/** Why Deploy cannot be pressed, as a text key; null while it can be, or while a deploy is under way (which says so itself). */
export function whyDeployDisabled(state: { signedIn: boolean; deploying: boolean; blocked: boolean; name: string }): "studio.deploy.why.busy" | "studio.deploy.why.signIn" | "studio.deploy.why.name" | null {
  if (state.deploying) return null;
  if (state.blocked) return "studio.deploy.why.busy";
  if (!state.signedIn) return "studio.deploy.why.signIn";
  if (state.name.trim() === "") return "studio.deploy.why.name";
  return null;
}

export function canDeploy(signedIn: boolean, deploying: boolean, name: string): boolean {
  return signedIn && !deploying && name.trim() !== "";
}
