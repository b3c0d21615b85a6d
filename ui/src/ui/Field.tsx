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

/** A labelled one-line text field with an optional hint under it. */
export function TextField({
  label,
  hint,
  required,
  ltr,
  testId,
  value,
  onValue,
  ...input
}: FieldFrame & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & { value: string; onValue(value: string): void }) {
  const id = useId();
  const hintId = `${id}-hint`;
  return (
    <div>
      <FieldLabel id={id} label={label} required={required} />
      <input
        id={id}
        type="text"
        dir={ltr === true ? "ltr" : undefined}
        aria-describedby={hint !== undefined ? hintId : undefined}
        aria-required={required}
        data-testid={testId}
        className={inputStyles}
        value={value}
        onChange={(event) => onValue(event.target.value)}
        {...input}
      />
      {hint !== undefined && <FieldHint id={hintId} hint={hint} />}
    </div>
  );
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
