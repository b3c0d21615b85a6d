// Shared class lists for the few control styles of the shell. Only logical
// spacing and position classes are used, so the Arabic layout mirrors
// without special cases.

const base =
  "inline-flex items-center justify-center gap-2 rounded px-3 py-1.5 text-sm font-medium transition-colors disabled:pointer-events-none disabled:opacity-50";

export const buttonStyles = {
  primary: `${base} bg-primary text-primary-foreground hover:bg-accent-ink-hover`,
  secondary: `${base} border border-input bg-surface-raised text-foreground hover:bg-secondary`,
  ghost: `${base} text-foreground hover:bg-secondary`,
  destructive: `${base} bg-destructive text-destructive-foreground hover:bg-destructive/90`,
  /** A text link that does something (opens a page in the browser); it keeps a visible focus ring. */
  link: "inline-flex w-fit items-center gap-1 rounded text-sm font-medium text-accent-ink underline-offset-2 hover:underline focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
  icon: "inline-flex size-8 items-center justify-center rounded text-muted-foreground transition-colors hover:bg-secondary hover:text-foreground disabled:opacity-50",
};
