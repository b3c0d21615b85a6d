import { useLocation } from "react-router-dom";

export function RoutePlaceholder() {
  const { pathname } = useLocation();
  return (
    <section className="space-y-2">
      <p className="text-muted-foreground">This screen is not built yet.</p>
      <p>
        Path:{" "}
        <code data-testid="route-path" className="rounded-sm bg-muted px-1.5 py-0.5">
          {pathname}
        </code>
      </p>
    </section>
  );
}
