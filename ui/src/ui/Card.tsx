import type { ReactNode } from "react";

/**
 * A titled section of a screen: the title, an optional hint under it, then
 * the content. Forms and settings are built from these.
 */
export function Card({
  title,
  hint,
  actions,
  children,
  testId,
}: {
  title?: ReactNode;
  hint?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  testId?: string;
}) {
  return (
    <section data-testid={testId} className="space-y-4 rounded border bg-card p-5 text-card-foreground">
      {(title !== undefined || actions !== undefined) && (
        <header className="flex items-start gap-3">
          <div className="min-w-0 flex-1 space-y-1">
            {title !== undefined && <h2 className="text-base font-semibold">{title}</h2>}
            {hint !== undefined && <p className="text-sm text-muted-foreground">{hint}</p>}
          </div>
          {actions}
        </header>
      )}
      {children}
    </section>
  );
}

/** A label and a value on one line, as settings and summaries show facts. */
export function FactRow({ label, children, mono = false }: { label: ReactNode; children: ReactNode; mono?: boolean }) {
  return (
    <div className="flex flex-wrap items-baseline justify-between gap-x-4 gap-y-1 border-b py-2 text-sm last:border-b-0">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className={`min-w-0 break-words text-end ${mono ? "font-mono text-xs" : "font-medium"}`}>{children}</dd>
    </div>
  );
}
