import type { ReactNode } from "react";

/** The frame of a builder: title and introduction, then the form beside its sidebar. */
export function BuilderPage({
  title,
  intro,
  form,
  sidebar,
  testId,
}: {
  title: string;
  intro: string;
  form: ReactNode;
  sidebar: ReactNode;
  testId: string;
}) {
  return (
    <div className="mx-auto max-w-6xl space-y-6" data-testid={testId}>
      <div className="space-y-2">
        <h2 className="text-2xl font-semibold tracking-tight">{title}</h2>
        <p className="max-w-3xl text-sm text-muted-foreground">{intro}</p>
      </div>
      <div className="grid items-start gap-6 lg:grid-cols-[minmax(0,1fr)_22rem]">
        <div className="min-w-0 space-y-5">{form}</div>
        {/* The sidebar stays in view beside a long form; taller than the
            window, it scrolls by itself, so its build button is never out
            of reach at the bottom of a sticky column. */}
        <div className="lg:sticky lg:top-0 lg:max-h-[calc(100vh-9rem)] lg:overflow-y-auto lg:pe-1">{sidebar}</div>
      </div>
    </div>
  );
}

/** One product or work row: its number, a remove button when there are several, then its fields. */
export function RowBox({
  heading,
  removeLabel,
  onRemove,
  disabled,
  children,
  testId,
}: {
  heading: string;
  removeLabel?: string | undefined;
  onRemove?: (() => void) | undefined;
  disabled: boolean;
  children: ReactNode;
  testId: string;
}) {
  return (
    <div className="space-y-3 rounded border bg-surface-sunken/50 p-4" data-testid={testId}>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm font-semibold">{heading}</h3>
        {onRemove !== undefined && (
          <button
            type="button"
            disabled={disabled}
            onClick={onRemove}
            className="text-xs font-medium text-destructive underline-offset-2 hover:underline disabled:opacity-50"
          >
            {removeLabel}
          </button>
        )}
      </div>
      {children}
    </div>
  );
}
