// Generating a new site: the site is asked for in file groups, one request
// per group with up to 8 in flight, each group asked again (up to 4 times)
// for the files that did not arrive; then files that the received code
// imports but nobody wrote are asked for one by one; finally the project is
// checked for completeness. Every newly arrived batch of files is handed to
// the caller at once, so the site is written while the rest is still coming.

import type { AnyBusinessRecord } from "./records";
import { AppError, fromCoreError, toAppError } from "../../../core/errors";
import { textRef } from "../../../i18n/text";
import { askAi as defaultAskAi, type AskAi } from "./aiClient";
import {
  checkGeneratedProject,
  findMissingImports,
  missingList,
  salvageFilePlan,
  type FilePlan,
  type PlanFile,
} from "./filePlan";
import {
  GROUP_RETRY_NOTE,
  SINGLE_FILE_NOTE,
  buildGenerationPrompt,
  generationFileGroups,
  resolveSiteKind,
  type GenerationPromptInput,
} from "./prompts";

export const PARALLEL_REQUESTS = 8;
export const ATTEMPTS_PER_GROUP = 4;
export const COMPLETION_ROUNDS = 3;

export interface GenerationProgress {
  step: number;
  totalSteps: number;
  file: string;
}

export interface GenerateSiteInput {
  business: AnyBusinessRecord;
  style?: string | null;
  userInstructions?: string | null;
  typescript: boolean;
  kind?: string | null;
  signal?: AbortSignal;
  onProgress?: (progress: GenerationProgress) => void;
  /** Receives each batch of newly arrived files; awaited before the request counts as done. */
  onFiles?: (files: PlanFile[]) => Promise<unknown> | void;
  /** The AI client; the interface's own by default. */
  askAi?: AskAi;
  /** Milliseconds, for the duration in the closing warning. */
  now?: () => number;
}

export interface GenerateSiteResult {
  plan: FilePlan;
  /** The last reply text. */
  rawResponse: string;
  /** The first full prompt. */
  prompt: string;
  rejectedPaths: string[];
  warnings: string[];
}

/** Failures after which asking again cannot help, so the whole generation ends. */
function endsGeneration(error: AppError): boolean {
  if (error.kind === "cancelled" || error.kind === "auth" || error.kind === "validation") return true;
  return error.kind === "api" && error.status !== undefined && error.status >= 400 && error.status <= 499;
}

/** Runs `task` over `items` with at most `limit` running at once, taking items in order. */
async function pool<T>(items: readonly T[], limit: number, task: (item: T, index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next;
      next += 1;
      await task(items[index] as T, index);
    }
  };
  // The first worker to fail fails the whole run at once; the others are not
  // stopped, and end when they next see the aborted signal, meet a failure of
  // their own, or run out of items.
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}

const SCRIPT_EXTENSIONS = ["jsx", "tsx", "js", "ts", "mjs", "cjs"];

