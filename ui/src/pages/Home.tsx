import { useEffect, useState } from "react";
import { DESKTOP_ONLY_MESSAGE, invokeCommand, isDesktop } from "../shell/commands";

// The demo project exists only to show that the bridge answers; any id that
// passes the core's id rules would do, since reading a conversation does not
// require the project folder to exist.
const DEMO_PROJECT_ID = "demo";

type Status =
  | { state: "browser" }
  | { state: "loading" }
  | { state: "loaded"; count: number }
  | { state: "failed"; message: string };

function describeFailure(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure.trim();
  return "Unexpected error.";
}

function statusText(status: Status): string {
  switch (status.state) {
    case "browser":
      return DESKTOP_ONLY_MESSAGE;
    case "loading":
      return "Loading the conversation…";
    case "loaded":
      return `The core answered: ${status.count} ${status.count === 1 ? "message" : "messages"} in the demo conversation.`;
    case "failed":
      return `The conversation could not be loaded: ${status.message}`;
  }
}

export function Home() {
  const [status, setStatus] = useState<Status>(() =>
    isDesktop() ? { state: "loading" } : { state: "browser" },
  );

  useEffect(() => {
    if (!isDesktop()) return;
    // A stale answer must not overwrite the status after the page unmounts
    // (or after React's development double mount started a second call).
    let current = true;
    invokeCommand<unknown>("get_conversation", { projectId: DEMO_PROJECT_ID }).then(
      (messages) => {
        if (!current) return;
        setStatus(
          Array.isArray(messages)
            ? { state: "loaded", count: messages.length }
            : { state: "failed", message: "the core did not answer with a list of messages." },
        );
      },
      (failure: unknown) => {
        if (current) setStatus({ state: "failed", message: describeFailure(failure) });
      },
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <section className="space-y-2">
      <p>The window and the command bridge are in place; the screens come next.</p>
      <p
        role="status"
        data-testid="core-status"
        className={status.state === "failed" ? "text-destructive" : "text-muted-foreground"}
      >
        {statusText(status)}
      </p>
    </section>
  );
}
