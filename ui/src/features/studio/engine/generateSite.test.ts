// generateSite against the stand-in AI service over real HTTP: the AI client
// posts through a fake core whose `http_request` uses Node's HTTP client, and
// every batch of files is written with `write_project_files` into a
// temporary project folder.

import { afterEach, describe, expect, it } from "vitest";
import {
  OUTAGE_SENTENCE,
  cutOffReply,
  filesAskedFor,
  isFullPrompt,
  jsonReply,
  makeSite,
  markdownReply,
  proseAroundFenced,
  relaxedReply,
  siteScript,
  startFakeAiService,
  type FakeAiService,
  type FakeReply,
  type FakeRequest,
  type FakeScript,
  type ReplyShape,
  type SiteFiles,
} from "../../../../../tests/fakes/ai-service/server.mjs";
import { createFakeCore, type FakeCore } from "../../../test/fakeCore.mjs";
import { bakery } from "../../../test/records";
import { createAiClient } from "./aiClient";
import { generateSite, type GenerateSiteInput, type GenerationProgress } from "./generateSite";
import type { PlanFile } from "./filePlan";
import { GROUP_RETRY_NOTE, SINGLE_FILE_NOTE } from "./prompts";
import { projectFileCommands } from "./projectFiles";
import { createCommandClient } from "../../../core/client";

const PROJECT = "crumb";
const GROUP_FILES = [
  "index.html",
  "src/index.css",
  "src/main.jsx",
  "src/App.jsx",
  ...["Navbar", "Hero", "About", "Services", "Gallery", "Location", "Contact", "Footer"].map((name) => `src/components/${name}.jsx`),
];

const running: Array<{ service: FakeAiService; core: FakeCore; abort: AbortController }> = [];

afterEach(async () => {
  for (const { service, core, abort } of running.splice(0)) {
    // Workers that outlive a failed generation stop at their next check.
    abort.abort();
    await service.close();
    await core.dispose();
  }
});

async function setup(script: FakeScript) {
  const service = await startFakeAiService(script);
  const core = await createFakeCore();
  const abort = new AbortController();
  running.push({ service, core, abort });
  // The client's back-off waits are skipped so that outage retries are quick.
  const client = createAiClient({ invoke: createCommandClient(core).invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: async () => {} });
  const files = projectFileCommands(createCommandClient(core).invoke);
  const batches: string[][] = [];
  const progress: GenerationProgress[] = [];
  const run = (overrides: Partial<GenerateSiteInput> = {}) =>
    generateSite({
      business: bakery,
      style: "modern",
      userInstructions: "Warm colours",
      typescript: false,
      signal: abort.signal,
      askAi: client.askAi,
      onProgress: (step) => progress.push(step),
      onFiles: async (batch: PlanFile[]) => {
        batches.push(batch.map((file) => file.path));
        await files.write(PROJECT, batch);
      },
      ...overrides,
    });
  return { service, core, abort, run, batches, progress };
}

/** The prompts that asked for a file (the full prompt asks for index.html). */
const promptsFor = (service: FakeAiService, path: string) =>
  service.prompts.filter((prompt) => (isFullPrompt(prompt) ? path === "index.html" : filesAskedFor(prompt).includes(path)));

/** A script that answers each file's n-th request (from 0) with `answer(n)`, or from the site. */
function perFile(site: SiteFiles, answer: (path: string, n: number, request: FakeRequest) => ReturnType<FakeScript> | undefined, shape?: ReplyShape) {
  // How often each file was asked for; a request's n is the most any of its files was asked before.
  const counts = new Map<string, number>();
  return siteScript(site, {
    ...(shape === undefined ? {} : { shape }),
    override: (request) => {
      const asked = isFullPrompt(request.prompt) ? ["index.html"] : filesAskedFor(request.prompt);
      const n = Math.max(...asked.map((path) => counts.get(path) ?? 0));
      for (const path of asked) counts.set(path, (counts.get(path) ?? 0) + 1);
      return answer(asked.join(", "), n, request) ?? undefined;
    },
  });
}

