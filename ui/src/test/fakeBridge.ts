import { vi } from "vitest";
import type { CorvaneBridge } from "../core/bridge";

type Handler = (payload: unknown) => void;

/**
 * A stand-in for the object the core injects. `emit` plays the core pushing
 * an event; it is not part of the real bridge.
 */
export function installFakeBridge(invoke: CorvaneBridge["invoke"] = async () => null, services?: CorvaneBridge["services"]) {
  const handlers = new Map<string, Handler[]>();
  const unlistenCalls = vi.fn();
  const bridge = {
    invoke: vi.fn(invoke),
    listen: vi.fn((event: string, handler: Handler) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return () => {
        unlistenCalls(event);
        // Like a naive real implementation, this removes by position and so
        // would drop the wrong handler if it were called twice.
        const list = handlers.get(event) ?? [];
        list.splice(list.indexOf(handler), 1);
      };
    }),
    openExternal: vi.fn(async () => {}),
    ...(services === undefined ? {} : { services }),
  };
  // The core freezes the object it injects; so does the fake, so a client
  // that tried to patch it would fail here as it would in the app.
  window.__CORVANE__ = Object.freeze(bridge);
  return {
    bridge,
    unlistenCalls,
    emit(event: string, payload: unknown) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
  };
}
