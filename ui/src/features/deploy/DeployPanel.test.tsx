// The deploy panel against a stand-in bridge: the name field's typing rule,
// the team selector, and what a deploy leaves behind.
import * as Tooltip from "@radix-ui/react-tooltip";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";

const SIGNED_IN = { installed: true, version: "50.1.0", account: "ada" };

interface Setup {
  businessName?: string;
  deployment?: Record<string, unknown>;
  scopes?: unknown[];
  deploy?: () => Promise<unknown>;
}

async function setup({ businessName = "Café Central", deployment = { status: "" }, scopes = [], deploy }: Setup = {}) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const project = { id: "cafe-1", name: "cafe-1", businessName, createdAt: "2026-01-01T00:00:00+00:00", updatedAt: "2026-01-01T00:00:00+00:00", status: "ready", deployment };
  installFakeBridge(async (cmd, args) => {
    calls.push({ cmd, args: args as Record<string, unknown> });
    if (cmd === "vercel_status") return SIGNED_IN;
    if (cmd === "vercel_scopes") return scopes;
    if (cmd === "vercel_deploy") return deploy === undefined ? { url: "https://cafe-central.vercel.app", deploymentId: "dpl_1", projectId: "prj_1" } : deploy();
    if (cmd === "update_project") return { ...project, deployment: (args as { patch: { deployment: unknown } }).patch.deployment };
    return null;
  });
  const { studioStore } = await import("../studio/store");
  studioStore.setState({ projectId: project.id, project: project as never, deploying: false, deployment: null });
  const { DeployDialog } = await import("./DeployDialog");
  render(
    <Tooltip.Provider>
      <DeployDialog open onOpenChange={() => {}} />
    </Tooltip.Provider>,
  );
  await screen.findByTestId("vercel-account");
  return { calls, studioStore, field: screen.getByLabelText("Project name") as HTMLInputElement };
}

describe("deploy panel", { timeout: 30_000 }, () => {
  it.each([
    { typed: "cafe ", stored: "cafe" },
    { typed: "cafe-", stored: "cafe" },
    { typed: "Crème Brûlée", stored: "creme-brulee" },
    { typed: "مقهى", stored: "" },
  ])("typing “$typed” stores “$stored”", async ({ typed, stored }) => {
    const { field } = await setup();
    expect(field.value).toBe("cafe-central");
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(stored);
    expect((screen.getByTestId("deploy-button") as HTMLButtonElement).disabled).toBe(stored === "");
  });

  it("starts an Arabic-only business as “project”", async () => {
    const { field } = await setup({ businessName: "مقهى الصباح" });
    expect(field.value).toBe("project");
  });

  it.each([
    { name: "one team", scopes: [{ slug: "solo", name: "Solo" }], selector: false, chosen: "solo" },
    {
      name: "three teams",
      scopes: [
        { slug: "a", name: "Team A" },
        { slug: "b", name: "Team B", current: true },
        { slug: "c", name: "Team C" },
      ],
      selector: true,
      chosen: "b",
    },
  ])("$name: selector $selector, deploys into $chosen", async ({ scopes, selector, chosen }) => {
    const { calls } = await setup({ scopes });
    if (selector) expect(((await screen.findByLabelText("Deploy to")) as HTMLSelectElement).value).toBe(chosen);
    else expect(screen.queryByLabelText("Deploy to")).toBeNull();
    await waitFor(() => expect(calls.some((call) => call.cmd === "vercel_scopes")).toBe(true));
    fireEvent.click(screen.getByTestId("deploy-button"));
    await waitFor(() => expect(calls.find((call) => call.cmd === "vercel_deploy")?.args.scope).toBe(chosen));
  });

  it("shows Live with the address after a deploy and remembers name and team in the project", async () => {
    const { calls, studioStore, field } = await setup({ scopes: [{ slug: "solo", name: "Solo" }] });
    fireEvent.change(field, { target: { value: "my-cafe" } });
    fireEvent.click(screen.getByTestId("deploy-button"));
    expect(await screen.findByTestId("deploy-live")).toBeTruthy();
    expect(screen.getByTestId("deploy-url").textContent).toBe("https://cafe-central.vercel.app");
    const saved = calls.find((call) => call.cmd === "update_project")?.args as { patch: { deployment: Record<string, unknown> } };
    expect(saved.patch.deployment).toMatchObject({ status: "ready", projectName: "my-cafe", teamId: "solo", teamName: "Solo", url: "https://cafe-central.vercel.app" });
    await waitFor(() => expect(studioStore.getState().project?.deployment).toMatchObject({ projectName: "my-cafe" }));
  });

  it("replaces a live deployment with the failure", async () => {
    await setup({
      deployment: { status: "ready", url: "https://old.vercel.app", projectName: "old" },
      deploy: () => Promise.reject({ kind: "process", message: "Error: something odd happened" }),
    });
    expect(screen.getByTestId("deploy-url").textContent).toBe("https://old.vercel.app");
    fireEvent.click(screen.getByTestId("deploy-button"));
    expect(await screen.findByTestId("deploy-error")).toBeTruthy();
    expect(screen.queryByTestId("deploy-url")).toBeNull();
    expect(screen.queryByTestId("deploy-live")).toBeNull();
  });
});
