import { getBridge } from "./bridge";

// The core sends one event of its own, `process://output`, whose payload is
// a `ProcessOutput` (core/types.ts).

/**
 * Subscribes to a core event and returns the function that unsubscribes.
 * Outside the desktop app no event ever arrives, so the subscription is a
 * no-op rather than an error. The returned function may be called more than
 * once (say, by an explicit stop and again by an effect clean-up); only the
 * first call reaches the bridge, whose own unsubscribe need not tolerate
 * repeats.
 */
export function listenEvent(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = getBridge();
  if (bridge === null) return () => {};
  const unlisten = bridge.listen(event, handler);
  let subscribed = true;
  return () => {
    if (!subscribed) return;
    subscribed = false;
    unlisten();
  };
}
