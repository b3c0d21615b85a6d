// The user's "Send to the business" templates, kept in the core's settings
// (the web view's own storage holds only the language and the theme). An
// earlier version kept them in the web view's storage; the first load moves
// them into the core and then removes them there, so they are never lost and
// never read from two places.

import { createStore, type StoreApi } from "zustand/vanilla";
import { desktopClient } from "../../core/client";
import { toAppError, type AppError } from "../../core/errors";
import type { AppSettings } from "../../core/types";
import type { Locale } from "../../i18n/text";
import type { Invoke } from "./queueRunner";

const LOCALES: readonly Locale[] = ["en", "ar"];
const LEGACY_KEY = (locale: Locale) => `corvane.sendTemplate.${locale}`;

export type SendTemplates = Partial<Record<Locale, string>>;

export interface SendTemplateState {
  /** The user's own templates; a language without one uses the default text. */
  templates: SendTemplates;
  loaded: boolean;
  /** Why the templates could not be read or kept. */
  error: AppError | null;
  /** Reads the templates once per session (later calls wait for the first). */
  load(): Promise<void>;
  /** Keeps `text` as the template for `locale`; a blank text goes back to the default. */
  save(locale: Locale, text: string): Promise<void>;
}

function legacyTemplates(): SendTemplates {
  const found: SendTemplates = {};
  try {
    for (const locale of LOCALES) {
      const text = window.localStorage.getItem(LEGACY_KEY(locale));
      if (text !== null && text.trim() !== "") found[locale] = text;
    }
  } catch {
    // Storage refused: there is nothing to move.
  }
  return found;
}

function forgetLegacy(): void {
  try {
    for (const locale of LOCALES) window.localStorage.removeItem(LEGACY_KEY(locale));
  } catch {
    // Storage refused: the next load tries again, and the core's copy wins.
  }
}

export function createSendTemplateStore(invoke: Invoke = desktopClient.invoke): StoreApi<SendTemplateState> {
  let loading: Promise<void> | null = null;
  let saving: Promise<void> = Promise.resolve();

  async function read(): Promise<SendTemplates> {
    let settings = (await invoke("get_settings", {})) as AppSettings | null;
    const legacy = legacyTemplates();
    // A template the core already has wins over an older one left behind.
    const missing = LOCALES.filter((locale) => legacy[locale] !== undefined && settings?.sendTemplates?.[locale] === undefined);
    if (missing.length > 0) {
      const patch = Object.fromEntries(missing.map((locale) => [locale, legacy[locale]]));
      settings = (await invoke("update_settings", { patch: { sendTemplates: patch } })) as AppSettings;
    }
    // Only once the core holds them are the old copies removed.
    if (Object.keys(legacy).length > 0) forgetLegacy();
    return { ...settings?.sendTemplates };
  }

  return createStore<SendTemplateState>()((set, get) => ({
    templates: {},
    loaded: false,
    error: null,

    load() {
      loading ??= read().then(
        (templates) => set({ templates, loaded: true, error: null }),
        (failure) => {
          // A later load may try again; until then the default texts serve.
          loading = null;
          set({ loaded: true, error: toAppError(failure) });
        },
      );
      return loading;
    },

    save(locale, text) {
      const value = text.trim() === "" ? null : text;
      const templates = { ...get().templates };
      if (value === null) delete templates[locale];
      else templates[locale] = value;
      set({ templates });
      // Changes are kept one after the other, so the last typed is the last stored.
      saving = saving.then(async () => {
        try {
          await invoke("update_settings", { patch: { sendTemplates: { [locale]: value } } });
          set({ error: null });
        } catch (failure) {
          set({ error: toAppError(failure) });
        }
      });
      return saving;
    },
  }));
}

export const sendTemplateStore = createSendTemplateStore();
