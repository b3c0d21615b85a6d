import { AppError } from "../../../core/errors";
import type { TextTools } from "../../../i18n/lookup";
import { isKeyedError } from "../store";

/**
 * The error as the current language shows it. Failures the store raises from
 * text keys are translated here; every other failure keeps its own words
 * (core messages are English in both languages).
 */
export function localizedError(error: AppError | null, { t }: Pick<TextTools, "t">): AppError | null {
  if (error === null || !isKeyedError(error)) return error;
  return new AppError({
    message: t(error.messageKey, error.params),
    kind: error.kind,
    title: error.titleKey === undefined ? error.title : t(error.titleKey),
    ...(error.hintKey === undefined ? (error.hint === undefined ? {} : { hint: error.hint }) : { hint: t(error.hintKey) }),
    ...(error.details === undefined ? {} : { details: error.details }),
    retryable: error.retryable,
    cause: error,
  });
}
