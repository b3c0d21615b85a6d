import { Component, type ErrorInfo, type ReactNode } from "react";
import { lookupText } from "../i18n/lookup";
import { buttonStyles } from "./styles";

interface State {
  crashed: boolean;
}

/**
 * Replaces the whole interface with the crash screen when rendering throws.
 * Nothing is retried: the screen stays until the page is reloaded, because
 * a render that failed once would most likely fail again.
 */
export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { crashed: false };

  static getDerivedStateFromError(): State {
    return { crashed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("The interface stopped rendering:", error, info.componentStack);
  }

  override render() {
    if (!this.state.crashed) return this.props.children;
    return (
      <main role="alert" className="flex min-h-full items-center justify-center p-8">
        <div className="max-w-md space-y-3 text-center">
          <h1 className="text-xl font-semibold">{lookupText("errors.crash.title")}</h1>
          <p className="text-muted-foreground">{lookupText("errors.crash.body")}</p>
          <button type="button" className={buttonStyles.primary} onClick={() => window.location.reload()}>
            {lookupText("common.actions.reload")}
          </button>
        </div>
      </main>
    );
  }
}