describe("generateSite", () => {
  it("generates the site group by group, with 8 requests in flight, writing each batch as it arrives", async () => {
    const site = makeSite();
    const base = siteScript(site);
    const { service, core, run, batches, progress } = await setup(async (request) => ({ ...(await base(request)), delayMs: 40 }));
    const result = await run();

    expect(result.plan.files.map((file) => file.path)).toEqual(GROUP_FILES);
    expect(result.plan.summary).toBe("Generated 12 files for Crumb & Co.");
    expect(result.warnings).toEqual([expect.stringMatching(/^Generated 12 of 12 files in \d+s using 8 parallel requests\.$/)]);
    expect(result.rejectedPaths).toEqual([]);
    for (const path of GROUP_FILES) expect(await core.fileText(PROJECT, path)).toBe(site[path]);

    expect(service.prompts).toHaveLength(11);
    expect(service.maxInFlight).toBe(8);
    expect(result.prompt).toBe(service.prompts[0]);
    expect(result.prompt).toContain("The project must contain at least:");
    // The user's wishes go with the first request of every group.
    expect(service.prompts.every((prompt) => prompt.includes("ADDITIONAL USER REQUIREMENTS:\n- Warm colours"))).toBe(true);
    expect(promptsFor(service, "src/App.jsx")[0]).toContain("Return ONLY these files, in this order.");
    expect(filesAskedFor(promptsFor(service, "src/App.jsx")[0] as string)).toEqual(["src/main.jsx", "src/App.jsx"]);

    expect(batches.flat().sort()).toEqual([...GROUP_FILES].sort());
    expect(progress.map((step) => step.step)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    expect(progress.every((step) => step.totalSteps === 11)).toBe(true);
    expect(progress.map((step) => step.file).sort()).toEqual(
      ["index.html", "src/index.css", "src/main.jsx, src/App.jsx", ...GROUP_FILES.slice(4)].sort(),
    );
  });

  it("still sends the other groups' first requests when the first reply holds the whole site, and ignores their duplicates", async () => {
    const site = makeSite();
    const base = siteScript(site, { wholeSiteOnFirst: true });
    // The whole site arrives before any other reply.
    const { service, run, batches } = await setup(async (request) => ({ ...(await base(request)), delayMs: isFullPrompt(request.prompt) ? 0 : 60 }));
    const result = await run();
    expect(service.prompts).toHaveLength(11);
    expect(batches).toEqual([Object.keys(site)]);
    expect(result.plan.files.map((file) => file.path)).toEqual(GROUP_FILES);
  });

  it.each([
    { typescript: false, name: "src/components/Stats.jsx" },
    { typescript: true, name: "src/components/Stats.tsx" },
  ])("asks once for an imported file that no group produced ($name)", async ({ typescript, name }) => {
    const site = makeSite({ typescript, extraImports: ["Stats"] });
    const { service, run, progress } = await setup(siteScript(site));
    const result = await run({ typescript });

    const completions = service.prompts.filter((prompt) => prompt.endsWith(SINGLE_FILE_NOTE));
    expect(completions).toHaveLength(1);
    expect(filesAskedFor(completions[0] as string)).toEqual([name]);
    expect(completions[0]).not.toContain("ADDITIONAL USER REQUIREMENTS");
    expect(service.prompts).toHaveLength(12);
    expect(result.warnings[0]).toBe("Round 1 of 3 to complete the site: missing src/components/Stats.");
    expect(progress.at(-1)).toEqual({ step: 11, totalSteps: 11, file: name });
    expect(result.plan.files.at(-1)?.path).toBe(name);
    expect(result.plan.files).toHaveLength(13);
  });

  it("ends the generation at a 401", async () => {
    const { run } = await setup(
      perFile(makeSite(), (path) => (path === "src/components/Gallery.jsx" ? { status: 401, body: { error: "token_expired" } } : undefined)),
    );
    await expect(run()).rejects.toMatchObject({
      kind: "auth",
      status: 401,
      message: "token_expired (token_expired)",
      title: "Subscription key rejected",
    });
  });

  it("writes one full stop after a message that ends in its own", async () => {
    const { run } = await setup(
      perFile(makeSite(), (path, n) =>
        path === "src/components/Hero.jsx" && n < 3 ? { status: 503, body: { message: "The service is busy." } } : undefined,
      ),
    );
    const result = await run();
    expect(result.warnings).toContain("Could not generate src/components/Hero.jsx: The service is busy. Retrying.");
  });

  it("logs a 503 that outlasts the client's own tries as a warning and asks for the group again", async () => {
    const { service, run } = await setup(
      perFile(makeSite(), (path, n) => (path === "src/components/Hero.jsx" && n < 3 ? { status: 503, body: { message: "Service Unavailable" } } : undefined)),
    );
    const result = await run();
    expect(result.warnings).toContain("Could not generate src/components/Hero.jsx: Service Unavailable. Retrying.");
    const heroPrompts = promptsFor(service, "src/components/Hero.jsx");
    // Three tries of the same prompt by the client, then the group's retry.
    expect(heroPrompts).toHaveLength(4);
    expect(heroPrompts[2]).toBe(heroPrompts[0]);
    expect(heroPrompts[3]?.endsWith(`\n\n${GROUP_RETRY_NOTE}`)).toBe(true);
    expect(heroPrompts[3]).not.toContain("ADDITIONAL USER REQUIREMENTS");
    expect(result.plan.files.map((file) => file.path)).toEqual(GROUP_FILES);
  });

  it("names the service's own failure, not the missing files, when the service answers 503 to everything", async () => {
    const { run } = await setup(() => ({ status: 503, body: { message: "Service Unavailable" } }));
    const error = await run().catch((failure: unknown) => failure);
    expect(error).toMatchObject({
      message: "Service Unavailable",
      status: 503,
      title: "Service error",
      hint: "The AI service is temporarily unavailable. Try again shortly.",
    });
    // What the check of the files found stays in the technical details.
    expect((error as { details: string }).details).toContain("The generated project is incomplete");
  });

  it.each([
    { name: "prose around a fenced block", shape: proseAroundFenced, first: null, prompts: 11 },
    { name: "relaxed JSON", shape: relaxedReply, first: null, prompts: 11 },
    { name: "Markdown with one fenced block per file", shape: markdownReply, first: null, prompts: 11 },
    { name: "a slow reply", shape: jsonReply, first: { delayMs: 300 }, prompts: 11 },
    { name: "replies cut off mid-file the first time", shape: jsonReply, first: "cut", prompts: 22 },
    { name: "the outage sentence the first time", shape: jsonReply, first: { text: OUTAGE_SENTENCE }, prompts: 22 },
  ] as Array<{ name: string; shape: ReplyShape; first: null | "cut" | FakeReply; prompts: number }>)("completes the site from $name", async ({ shape, first, prompts }) => {
    const site = makeSite();
    const script = perFile(
      site,
      (path, n, request) => {
        if (n > 0 || first === null) return undefined;
        if (first === "cut") {
          const asked = isFullPrompt(request.prompt) ? ["index.html"] : filesAskedFor(request.prompt);
          return { text: cutOffReply(Object.fromEntries(asked.map((file) => [file, site[file] as string]))) };
        }
        if (first.delayMs !== undefined) return path === "src/components/Footer.jsx" ? { text: jsonReply({ [path]: site[path] as string }), ...first } : undefined;
        return first;
      },
      shape,
    );
    const { service, run } = await setup(script);
    const result = await run();
    expect(result.plan.files.map((file) => file.path)).toEqual(GROUP_FILES);
    expect(result.plan.files.map((file) => file.content)).toEqual(GROUP_FILES.map((path) => (shape === markdownReply ? (site[path] as string).trimEnd() : site[path])));
    expect(service.prompts).toHaveLength(prompts);
    if (first === "cut") {
      // A cut-off group is asked again with the note; the other file of its group is not asked twice once it came.
      expect(result.warnings).toContain("Recovered 0 complete file(s) from a response that was cut off.");
      expect(promptsFor(service, "src/components/Hero.jsx")[1]?.endsWith(GROUP_RETRY_NOTE)).toBe(true);
      expect(filesAskedFor(promptsFor(service, "src/App.jsx")[1] as string)).toEqual(["src/App.jsx"]);
    }
  });

  it("warns about a file that never arrived when nothing imports it, and still succeeds", async () => {
    const site = makeSite({ components: ["Navbar", "Hero", "About", "Services", "Gallery", "Contact", "Footer"] });
    const { service, run } = await setup(siteScript(site));
    const result = await run();
    expect(promptsFor(service, "src/components/Location.jsx")).toHaveLength(4);
    expect(result.plan.files.map((file) => file.path)).toEqual(GROUP_FILES.filter((path) => !path.includes("Location")));
    expect(result.warnings).toEqual([
      // Each of the four empty replies is read as a reply that lost its files.
      ...Array.from({ length: 4 }, () => "Recovered 0 complete file(s) from a response that was cut off."),
      expect.stringMatching(/^Generated 11 of 12 files in \d+s using 8 parallel requests\.$/),
      "The AI service did not return src/components/Location.jsx after 4 attempts. Nothing in the project imports them, so the build is unaffected.",
    ]);
  });

  it.each([
    {
      name: "an imported component never arrives",
      missing: "src/components/Footer.jsx",
      message: "The generated project is incomplete; these files are missing: src/components/Footer.",
      hint: "The model wrote a page that imports files it never returned. Generate again to retry.",
      // Four attempts for the group, then one request in each of three completion rounds.
      requests: 4 + 3,
    },
    {
      name: "index.html never arrives",
      missing: "index.html",
      message: "The generated project is incomplete; these files are missing: index.html.",
      hint: "The model did not return the required scaffolding. Generate again to retry.",
      requests: 4,
    },
  ])("fails when $name, with every warning and the rejected paths in the details", async ({ missing, message, hint, requests }) => {
    const site = makeSite();
    delete site[missing];
    const script = siteScript(site, {
      override: (request) =>
        !isFullPrompt(request.prompt) && filesAskedFor(request.prompt).includes("src/index.css")
          ? { text: jsonReply({ "src/index.css": site["src/index.css"] as string, "../../etc/passwd": "root" }) }
          : undefined,
    });
    const { service, run } = await setup(script);
    const error = await run().catch((failure: unknown) => failure);
    expect(error).toMatchObject({ message, hint, kind: "validation", title: "Incomplete project", retryable: true });
    const details = ((error as { details: string }).details ?? "").split("\n");
    expect(details.at(-1)).toBe("The model named paths nothing would accept: ../../etc/passwd.");
    expect(details).toContain(
      `The AI service did not return ${missing} after 4 attempts. Nothing in the project imports them, so the build is unaffected.`,
    );
    expect(promptsFor(service, missing)).toHaveLength(requests);
  });

  it("stops with the cancelled failure once the signal is aborted", async () => {
    const { run, abort, service } = await setup(siteScript(makeSite()));
    const error = await run({
      onFiles: () => {
        abort.abort();
      },
    }).catch((failure: unknown) => failure);
    expect(error).toMatchObject({ kind: "cancelled" });
    expect(service.prompts.length).toBeLessThan(11 + 1);
  });

  it.each([
    { kind: "filesystem", ends: false },
    { kind: "validation", ends: true },
  ])("a $kind failure of the file writer ends the generation: $ends", async ({ kind, ends }) => {
    const { core, run } = await setup(siteScript(makeSite()));
    let failed = false;
    const write = core.hooks;
    write.write_project_files = async (args) => {
      const files = args.files as Array<{ path: string }>;
      if (!failed && files.some((file) => file.path === "src/components/Hero.jsx")) {
        failed = true;
        throw { kind, message: `src/components/Hero.jsx could not be written: ${kind}` };
      }
      return { written: files.map((file) => file.path), deleted: [], skipped: [] };
    };
    const files = projectFileCommands(createCommandClient(core).invoke);
    const result = run({ onFiles: (batch) => files.write(PROJECT, batch) });
    if (ends) await expect(result).rejects.toMatchObject({ kind: "validation" });
    else {
      const done = await result;
      expect(done.warnings).toContain(
        "Could not generate src/components/Hero.jsx: src/components/Hero.jsx could not be written: filesystem. Retrying.",
      );
    }
  });
});
