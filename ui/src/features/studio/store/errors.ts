// Failures the store raises that screens show in the interface's language.
// The store imports no text hook: such an error carries text references
// (the error panel translates them) and, for screens that pick texts of
// their own, the keys and parameters themselves. Its `message`, `title` and
// `hint` are the English texts, for the log and for tests.

import { textRef, type TextKey, type TextParams } from "../../../i18n/text";
import { AppError, type AppErrorKind } from "../../../core/errors";

export interface KeyedErrorInit {
  messageKey: TextKey;
  params?: TextParams;
  kind: AppErrorKind;
  titleKey?: TextKey;
  hintKey?: TextKey;
  retryable?: boolean;
  cause?: unknown;
}

/** An AppError whose texts are keys of the language tables. */
export class KeyedError extends AppError {
  override name = "KeyedError";
  readonly messageKey: TextKey;
  readonly params: TextParams | undefined;
  readonly titleKey: TextKey | undefined;
  readonly hintKey: TextKey | undefined;

  constructor(init: KeyedErrorInit) {
    super({
      message: textRef(init.messageKey, init.params),
      kind: init.kind,
      ...(init.titleKey === undefined ? {} : { title: textRef(init.titleKey) }),
      ...(init.hintKey === undefined ? {} : { hint: textRef(init.hintKey) }),
      ...(init.retryable === undefined ? {} : { retryable: init.retryable }),
      ...(init.cause === undefined ? {} : { cause: init.cause }),
    });
    this.messageKey = init.messageKey;
    this.params = init.params;
    this.titleKey = init.titleKey;
    this.hintKey = init.hintKey;
  }
}

export function isKeyedError(value: unknown): value is KeyedError {
  return value instanceof KeyedError;
}

/** The failure of a run that the user stopped. */
export function stoppedError(): KeyedError {
  return new KeyedError({
    messageKey: "errors.project.stopped.message",
    kind: "cancelled",
    titleKey: "errors.project.stopped.title",
    hintKey: "errors.project.stopped.hint",
    retryable: true,
  });
}

/** The failure of a build that automatic repair could not mend. */
export function stillNotBuildingError(attempts: number, max: number): KeyedError {
  return new KeyedError({
    messageKey: "errors.project.stillNotBuilding",
    params: { attempts, max },
    kind: "process",
    titleKey: "errors.project.phaseTitles.build",
    hintKey: "errors.project.phaseHints.other",
    retryable: true,
  });
}
