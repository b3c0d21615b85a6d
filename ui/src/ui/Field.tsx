import { useId, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";

/** The look of every text field and text area. */
export const inputStyles =
  "block w-full rounded border border-input bg-surface-raised px-3 py-2 text-sm text-foreground placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-60";

interface FieldFrame {
  label: ReactNode;
  hint?: ReactNode;
  required?: boolean;
  /** Addresses, numbers and handles read left to right in either language. */
  ltr?: boolean;
  testId?: string;
}

function FieldLabel({ id, label, required }: { id: string; label: ReactNode; required?: boolean | undefined }) {
  return (
    <label htmlFor={id} className="mb-1.5 block text-sm font-medium">
      {label}
      {required === true && (
        <span aria-hidden className="ms-0.5 text-destructive">
          *
        </span>
      )}
    </label>
  );
}

function FieldHint({ id, hint }: { id: string; hint: ReactNode }) {
  return (
    <p id={id} className="mt-1.5 text-xs text-muted-foreground">
      {hint}
    </p>
  );
}

/** A labelled one-line text field with an optional hint under it, and the problem with its value when there is one. */
export function TextField({
  label,
  hint,
  required,
  ltr,
  testId,
  value,
  onValue,
  error,
  ...input
}: FieldFrame & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & { value: string; onValue(value: string): void; error?: string | undefined }) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const describedBy = [hint !== undefined ? hintId : null, error !== undefined ? errorId : null].filter((part) => part !== null).join(" ");
  return (
    <div>
      <FieldLabel id={id} label={label} required={required} />
      <input
        id={id}
        type="text"
        dir={ltr === true ? "ltr" : undefined}
        aria-describedby={describedBy === "" ? undefined : describedBy}
        aria-invalid={error !== undefined ? true : undefined}
        aria-required={required}
        data-testid={testId}
        className={`${inputStyles} ${error !== undefined ? "border-destructive" : ""}`}
        value={value}
        onChange={(event) => onValue(event.target.value)}
        {...input}
      />
      {error !== undefined && (
        <p id={errorId} className="mt-1.5 text-xs font-medium text-destructive">
          {error}
        </p>
      )}
      {hint !== undefined && <FieldHint id={hintId} hint={hint} />}
    </div>
  );
}

/**
 * After a Build that the form's problems stopped: the first field with a
 * problem is brought into view and takes the focus, so the user sees what
 * to fill in rather than a button that seems to do nothing.
 */
export function focusFirstProblem(testIds: readonly string[]): void {
  // The fields show their problems on the next render; the focus waits for it.
  setTimeout(() => {
    for (const testId of testIds) {
      const field = document.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
      if (field === null) continue;
      field.scrollIntoView?.({ block: "center", behavior: "smooth" });
      field.focus({ preventScroll: true });
      return;
    }
  }, 0);
}

/** A labelled text area with an optional hint under it. */
export function TextAreaField({
  label,
  hint,
  required,
  ltr,
  testId,
  value,
  onValue,
  rows = 3,
  ...area
}: FieldFrame & Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange"> & { value: string; onValue(value: string): void }) {
  const id = useId();
  const hintId = `${id}-hint`;
  return (
    <div>
      <FieldLabel id={id} label={label} required={required} />
      <textarea
        id={id}
        rows={rows}
        dir={ltr === true ? "ltr" : undefined}
        aria-describedby={hint !== undefined ? hintId : undefined}
        data-testid={testId}
        className={`${inputStyles} resize-y`}
        value={value}
        onChange={(event) => onValue(event.target.value)}
        {...area}
      />
      {hint !== undefined && <FieldHint id={hintId} hint={hint} />}
    </div>
  );
}
