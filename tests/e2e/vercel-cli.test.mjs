// The real Vercel CLI where users really have it: installed from the npm
// registry into an nvm-style Node.js folder of a fresh home, with the core
// started on a desktop session's PATH that holds no node at all. The CLI is a
// `#!/usr/bin/env node` script, so it runs only if the core hands it the
// folders its tool search found. Needs the npm registry; without it the test
// is skipped, since nothing here can stand in for the real tool.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { startHeadlessCore } from "../../ui/src/test/headlessCore.mjs";

const VERCEL = "vercel@48";

test("the real Vercel CLI under an nvm folder shows its version on a PATH without node", { timeout: 600_000 }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "corvane-vercel-cli-"));
  try {
    // nvm's layout: ~/.nvm/versions/node/<version>/{bin,lib}, with node in bin.
    const prefix = join(home, ".nvm", "versions", "node", process.version);
    const bin = join(prefix, "bin");
    mkdirSync(bin, { recursive: true });
    symlinkSync(realpathSync(process.execPath), join(bin, "node"));
    try {
      execFileSync("npm", ["install", "-g", "--prefix", prefix, "--no-audit", "--no-fund", VERCEL], {
        env: { ...process.env, HOME: home, PATH: `${bin}:${process.env.PATH}` },
        stdio: ["ignore", "ignore", "pipe"],
        timeout: 480_000,
      });
    } catch (e) {
      t.skip(`${VERCEL} could not be installed from the registry: ${String(e.stderr ?? e.message).trim().split("\n").pop()}`);
      return;
    }
    // The desktop session's PATH of the report, minus any system node: an
    // empty folder, so the test holds on a machine that has one.
    const desktop = join(home, "desktop-bin");
    mkdirSync(desktop);
    const core = await startHeadlessCore({ PATH: desktop, PNPM_HOME: undefined, VERCEL_CLI_PATH: undefined }, { home });
    try {
      const status = await core.invoke("vercel_status");
      assert.equal(status.installed, true, core.stderr());
      assert.match(status.version ?? "", /^48\.\d+\.\d+/, JSON.stringify(status));
      assert.equal(status.errorMessage, undefined, JSON.stringify(status));
      const info = await core.invoke("get_workspace_info");
      assert.equal(info.vercelConfigured, true);
      assert.equal(info.nodeVersion, process.version);
    } finally {
      await core.dispose();
    }
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 5 });
  }
});
