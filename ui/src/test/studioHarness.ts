// A studio store over the fake core and the stand-in AI service, for the
// store's tests: the AI client posts through the fake core's relay to the
// stand-in over real HTTP, generation prompts are answered from a site, and
// edit requests (chat changes and repairs) by the test's own handler.

import { filesAskedFor, isFullPrompt, jsonReply, makeSite, siteScript, startFakeAiService } from "../../../tests/fakes/ai-service/server.mjs";
import { createStudioStore, type StudioStore } from "../features/studio/store";
import { createAiClient } from "../features/studio/engine/aiClient";
import { createFakeCore, type FakeCore } from "./fakeCore.mjs";

export interface EditRequest {
  prompt: string;
  instruction: string;
  /** The build output sent for a repair, or null for a chat change. */
  buildError: string | null;
}

export interface EditReply {
  files?: Record<string, string>;
  deletions?: string[];
  summary?: string;
}

export interface HarnessOptions {
  site?: Record<string, string>;
  /** Answers edit requests; an unanswered one gets an empty reply (which fails the request). */
  onEdit?: (request: EditRequest) => EditReply | undefined | Promise<EditReply | undefined>;
  /** Files added to the answer of the first, full generation prompt (files nobody asked for). */
  extraFiles?: Record<string, string>;
  /** Answers an edit request with a raw reply of the service (a status, headers, a delay); undefined leaves it to `onEdit`. */
  rawEdit?: (request: EditRequest) => RawReply | undefined | Promise<RawReply | undefined>;
  /** Answers a generation prompt with a raw reply of the service (a 429, say); undefined answers it from the site. */
  rawGenerate?: (prompt: string) => RawReply | undefined;
  /** The AI client's wait between attempts; by default it returns at once. */
  wait?: (ms: number) => Promise<void>;
  /** Milliseconds before answering a generation prompt (by its index). */
  delayMs?: (index: number, prompt: string) => number;
}

/** A reply of the stand-in AI service as it is sent: a status other than 200, headers, a delay. */
export interface RawReply {
  status?: number;
  text?: string;
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
}

export const ARCHITECTURE_NOTE =
  "## Architecture\nA one-page site: index.html loads src/main.jsx, which renders App with one component per section in src/components.";

export interface Harness {
  core: FakeCore;
  store: StudioStore;
  service: Awaited<ReturnType<typeof startFakeAiService>>;
  edits: EditRequest[];
  options: HarnessOptions;
  dispose(): Promise<void>;
}

function editRequest(prompt: string): EditRequest {
  const request = /USER REQUEST\n"""\n([\s\S]*?)\n"""/.exec(prompt);
  const buildError = /BUILD ERROR TO FIX:\n([\s\S]*?)\n\n(?:CHANGE DISCIPLINE|OUTPUT FORMAT)/.exec(prompt);
  return { prompt, instruction: request?.[1] ?? "", buildError: buildError?.[1] ?? null };
}

export async function startHarness(options: HarnessOptions = {}): Promise<Harness> {
  const core = await createFakeCore();
  const edits: EditRequest[] = [];
  const site = () => options.site ?? makeSite();
  const service = await startFakeAiService(async (request) => {
    const { prompt, index } = request;
    if (prompt.startsWith("Below is a landing page project")) return { text: ARCHITECTURE_NOTE };
    if (prompt.includes("USER REQUEST\n")) {
      const edit = editRequest(prompt);
      edits.push(edit);
      const raw = await options.rawEdit?.(edit);
      if (raw !== undefined) return raw;
      const reply = (await options.onEdit?.(edit)) ?? {};
      return { text: jsonReply(reply.files ?? {}, { summary: reply.summary, deletions: reply.deletions }) };
    }
    const raw = options.rawGenerate?.(prompt);
    if (raw !== undefined) return raw;
    const script = siteScript(site(), {
      override: ({ prompt: asked }) =>
        options.extraFiles !== undefined && isFullPrompt(asked)
          ? { text: jsonReply({ ...Object.fromEntries(filesAskedFor(asked).slice(0, 1).map((path) => [path, site()[path] ?? ""])), ...options.extraFiles }) }
          : undefined,
    });
    const answer = await script(request);
    return { ...answer, delayMs: options.delayMs?.(index, prompt) ?? 0 };
  });
  const client = createAiClient({ invoke: core.invoke, env: { VITE_GEMINI_API_URL: service.url }, wait: options.wait ?? (async () => {}) });
  const store = createStudioStore({ invoke: core.invoke, askAi: client.askAi });
  return {
    core,
    store,
    service,
    edits,
    options,
    async dispose() {
      await service.close();
      await core.dispose();
    },
  };
}

/** Every file under a project's folder, path to text, without the metadata file. */
export const projectTexts = (core: FakeCore, projectId: string) => core.allTexts(projectId);
