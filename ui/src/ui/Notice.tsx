import { CircleCheck, CircleX, Info, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";

export type NoticeTone = "info" | "success" | "warning" | "danger";

const TONES: Record<NoticeTone, { box: string; icon: typeof Info }> = {
  info: { box: "border-border bg-surface-sunken text-foreground", icon: Info },
  success: { box: "border-success/40 bg-success/10 text-success", icon: CircleCheck },
  warning: { box: "border-warning/40 bg-warning/10 text-warning", icon: TriangleAlert },
  danger: { box: "border-destructive/40 bg-destructive/10 text-destructive", icon: CircleX },
};

/** A short coloured notice: amber for what needs attention, red for failures, green for all-clear. */
export function Notice({ tone, children, testId }: { tone: NoticeTone; children: ReactNode; testId?: string }) {
  const { box, icon: Icon } = TONES[tone];
  return (
    <div data-testid={testId} role={tone === "danger" ? "alert" : undefined} className={`flex gap-2 rounded border px-3 py-2 text-sm ${box}`}>
      <Icon aria-hidden className="mt-0.5 size-4 shrink-0" />
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}

/** A small rounded label, green or amber or neutral. */
export function Badge({ tone = "info", children }: { tone?: NoticeTone; children: ReactNode }) {
  return <span className={`inline-flex items-center rounded-full border px-2 py-0.5 text-xs font-medium ${TONES[tone].box}`}>{children}</span>;
}

/** Inline code: commands and file names, always left to right. */
export function Code({ children }: { children: ReactNode }) {
  return (
    <code dir="ltr" className="whitespace-nowrap rounded bg-surface-sunken px-1.5 py-0.5 font-mono text-xs text-foreground">
      {children}
    </code>
  );
}