/** The received path that stands for an expected one: itself, else the same name with a script extension. */
function lookUp(received: ReadonlyMap<string, string>, expected: string): string | undefined {
  if (received.has(expected)) return expected;
  const name = expected.slice(expected.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? expected.slice(0, expected.length - (name.length - dot)) : expected;
  return SCRIPT_EXTENSIONS.map((ext) => `${stem}.${ext}`).find((path) => received.has(path));
}

export async function generateSite(input: GenerateSiteInput): Promise<GenerateSiteResult> {
  const ask = input.askAi ?? defaultAskAi;
  const now = input.now ?? (() => Date.now());
  const { signal } = input;
  const kind = resolveSiteKind(input.business, input.kind);
  const base: GenerationPromptInput = {
    business: input.business,
    style: input.style,
    userInstructions: input.userInstructions,
    typescript: input.typescript,
    kind,
  };
  const fullPrompt = buildGenerationPrompt(base);
  const groups = generationFileGroups(input.typescript, kind);
  const started = now();

  // Shared by all workers: a path belongs to the first reply that brings it.
  const received = new Map<string, string>();
  let lastReply = "";
  const rejectedPaths: string[] = [];
  const warnings: string[] = [];
  const neverReceived: string[] = [];
  // The last failure of the AI service itself (not of a reply's shape): when
  // the site cannot be completed, this is what stopped it, and the user must
  // read the service's own words rather than a complaint about the files.
  let serviceFailure: AppError | null = null;

  const cancelled = () => new AppError({ message: textRef("errors.store.generationCancelled"), kind: "cancelled" });

  async function receive(reply: string): Promise<void> {
    const result = salvageFilePlan(reply);
    rejectedPaths.push(...result.rejectedPaths);
    warnings.push(...result.warnings);
    const fresh = result.plan.files.filter((file) => !received.has(file.path));
    for (const file of fresh) received.set(file.path, file.content);
    if (fresh.length > 0 && input.onFiles !== undefined) await input.onFiles(fresh);
  }

  /** One request; true when a reply came back and was read. */
  async function request(prompt: string, asked: readonly string[]): Promise<boolean> {
    try {
      const reply = await ask(prompt, signal === undefined ? {} : { signal });
      lastReply = reply.rawResponse;
      await receive(reply.rawResponse);
      return true;
    } catch (failure) {
      // A writer may fail with the core's raw error object; its kind decides.
      const error = toAppError(fromCoreError(failure));
      if (endsGeneration(error)) throw error;
      if (error.status !== undefined || error.kind === "network") serviceFailure = error;
      // A message that ends in its own full stop must not get a second one.
      const reason = error.message.replace(/\.+\s*$/, "");
      warnings.push(`Could not generate ${asked.join(", ")}: ${reason}. Retrying.`);
      return false;
    }
  }

  const followUp = (files: readonly string[], userInstructions: string | null | undefined) =>
    buildGenerationPrompt({ ...base, userInstructions, requiredFiles: files, existingFiles: [...received.keys()] });

  let groupsDone = 0;
  await pool(groups, PARALLEL_REQUESTS, async (group, groupIndex) => {
    let outstanding = [...group];
    for (let attempt = 0; attempt < ATTEMPTS_PER_GROUP && outstanding.length > 0; attempt += 1) {
      if (signal?.aborted) throw cancelled();
      let prompt =
        groupIndex === 0 && attempt === 0 ? fullPrompt : followUp(outstanding, attempt === 0 ? input.userInstructions : "");
      if (attempt > 0) prompt += `\n\n${GROUP_RETRY_NOTE}`;
      if (await request(prompt, outstanding)) outstanding = outstanding.filter((path) => !received.has(path));
    }
    neverReceived.push(...outstanding);
    groupsDone += 1;
    input.onProgress?.({ step: groupsDone, totalSteps: groups.length, file: group.join(", ") });
  });

  const groupFiles = groups.flat();
  const completionNames = new Set<string>();
  for (let round = 1; round <= COMPLETION_ROUNDS; round += 1) {
    const files = [...received].map(([path, content]) => ({ path, content }));
    const missing = findMissingImports(files).filter((path) => path.startsWith("src/"));
    if (missing.length === 0) break;
    const names = missing.map((target) => {
      const last = target.slice(target.lastIndexOf("/") + 1);
      return last.includes(".") ? target : `${target}.${input.typescript ? "tsx" : "jsx"}`;
    });
    for (const name of names) completionNames.add(name);
    warnings.push(`Round ${round} of ${COMPLETION_ROUNDS} to complete the site: ${missingList(missing)}.`);
    input.onProgress?.({ step: groups.length, totalSteps: groups.length, file: names.join(", ") });
    await pool(names, PARALLEL_REQUESTS, async (name) => {
      if (signal?.aborted) throw cancelled();
      await request(`${followUp([name], "")}\n\n${SINGLE_FILE_NOTE}`, [name]);
    });
  }

  const groupSet = new Set(groupFiles);
  const expected = [...groupFiles, ...[...completionNames].filter((name) => !groupSet.has(name)).sort()];
  const planFiles: PlanFile[] = [];
  const placed = new Set<string>();
  for (const path of expected) {
    const found = lookUp(received, path);
    if (found === undefined || placed.has(found)) continue;
    placed.add(found);
    planFiles.push({ path: found, content: received.get(found) as string });
  }
  const plan: FilePlan = { files: planFiles, summary: `Generated ${planFiles.length} files for ${input.business.name}.` };

  const seconds = Math.round((now() - started) / 1000);
  warnings.push(
    `Generated ${planFiles.length} of ${expected.length} files in ${seconds}s using ${PARALLEL_REQUESTS} parallel requests.`,
  );
  // A file that one group missed may have come with another group's reply.
  const stillMissing = neverReceived.filter((path) => lookUp(received, path) === undefined);
  if (stillMissing.length > 0) {
    warnings.push(
      `The AI service did not return ${stillMissing.join(", ")} after ${ATTEMPTS_PER_GROUP} attempts. Nothing in the project imports them, so the build is unaffected.`,
    );
  }

  try {
    checkGeneratedProject(plan);
  } catch (failure) {
    const error = toAppError(failure);
    const details = [
      ...warnings,
      ...(rejectedPaths.length > 0 ? [`The model named paths nothing would accept: ${rejectedPaths.join(", ")}.`] : []),
    ].join("\n");
    const cause = serviceFailure ?? error;
    throw new AppError({
      message: cause.text.message,
      kind: cause.kind,
      title: cause.text.title,
      ...(cause.text.hint === undefined ? {} : { hint: cause.text.hint }),
      ...(cause.status === undefined ? {} : { status: cause.status }),
      details: serviceFailure === null ? details : [error.message, details].filter((line) => line !== "").join("\n"),
      retryable: true,
      cause: error,
    });
  }

  return { plan, rawResponse: lastReply, prompt: fullPrompt, rejectedPaths, warnings };
}
